// The index page writer: the lines of "Index.html", section by section.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page/directory.h"
#include "page/page_file.h"
#include "platform/host.h"

namespace tamblo {

/// Fixed texts of the program that the pages and the about box show.
extern const char* const kMakerName;
extern const char* const kMakerNotice;
extern const char* const kFeedbackAddress;

/// The pictures that the pages show, by their file names. They ship beside the program and are
/// copied onto a disc.
inline constexpr char kPictureMp3[] = "MP3.gif";
inline constexpr char kPictureM3u[] = "M3U.gif";
inline constexpr char kPictureMusic[] = "Music.gif";
inline constexpr char kPictureFolder[] = "Folder_Blue.gif";
inline constexpr char kPictureBackground[] = "background.gif";

/// The addresses of the pictures as the pages refer to them.
struct Pictures {
  std::string mp3, playlist, music, folder, background;
};

/// The pictures in `folder`, which ends in the separator.
Pictures PicturesIn(const std::string& folder);

/// What the writers of a page read besides their arguments: the same for every page of a run.
struct PageInput {
  PathStyle style = PathStyle::Windows();
  Pictures pictures;
  /// In autorun mode the chosen directory, the root of the disc: headings and links are then
  /// made relative to it.
  std::optional<std::string> autorun_root;
  /// With relative addresses the chosen directory: every address of a page (links, pictures,
  /// background) is then relative to that page, the pictures given relative to the chosen
  /// directory with "/"; headings and link texts show the path from its own name down.
  std::optional<std::string> relative_root;
  std::string thousands_separator = ".";
  /// The file table shows sound files only: the rows of other files are left out.
  bool sound_only = false;
};

/// The kind of a file by the ending of its name, in any case: it decides the row and its
/// picture.
FileKind KindOf(std::string_view name);

/// The page being built: its file, its input, and what its writers keep from row to row.
/// It shares nothing with another page but the host, so pages can be built side by side.
class Page {
 public:
  Page(Host& h, PageInput in) : host(h), input(std::move(in)), file(h) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  Host& host;
  PageInput input;
  PageFile file;

  /// The writers' own: a row's link, made in one buffer kept from row to row; the icon lines
  /// of sound rows, of which every row of a run shows one of the same few.
  struct Kept {
    std::string link;
    struct Icon {
      std::string icon;
      char separator = 0;
      std::string line;
    };
    Icon icons[4];
    size_t next_icon = 0;
    /// With relative addresses: the way up from the page of `up_from` to the chosen directory,
    /// and a picture's address made with it.
    std::string up_from, up, picture;
  } kept;
};

/// The 28 lines of the head: `shown_path` is the heading outside autorun mode and relative
/// addresses, `dir` the directory's full path.
void WritePageHead(Page& page, const std::string& shown_path, const std::string& dir);

/// The links to the pages of the subfolders of `dir`, by their full paths.
void WriteSubfolderLinks(Page& page, const std::vector<Subfolder>& subfolders,
                         const std::string& dir);

/// The four lines that open the file section.
void WriteFileBanner(Page& page);

/// The footer.
void WritePageFoot(Page& page);

/// The lines that open and close the file table.
void OpenFileTable(Page& page);
void CloseFileTable(Page& page);

/// The row of an ordinary file of `dir`, its link made through `link_dir`. Without the
/// row's facts they are read here, before anything of the row is written (RuntimeError 53
/// when the file is gone).
void WriteFileRow(Page& page, const std::string& dir, const std::string& link_dir,
                  const FileRow& row);

/// The row of a sound file (row.kind kMp3, kPlaylist or kSound); the tags are shown for MP3
/// rows only. Facts as for WriteFileRow.
void WriteSoundRow(Page& page, const std::string& dir, const std::string& link_dir,
                   const FileRow& row);

/// The classic page of a gathered directory, in the two parts before the footer that its
/// writer flushes between: the head with the links to its subfolders, then the file section.
void WriteHeadAndLinks(Page& page, const Directory& dir);

/// The banner and, when the directory has rows, the table of them (but for the rows of
/// other files where the page shows sound files only), their links made through `link_dir`.
/// Where the gathering met an error, it is raised where the page reaches its row, after the
/// rows before it. Gives the rows written.
size_t WriteFileSection(Page& page, const Directory& dir, const std::string& link_dir);

/// The names of the directory's file table, in its order: every row, also those the page
/// leaves out where it shows sound files only.
std::vector<std::string> TableNames(const Directory& dir);
/// The same, moved out of `dir` into `names` (its room kept), for a directory whose rows'
/// names are read no more.
void TakeTableNames(Directory& dir, std::vector<std::string>& names);

}  // namespace tamblo
