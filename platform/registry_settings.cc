#include "platform/registry_settings.h"

#include <cstring>

namespace tamblo {

const char* const kSettingsKey = "SOFTWARE\\Vorel\\Tamblo";

namespace {

// The value `name` of an open key: nothing when the key was not obtained, the value is missing
// or of a type other than text or number.
SettingValue ReadValue(Registry& registry, Registry::Key key, const std::string& name) {
  uint32_t type = 0;
  uint32_t size = 0;
  if (registry.QueryValueEx(key, name, &type, nullptr, &size) != 0) return {};
  if (type == Registry::kTypeSz) {
    std::string buffer(size, '\0');
    if (registry.QueryValueEx(key, name, &type, &buffer, &size) != 0) return {};
    buffer.resize(size);
    return buffer;
  }
  if (type == Registry::kTypeDword) {
    std::string buffer(4, '\0');
    size = 4;
    if (registry.QueryValueEx(key, name, &type, &buffer, &size) != 0 || buffer.size() < 4) {
      return {};
    }
    int32_t number;
    std::memcpy(&number, buffer.data(), 4);
    return number;
  }
  return {};
}

}  // namespace

RegistrySettings::RegistrySettings(Registry& registry, std::string key_path)
    : registry_(registry), key_path_(std::move(key_path)) {}

void RegistrySettings::Create() {
  Registry::Key key = 0;
  registry_.CreateKeyEx(Registry::kLocalMachine, key_path_, Registry::kOptionNonVolatile,
                        kSettingsAccess, &key);
  registry_.CloseKey(key);
}

SettingValue RegistrySettings::Get(const std::string& name) {
  Registry::Key key = 0;
  registry_.OpenKeyEx(Registry::kLocalMachine, key_path_, kSettingsAccess, &key);
  SettingValue value = ReadValue(registry_, key, name);
  registry_.CloseKey(key);
  return value;
}

void RegistrySettings::Set(const std::string& name, const std::string& text) {
  // Never creates the key: a store without it (or that may not be changed) keeps nothing, and
  // the write on the handle not obtained fails.
  Registry::Key key = 0;
  registry_.OpenKeyEx(Registry::kLocalMachine, key_path_, kSettingsAccess, &key);
  std::string data = text;
  data.push_back('\0');
  registry_.SetValueEx(key, name, Registry::kTypeSz, data);
  registry_.CloseKey(key);
}

}  // namespace tamblo
