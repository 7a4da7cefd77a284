#include "settings/settings.h"

#include "platform/text.h"

#include <cstring>

namespace tamblo {

const char* const kSettingsKey = "SOFTWARE\\Vorel\\Tamblo";

std::string RegValueText(const RegValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<int32_t>(&v)) return std::to_string(*n);
  return std::string();
}

void DropTerminator(std::string& text) {
  // The last character, which may take more than one byte.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
    text.pop_back();
  }
  if (!text.empty()) text.pop_back();
}

void Reg_CreateKey(Registry& reg, Registry::Key root, const std::string& key_path) {
  Registry::Key key = 0;
  reg.CreateKeyEx(root, key_path, Registry::kOptionNonVolatile, kRegAccessMask, &key);
  reg.CloseKey(key);
}

void Reg_SaveValue(Registry& reg, Registry::Key root, const std::string& key_path,
                   const std::string& name, const RegValue& value, int32_t type) {
  Registry::Key key = 0;
  reg.OpenKeyEx(root, key_path, kRegAccessMask, &key);
  Reg_WriteValue(reg, key, name, type, value);
  reg.CloseKey(key);
}

RegValue Reg_LoadValue(Registry& reg, Registry::Key root, const std::string& key_path,
                       const std::string& name) {
  Registry::Key key = 0;
  reg.OpenKeyEx(root, key_path, kRegAccessMask, &key);
  RegValue v;
  Reg_ReadValue(reg, key, name, v);
  reg.CloseKey(key);
  return v;
}

int32_t Reg_WriteValue(Registry& reg, Registry::Key key, const std::string& name, int32_t type,
                       const RegValue& value) {
  if (type == Registry::kTypeSz) {
    std::string data = RegValueText(value);
    data.push_back('\0');
    return reg.SetValueEx(key, name, Registry::kTypeSz, data);
  }
  if (type == Registry::kTypeDword) {
    int32_t n = 0;
    if (const auto* i = std::get_if<int32_t>(&value)) {
      n = *i;
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      n = static_cast<int32_t>(std::strtol(s->c_str(), nullptr, 10));
    }
    std::string data(4, '\0');
    std::memcpy(&data[0], &n, 4);
    return reg.SetValueEx(key, name, Registry::kTypeDword, data);
  }
  return 0;
}

int32_t Reg_ReadValue(Registry& reg, Registry::Key key, const std::string& name, RegValue& value) {
  uint32_t type = 0;
  uint32_t size = 0;
  int32_t status = reg.QueryValueEx(key, name, &type, nullptr, &size);
  if (status != 0) return status;
  if (type == Registry::kTypeSz) {
    std::string buffer(size, '\0');
    status = reg.QueryValueEx(key, name, &type, &buffer, &size);
    if (status == 0) {
      buffer.resize(size);
      value = buffer;
    } else {
      value = std::monostate{};
    }
    return status;
  }
  if (type == Registry::kTypeDword) {
    std::string buffer(4, '\0');
    size = 4;
    status = reg.QueryValueEx(key, name, &type, &buffer, &size);
    if (status == 0 && buffer.size() >= 4) {
      int32_t n;
      std::memcpy(&n, buffer.data(), 4);
      value = n;
    }
    return status;
  }
  return -1;
}

std::string SettingText(Registry& reg, const char* name) {
  std::string v = RegValueText(Reg_LoadValue(reg, Registry::kLocalMachine, kSettingsKey, name));
  DropTerminator(v);
  return v;
}

bool SettingIsOne(Registry& reg, const char* name) {
  const RegValue v = Reg_LoadValue(reg, Registry::kLocalMachine, kSettingsKey, name);
  const std::string* text = std::get_if<std::string>(&v);
  return text && (*text == std::string("1\0", 2) || *text == "1");
}

bool SettingIs(Registry& reg, const char* name, const std::string& text) {
  const RegValue v = Reg_LoadValue(reg, Registry::kLocalMachine, kSettingsKey, name);
  const std::string* held = std::get_if<std::string>(&v);
  if (!held) return false;
  std::string t = *held;
  if (!t.empty() && t.back() == '\0') t.pop_back();
  return EqualsLowerAscii(t, text);
}

}  // namespace tamblo
