// The POSIX settings file with arbitrary contents: what its format reads it writes back to a
// text that reads the same; and through the settings layer loading never fails, and
// afterwards a save and a load back work, without touching the other values.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <variant>

#include "fuzz/check.h"
#include "platform/posix/file_registry.h"
#include "platform/posix/settings_file.h"
#include "platform/text.h"
#include "platform/registry_settings.h"
#include "settings/settings.h"

namespace {

using namespace tamblo;

// A scratch folder for the run of the fuzzer, in $TMPDIR (fuzz/run-fuzzers points it into the
// build folder and clears it afterwards).
const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/tamblo-fuzz-settings-XXXXXX";
    FUZZ_CHECK(mkdtemp(&name[0]) != nullptr, "scratch folder");
    return name;
  }();
  return folder;
}

void Empty(const std::string& folder) {
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") unlink((folder + "/" + n).c_str());
    }
    closedir(d);
  }
}

SettingValue Load(Registry& reg, const char* name) {
  return RegistrySettings(reg, kSettingsKey).Get(name);
}

// A number, as another program may store one: the settings store texts only.
void SaveNumber(Registry& reg, const char* name, int32_t number) {
  Registry::Key key = 0;
  reg.OpenKeyEx(Registry::kLocalMachine, kSettingsKey, kSettingsAccess, &key);
  std::string data(4, '\0');
  std::memcpy(&data[0], &number, 4);
  reg.SetValueEx(key, name, Registry::kTypeDword, data);
  reg.CloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = Folder();
  Empty(folder);
  const std::string file = folder + "/settings.txt";
  const std::string contents(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(file, std::ios::binary);
    out << contents;
  }

  SettingsFile parsed;
  if (ParseSettingsFile(contents, &parsed)) {
    const std::string written = FormatSettingsFile(parsed);
    SettingsFile again;
    FUZZ_CHECK(ParseSettingsFile(written, &again) && FormatSettingsFile(again) == written,
               "a file read writes back to a text that reads the same");
  }

  std::unique_ptr<Registry> reg = MakeFileRegistry(file);
  const SettingValue format = Load(*reg, "Check_Format");
  Load(*reg, "LastPath");
  Load(*reg, "Switch");
  SettingValueText(format);

  // What the run and the start-up store: a text from the input and a number.
  const std::string text = StripNul(contents.substr(0, 64));
  RegistrySettings(*reg, kSettingsKey).Create();
  RegistrySettings(*reg, kSettingsKey).Set("LastPath", text);
  SaveNumber(*reg, "Switch", static_cast<int32_t>(size));

  std::unique_ptr<Registry> again = MakeFileRegistry(file);
  const SettingValue path = Load(*again, "LastPath");
  FUZZ_CHECK(std::holds_alternative<std::string>(path) &&
                 std::get<std::string>(path) == text + '\0',
             "the text saved loads back");
  const SettingValue sw = Load(*again, "Switch");
  FUZZ_CHECK(std::holds_alternative<int32_t>(sw) &&
                 std::get<int32_t>(sw) == static_cast<int32_t>(size),
             "the number saved loads back");
  // A damaged file was set aside and held nothing; a sound one keeps its other values.
  FUZZ_CHECK(Load(*again, "Check_Format") == format, "other values unchanged by a save");
  return 0;
}
