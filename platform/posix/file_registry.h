// The POSIX registry: the settings kept in one text file, with the behaviour of the Windows
// registry as far as the settings layer can see it.
#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace tamblo {

/// A registry kept in the text file `file_path`. Only the root Registry::kLocalMachine exists
/// (other roots fail with kErrorInvalidHandle); key paths and value names compare ignoring
/// ASCII case. The file is read again at every operation and replaced atomically at every
/// change, under a lock file beside it ("<file>.lock"), so programs sharing it lose nothing.
/// A damaged or unreadable file reads as holding no keys; the first change after that keeps the
/// damaged file as "<file>.damaged" (or "<file>.damaged.N") and starts a fresh one. When the file
/// or its folder may not be changed, opening a key with any right to change it fails with
/// kErrorAccessDenied, as for a restricted account. The folder is made at the first change.
std::unique_ptr<Registry> MakeFileRegistry(const std::string& file_path);

/// The settings file of the user: $XDG_CONFIG_HOME/tamblo/settings.txt when that variable holds
/// an absolute path, else ~/.config/tamblo/settings.txt; empty when no home is known.
std::string DefaultSettingsFile();

}  // namespace tamblo
