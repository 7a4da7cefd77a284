// The autorun CD layout: "Autorun.inf", the folder "Autorun" and root-relative pictures.
#pragma once

#include <string>

#include "run/context.h"

namespace tamblo {

/// The support files, in the order in which they are copied.
extern const char* const kSupportFiles[6];

/// -1 when a plain file (no directory, not hidden or system) of that name exists, else 0;
/// any error gives 0.
int Exist_File(Host& host, const std::string& Datei);

/// Prepares Verzeichnis as the root of a disc. Errors end the run (RuntimeError).
void Write_Autorun(Context& ctx, const std::string& Verzeichnis);

/// Copies ProgramDir + Datei to AutorunDir + Datei, replacing it.
void Kopieren(Context& ctx, const std::string& Datei);

}  // namespace tamblo
