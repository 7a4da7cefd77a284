// The program's settings as this host keeps them: named texts in one place of their own (a
// registry key on Windows, a file on POSIX), read and written one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tamblo {

/// A setting as loaded: nothing, a text as it is stored (ending in the NUL that the store keeps
/// with every text, which one that another program stored may lack), or a number that another
/// program stored.
using SettingValue = std::variant<std::monostate, std::string, int32_t>;

/// None of these raises an error or shows a message on its own, but for a store that another
/// program keeps locked: failures show only as a missing effect. A change by another program
/// is seen at the next Get.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  /// Makes the place of the settings where it is missing; a setting is stored only after.
  virtual void Create() = 0;
  /// The setting `name` (ignoring ASCII case); nothing where it is missing, is neither a text
  /// nor a number, or cannot be read (also where the store may be read but not changed).
  virtual SettingValue Get(const std::string& name) = 0;
  /// Stores `text` as the setting `name`, with its NUL. Where the place of the settings is
  /// missing or may not be changed, nothing is stored and the place is not made.
  virtual void Set(const std::string& name, const std::string& text) = 0;
};

}  // namespace tamblo
