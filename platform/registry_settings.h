// The settings kept as values of one registry key (the Windows registry, or the POSIX file
// that keeps the same keys and values), through the five steps that every access takes: open
// or create the key with the rights 0x3F, read or write one value, close the key again.
#pragma once

#include <string>

#include "platform/registry.h"
#include "platform/settings_store.h"

namespace tamblo {

/// The program's key, below Registry::kLocalMachine.
extern const char* const kSettingsKey;  // "SOFTWARE\Vorel\Tamblo"

/// The rights every key is created or opened with: query, set, create subkeys, enumerate,
/// notify, create links. Loading asks for them too, so a key that may be read but not changed
/// loads nothing.
constexpr uint32_t kSettingsAccess = 0x3F;

/// The settings in the key `key_path` below Registry::kLocalMachine of `registry`. A text is
/// stored as type REG_SZ with its terminating NUL, and comes back as the registry keeps it; a
/// REG_DWORD comes back as its number, every other type as nothing. No key handle is kept
/// from one call to the next.
class RegistrySettings : public SettingsStore {
 public:
  RegistrySettings(Registry& registry, std::string key_path);
  void Create() override;
  SettingValue Get(const std::string& name) override;
  void Set(const std::string& name, const std::string& text) override;

 private:
  Registry& registry_;
  const std::string key_path_;
};

}  // namespace tamblo
