// Where the command line finds its support files (the launcher and the pictures).
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace tamblo {

/// The program folder of a run, ending in the separator: `option` (--program-dir), else
/// `setting` (ProgrammDir), each made absolute against the current directory; else the
/// program's own folder when the pictures are there, else "../share/tamblo" beside it when
/// they are there (an installed program), else the program's own folder.
std::string ProgramDirectory(Host& host, const std::string& option, const std::string& setting);

/// The support files that a run copies from `folder` and that are not there as files, in the
/// order of copying: with `launcher` (-a) the launcher and the pictures, else the pictures.
std::vector<std::string> MissingSupportFiles(Host& host, const std::string& folder,
                                             bool launcher);

}  // namespace tamblo
