#pragma once

#include <string>

namespace tamblo {

/// The error number for an errno value of a call on `path`. A missing file gives 53 where
/// its folder exists and 76 where the folder is missing too.
int ErrorNumberForErrno(int err, const std::string& path);

[[noreturn]] void ThrowErrno(int err, const std::string& path);

}  // namespace tamblo
