// The conversion run: the one entry point of the run for the front ends, and the window state
// that it reads and writes.
#pragma once

#include <string>
#include <vector>

#include "page/modern_page.h"
#include "page/page.h"
#include "platform/host.h"

namespace tamblo {

/// The two styles of page: the classic page, and the modern page (HTML5 in UTF-8).
enum class PageStyle { kClassic, kModern };

/// The window state: one plain object that the run reads and writes. The main window owns
/// and shows it; the command line fills it from its arguments. Its picture references
/// (Icon_MP3, ...) are those that the pages show.
struct WindowState : Pictures {
  std::string ProgramDir;  ///< the support files' folder, ending in the separator
  std::string AutorunDir;  ///< the folder "Autorun" of the chosen directory, ending in the separator
  std::string IndexFile;   ///< the page being written

  std::vector<std::string> List1;       ///< directories to index
  std::vector<std::string> List2;       ///< direct subdirectories of the page's directory
  std::vector<std::string> DateiListe;  ///< the page directory's file names, sorted

  int Check_Subdir = 0;
  int Check_Format = 1;  // ticked in the window's layout
  int Check_Autorun = 0;
  /// Folder links that lead out of the chosen directory are entered too (the command line's
  /// -L); without it they are neither entered nor listed.
  bool follow_links = false;
  /// MP3 files with no ID3v1 tag show their ID3v2 tag: the command line's --id3v2. The run
  /// also honours the setting "ID3v2".
  bool id3v2 = false;
  /// Threads of a whole-tree run that read and build ahead of its order; 1: none, the run
  /// alone; 0: as many as suit this machine.
  unsigned Jobs = 0;

  /// The directory open in the directory list: full path, no final separator but for a root.
  std::string chosen_directory;

  // What the command line asks of a run beyond the window's options.
  /// Every error leaves the run as RuntimeError naming its path, also one of the file section,
  /// which otherwise shows its own message and ends the program.
  bool plain_errors = false;
  /// An error while a directory's page is written goes to Ui::Notice, and the run goes on
  /// with the next directory. Without plain_errors the file section still ends the run.
  bool keep_going = false;
  /// A directory that cannot be listed gets no page (an older one stays): it would show the
  /// folder as empty. The window writes that page.
  bool unlistable_without_page = false;
  /// Globs on names: matching files and folders are neither listed nor entered.
  std::vector<std::string> exclude;
  /// Every address of every page relative to its page, the pictures copied into the folder
  /// "Autorun" of the chosen directory; shown paths begin at the chosen directory's name.
  bool relative = false;

  /// The style of the pages. The modern style implies relative addresses; the run also
  /// honours the setting "Style" = "modern" unless `style_given`.
  PageStyle style = PageStyle::kClassic;
  bool style_given = false;  ///< the command line named a style
  /// The language of the modern page's labels; the window's is German.
  PageLanguage labels = PageLanguage::kGerman;

  /// What the last run did, for the command line's summary.
  struct Totals {
    size_t pages = 0;     ///< pages finished
    size_t unchanged = 0; ///< of them: older pages that held their bytes already, left as they were
    size_t files = 0;     ///< rows of the file tables
    size_t left_out = 0;  ///< folders neither given a page nor entered by choice
  } totals;

  bool autorun_mode() const { return Check_Autorun == 1; }
};

/// The click of "HTML erstellen": writes "Index.html" into the chosen directory, and with
/// Check_Subdir ticked into every directory below it. An error that no section handles
/// leaves as RuntimeError (the caller shows the standard report); the file section shows its
/// own message and then throws ProgramEnd.
void ConversionRun(WindowState& state, Host& host, Ui& ui);

/// The threads of a whole-tree run when WindowState::Jobs leaves it to the run.
unsigned DefaultJobs();

}  // namespace tamblo
