// The Windows registry behind the settings layer.
#pragma once

#include <memory>

#include "platform/registry.h"

namespace tamblo {

/// The real registry, through the wide functions, so that names and texts outside the ANSI
/// code page survive. Key paths, value names and the data of text types (REG_SZ,
/// REG_EXPAND_SZ, REG_MULTI_SZ) pass as UTF-8 and are stored as UTF-16; their sizes count
/// UTF-8 bytes, a stored terminator included. Other types pass as their bytes.
/// Registry::kLocalMachine is HKEY_LOCAL_MACHINE; keys are the HKEY values.
std::unique_ptr<Registry> MakeWin32Registry();

}  // namespace tamblo
