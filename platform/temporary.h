// The names of the temporary files that a file is written into before it takes its name.
#pragma once

#include <cstdint>
#include <string>

namespace tamblo {

/// The temporary of writing the file `name` in one process: hidden (a leading "."), naming
/// the program, the file it becomes and the process, so that a later run knows whose it is.
std::string TemporaryName(const std::string& name, uint64_t process, uint64_t serial);

/// Whether `entry` is a temporary of writing `name` (as TemporaryName makes them), of any
/// file when `name` is empty; sets `process` to the process that made it.
bool IsTemporaryOf(const std::string& entry, const std::string& name, uint64_t* process);

}  // namespace tamblo
