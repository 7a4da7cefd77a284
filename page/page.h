// The index page writer: the lines of "Index.html", section by section.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  std::string Icon_MP3, Icon_M3U, Icon_Music, Icon_Folder, Background_Image;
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
};

/// The kind of a file by the ending of its name, in any case: it decides the row and its
/// picture.
enum class FileKind { kMp3, kPlaylist, kSound, kOther };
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

/// The 28 lines of the head. Pfad is the heading outside autorun mode, Verzeichnis the
/// directory's full path.
void WriteHTML_Head(Page& page, const std::string& Pfad, const std::string& Verzeichnis);

/// The links to the pages of `subfolders` (full paths). Pfad is the working variable of the loop and
/// holds the shown path of the last entry afterwards.
void WriteHTML_Dir(Page& page, const std::vector<std::string>& subfolders, std::string& Pfad,
                   const std::string& Verzeichnis);

/// The four lines that open the file section.
void WriteHTML_FileBanner(Page& page);

/// The footer.
void WriteHTML_Foot(Page& page);

/// Position 1 opens the file table, 2 closes it; other values write nothing.
void WriteHTML_Table(Page& page, int Position);

/// The row of an ordinary file. `facts` are the file's length and time when already known;
/// otherwise they are read here, before anything of the row is written (RuntimeError 53 when
/// the file is gone).
void WriteHTML_File(Page& page, const std::string& Verzeichnis, const std::string& Pfad,
                    const std::string& DateiName, const FileFacts* facts = nullptr);

/// The row of a sound file; the tag fields are read for MP3 rows only.
void WriteHTML_File_MP3(Page& page, const std::string& Verzeichnis, const std::string& Pfad,
                        const std::string& DateiName, const std::string& Title,
                        const std::string& Artist, const std::string& Album,
                        const std::string& Jahr, const FileFacts* facts = nullptr);

}  // namespace tamblo
