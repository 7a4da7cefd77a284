// The autorun CD layout: "Autorun.inf", the folder "Autorun" and root-relative pictures.
#pragma once

#include <string>

#include "page/page.h"
#include "platform/host.h"

namespace tamblo {

/// The support files, in the order in which they are copied.
extern const char* const kSupportFiles[6];

/// -1 when a plain file (no directory, not hidden or system) of that name exists, else 0;
/// any error gives 0.
int Exist_File(Host& host, const std::string& Datei);

/// Prepares Verzeichnis as the root of a disc: "Autorun.inf" and the folder "Autorun" (its
/// path goes to AutorunDir) with the support files copied from ProgramDir; then `pictures`
/// refer to that folder from the root of the disc. Errors end the run (RuntimeError).
void Write_Autorun(Host& host, const std::string& ProgramDir, const std::string& Verzeichnis,
                   std::string& AutorunDir, Pictures& pictures);

/// The folder "Autorun" of Verzeichnis with the five pictures alone, for pages whose addresses
/// are relative: no "Autorun.inf", no launcher. Errors end the run (RuntimeError).
void Write_PictureFolder(Host& host, const std::string& ProgramDir,
                         const std::string& Verzeichnis, std::string& AutorunDir);

/// Copies ProgramDir + Datei to AutorunDir + Datei, replacing it.
void CopySupportFile(Host& host, const std::string& ProgramDir, const std::string& AutorunDir,
              const std::string& Datei);

}  // namespace tamblo
