// The conversion run: the one entry point of the run for the front ends, and the window state
// that it reads and writes.
#pragma once

#include <string>
#include <vector>

#include "page/page.h"
#include "platform/host.h"

namespace tamblo {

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

  /// The directory open in the directory list: full path, no final separator but for a root.
  std::string chosen_directory;

  bool autorun_mode() const { return Check_Autorun == 1; }
};

/// The click of "HTML erstellen": writes "Index.html" into the chosen directory, and with
/// Check_Subdir ticked into every directory below it. An error that no section handles
/// leaves as RuntimeError (the caller shows the standard report); the file section shows its
/// own message and then throws ProgramEnd.
void ConversionRun(WindowState& state, Host& host, Ui& ui);

}  // namespace tamblo
