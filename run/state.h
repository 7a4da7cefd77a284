// The window state: one plain object that the run reads and writes. The main window owns
// and shows it; the command line fills it from its arguments.
#pragma once

#include <string>
#include <vector>

namespace tamblo {

struct WindowState {
  std::string ProgramDir;  ///< the support files' folder, ending in the separator
  std::string AutorunDir;  ///< the folder "Autorun" of the chosen directory, ending in the separator
  std::string IndexFile;   ///< the page being written

  std::string Icon_MP3, Icon_M3U, Icon_Music, Icon_Folder, Background_Image;

  std::vector<std::string> List1;       ///< directories to index
  std::vector<std::string> List2;       ///< direct subdirectories of the page's directory
  std::vector<std::string> DateiListe;  ///< the page directory's file names, sorted

  int Check_Subdir = 0;
  int Check_Format = 1;  // ticked in the window's layout
  int Check_Autorun = 0;

  /// The directory open in the directory list: full path, no final separator but for a root.
  std::string chosen_directory;

  bool autorun_mode() const { return Check_Autorun == 1; }
};

}  // namespace tamblo
