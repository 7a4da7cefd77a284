// The settings layer: all registry access passes through these five operations.
// None raises an error or shows a message; failures show only as a missing effect.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/registry.h"

namespace tamblo {

/// A loaded value: nothing, a text (type 1, with its terminating NUL as last character)
/// or a 32-bit integer (type 4).
using RegValue = std::variant<std::monostate, std::string, int32_t>;

/// "Nothing" and an integer give an empty text; a text comes back as it is.
std::string RegValueText(const RegValue& v);

/// Removes the last character of a loaded text, the terminator that the store keeps with
/// every text; an empty text stays empty.
void DropTerminator(std::string& text);

constexpr uint32_t kRegAccessMask = 0x3F;

/// The one key of the program's settings.
extern const char* const kSettingsKey;  // "SOFTWARE\Vorel\Tamblo"

void Reg_CreateKey(Registry& reg, Registry::Key root, const std::string& key_path);
void Reg_SaveValue(Registry& reg, Registry::Key root, const std::string& key_path,
                   const std::string& name, const RegValue& value, int32_t type);
RegValue Reg_LoadValue(Registry& reg, Registry::Key root, const std::string& key_path,
                       const std::string& name);
int32_t Reg_WriteValue(Registry& reg, Registry::Key key, const std::string& name, int32_t type,
                       const RegValue& value);
int32_t Reg_ReadValue(Registry& reg, Registry::Key key, const std::string& name, RegValue& value);

/// The text of the program's setting `name`, without its terminator; empty where it has none.
std::string SettingText(Registry& reg, const char* name);

/// Whether the program's setting `name` holds the text "1" (loaded with its terminator, or
/// without one where another program stored it so).
bool SettingIsOne(Registry& reg, const char* name);

/// Whether the program's setting `name` holds `text`, in any case of ASCII letters (with its
/// terminator or without).
bool SettingIs(Registry& reg, const char* name, const std::string& text);

}  // namespace tamblo
