// The conversion run: the one entry point of the run for the front ends, what they ask of it
// and what it reports back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "page/modern_page.h"
#include "page/page.h"
#include "platform/host.h"
#include "run/ui.h"
#include "run/walk.h"
#include "settings/settings.h"

namespace tamblo {

/// The two styles of page: the classic page, and the modern page (HTML5 in UTF-8).
enum class PageStyle { kClassic, kModern };

/// What becomes of an error of a run.
enum class ErrorPolicy {
  /// The window's: the file section shows its own message and ends the program; anything
  /// else leaves the run as RuntimeError. A directory that cannot be listed gets a page that
  /// shows it empty.
  kShowAndEnd,
  /// The command line's: every error leaves the run as RuntimeError naming its path, also one
  /// of the file section. A directory that cannot be listed gets no page (an older one
  /// stays): it would show the folder as empty.
  kStop,
  /// The command line's -k: as kStop, but an error while a directory's page is written is
  /// told to Ui::Notice and the run goes on with the next directory.
  kGoOn,
};

/// What a run is asked to do: the window's boxes at the click, or the command line's
/// arguments. Read-only for the whole run; every thread reading ahead has a copy of its own.
struct RunOptions {
  /// The chosen directory: full path, no final separator but for a root.
  std::string chosen_directory;
  /// The support files' folder, ending in the separator.
  std::string program_dir;
  bool whole_tree = false;  ///< every directory below the chosen one gets its page too
  bool sound_only = true;   ///< the file tables show sound files only
  bool autorun = false;     ///< the chosen directory becomes the root of a disc
  /// Folder links that lead out of the chosen directory are entered too (the command line's
  /// -L); without it they are neither entered nor listed.
  bool follow_links = false;
  /// MP3 files with no ID3v1 tag show their ID3v2 tag (--id3v2, or the setting "ID3v2").
  bool id3v2 = false;
  /// Every address of every page relative to its page, the pictures copied into the folder
  /// "Autorun" of the chosen directory; shown paths begin at the chosen directory's name.
  bool relative = false;
  /// The style of the pages; the modern style implies relative addresses.
  PageStyle style = PageStyle::kClassic;
  /// The language of the modern page's labels; the window's is German.
  PageLanguage labels = PageLanguage::kGerman;
  /// Threads of a whole-tree run that read and build ahead of its order; 1: none, the run
  /// alone; 0: as many as suit this machine.
  unsigned jobs = 0;
  ErrorPolicy errors = ErrorPolicy::kShowAndEnd;
  /// Globs on names: matching files and folders are neither listed nor entered.
  std::vector<std::string> exclude;
};

/// What a run did; when an error ends it, what it did until then.
struct RunResult {
  size_t pages = 0;     ///< pages finished
  size_t unchanged = 0; ///< of them: older pages that held their bytes already, left as they were
  size_t files = 0;     ///< rows of the file tables of finished pages
  size_t left_out = 0;  ///< folders neither given a page nor entered by choice
  /// The directories of the run in its order: the whole tree, or the chosen directory and
  /// its subfolders.
  FolderList directories;
  /// The subfolders that the last page links to, by their full paths.
  std::vector<std::string> last_subfolders;
  /// The file names of the last page's directory, sorted.
  std::vector<std::string> last_names;
  std::string last_page;       ///< the last page begun
  std::string autorun_folder;  ///< the folder "Autorun" made, ending in the separator
  Pictures pictures;           ///< the pictures as the pages refer to them
};

/// The click of "HTML erstellen": writes "Index.html" into the chosen directory, and for a
/// whole-tree run into every directory below it. An error that no section handles leaves as
/// RuntimeError (the caller shows the standard report); under ErrorPolicy::kShowAndEnd the
/// file section shows its own message and then throws ProgramEnd. `result` is filled anew,
/// and holds what the run did also when an error ends it.
void ConversionRun(const RunOptions& options, Host& host, Ui& ui, RunResult& result);

/// ConversionRun for a caller that needs nothing of a run that an error ends.
inline RunResult ConversionRun(const RunOptions& options, Host& host, Ui& ui) {
  RunResult result;
  ConversionRun(options, host, ui, result);
  return result;
}

/// The page style of a run: the one `named` (the command line's --style), else the modern
/// style where the settings ask for it ("Style" = "modern"), else the classic. The front ends ask for
/// it where they start a run, so that a changed setting counts from the next run on.
PageStyle StyleForRun(const RunSettings& settings, const std::optional<PageStyle>& named);

/// The threads of a whole-tree run when RunOptions::jobs leaves it to the run, for a tree on
/// a network share or not; on a share, `request_ms` is how long a request takes there
/// (Host::RoundTripMs).
unsigned DefaultJobs(bool network_share, double request_ms = 0);
/// The most threads that the default grows to while the reads wait on the device.
inline constexpr unsigned kMostJobs = 64;

}  // namespace tamblo
