// The autorun CD layout: "Autorun.inf", the folder "Autorun" and root-relative pictures.
#pragma once

#include <string>

#include "page/page.h"
#include "platform/host.h"

namespace tamblo {

/// The support files, in the order in which they are copied.
extern const char* const kSupportFiles[6];

/// Whether a plain file (no directory, not hidden or system) of that name exists; any error
/// gives false.
bool PlainFileExists(Host& host, const std::string& path);

/// Prepares `root` as the root of a disc: "Autorun.inf" and the folder "Autorun" (its path
/// goes to `autorun_folder`) with the support files copied from `program_dir`; then `pictures`
/// refer to that folder from the root of the disc. Errors end the run (RuntimeError).
void WriteAutorunLayout(Host& host, const std::string& program_dir, const std::string& root,
                        std::string& autorun_folder, Pictures& pictures);

/// The folder "Autorun" of `root` with the five pictures alone, for pages whose addresses
/// are relative: no "Autorun.inf", no launcher. Errors end the run (RuntimeError).
void WritePictureFolder(Host& host, const std::string& program_dir, const std::string& root,
                        std::string& autorun_folder);

/// Copies program_dir + name to autorun_folder + name, replacing it.
void CopySupportFile(Host& host, const std::string& program_dir,
                     const std::string& autorun_folder, const std::string& name);

}  // namespace tamblo
