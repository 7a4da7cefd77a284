/*
 * Turns stored setting values into the texts and flags that a run starts from. ReadRunSettings
 * asks the store for each setting by name; the folder goes through SettingText, which cuts the
 * last character, while the flags are compared with or without a terminator. A missing or numeric
 * value leaves a flag false.
 */
#include "settings/settings.h"

#include "platform/text.h"

namespace tamblo {

std::string SettingValueText(const SettingValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* n = std::get_if<int32_t>(&value)) return std::to_string(*n);
  return std::string();
}

void DropTerminator(std::string& text) {
  // The last character, which may take more than one byte.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
    // For a text ending in "\xC3\xA9" this takes the continuation byte A9, and the lead byte C3
    // goes below.
    text.pop_back();
  }
  if (!text.empty()) text.pop_back();
}

std::string SettingText(SettingsStore& store, const char* name) {
  std::string text = SettingValueText(store.Get(name));
  DropTerminator(text);
  return text;
}

bool SettingIsOne(SettingsStore& store, const char* name) {
  const SettingValue value = store.Get(name);
  const std::string* text = std::get_if<std::string>(&value);
  // The explicit length 2 keeps the NUL in the text; built from the literal alone it would end
  // before it.
  return text && (*text == std::string("1\0", 2) || *text == "1");
}

bool SettingIs(SettingsStore& store, const char* name, const std::string& text) {
  const SettingValue value = store.Get(name);
  const std::string* held = std::get_if<std::string>(&value);
  if (!held) return false;
  std::string bare = *held;
  if (!bare.empty() && bare.back() == '\0') bare.pop_back();
  return EqualsLowerAscii(bare, text);
}

RunSettings ReadRunSettings(SettingsStore& store) {
  RunSettings settings;
  settings.program_dir = SettingText(store, "ProgrammDir");
  settings.id3v2 = SettingIsOne(store, "ID3v2");
  settings.relative = SettingIsOne(store, "Relative");
  settings.modern = SettingIs(store, "Style", "modern");
  return settings;
}

}  // namespace tamblo
