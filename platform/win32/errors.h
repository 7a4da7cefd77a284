#pragma once

#include <cstdint>

namespace tamblo {

/// The error number for a Windows error code (GetLastError).
int ErrorNumberForWin32(uint32_t code);

/// Throws RuntimeError for `code`.
[[noreturn]] void ThrowWin32(uint32_t code);

/// Throws RuntimeError for GetLastError().
[[noreturn]] void ThrowLastError();

}  // namespace tamblo
