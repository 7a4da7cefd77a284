// The program's settings as the front ends read them: their texts, and what every run takes
// from them. All access to the stored settings passes through the host's SettingsStore.
#pragma once

#include <string>

#include "platform/settings_store.h"

namespace tamblo {

/// "Nothing" and a number give an empty text; a text comes back as it is.
std::string SettingValueText(const SettingValue& value);

/// Removes the last character of a loaded text, the terminator that the store keeps with
/// every text; an empty text stays empty.
void DropTerminator(std::string& text);

/// The text of the setting `name`, without its terminator; empty where it has none.
std::string SettingText(SettingsStore& store, const char* name);

/// Whether the setting `name` holds the text "1" (loaded with its terminator, or without one
/// where another program stored it so).
bool SettingIsOne(SettingsStore& store, const char* name);

/// Whether the setting `name` holds `text`, in any case of ASCII letters (with its terminator
/// or without).
bool SettingIs(SettingsStore& store, const char* name, const std::string& text);

/// What the settings ask of a run, read once where a front end starts it.
struct RunSettings {
  std::string program_dir;  ///< "ProgrammDir", without its terminator; empty where missing
  bool id3v2 = false;       ///< "ID3v2" = "1": ID3v2 where an MP3 file has no ID3v1 tag
  bool relative = false;    ///< "Relative" = "1": every address relative (the window's runs)
  bool modern = false;      ///< "Style" = "modern", in any case
};

RunSettings ReadRunSettings(SettingsStore& store);

}  // namespace tamblo
