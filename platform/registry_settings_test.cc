// The settings in a registry key, on this build's real registry: the same cases on Windows
// (under Wine) and on the POSIX file store.
#include "platform/registry_settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>

#include "settings/settings.h"
#include "tests/test_registry.h"

namespace tamblo {
namespace {

constexpr Registry::Key kRoot = Registry::kLocalMachine;

// Holds a test registry and the path of one key in it. SetUp makes that key, because Set stores
// nothing where the key is missing. The helpers build a new RegistrySettings for each access, so a
// text that loads back came from the registry and not from an object kept between calls.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = MakeTestRegistry();
    key_ = store_->key_path();
    RegistrySettings(reg(), key_).Create();
  }

  Registry& reg() { return store_->registry(); }
  RegistrySettings settings() { return RegistrySettings(reg(), key_); }

  SettingValue Load(const std::string& name) { return RegistrySettings(reg(), key_).Get(name); }
  void Save(const std::string& name, const std::string& text) { settings().Set(name, text); }

  // Stores raw data of any type, as another program could.
  void SetRaw(const std::string& name, uint32_t type, const std::string& data) {
    Registry::Key k = 0;
    // A failed ASSERT leaves just this helper, before the handle is used; the test that called it
    // runs on.
    ASSERT_EQ(0, reg().OpenKeyEx(kRoot, key_, kSettingsAccess, &k));
    EXPECT_EQ(0, reg().SetValueEx(k, name, type, data));
    reg().CloseKey(k);
  }

  // Asks for the full kSettingsAccess, so false can also mean a key that is there but does not
  // grant these rights.
  bool KeyExists(const std::string& path) {
    Registry::Key k = 0;
    const int32_t st = reg().OpenKeyEx(kRoot, path, kSettingsAccess, &k);
    reg().CloseKey(k);
    return st == 0 && k != 0;
  }

  // Owns the registry that reg() refers to, so it has to outlive every RegistrySettings made from
  // it.
  std::unique_ptr<TestRegistry> store_;
  std::string key_;
};

TEST_F(SettingsTest, TextLoadsBackWithItsTerminator) {
  Save("LastPath", std::string("C:\\Music"));
  const SettingValue v = Load("LastPath");
  ASSERT_TRUE(std::holds_alternative<std::string>(v));
  const std::string& s = std::get<std::string>(v);
  // Eight characters of C:\Music and the NUL that Set appends.
  ASSERT_EQ(9u, s.size());
  EXPECT_EQ(std::string("C:\\Music", 8), s.substr(0, 8));
  EXPECT_EQ('\0', s[8]);
}

// Every text comes back as it was saved plus its NUL, and the registry reports its size in
// UTF-8 bytes with the terminator, also for characters outside every ANSI code page.
TEST_F(SettingsTest, TextsRoundTrip) {
  const std::string texts[] = {
      "",
      "0",
      "C:\\Musik\\\xCE\xA9mega",                    // Greek capital omega
      "D:\\\xE6\x97\xA5\xE6\x9C\xAC\\\xF0\x9F\x8E\xB5",  // CJK and a character beyond the BMP
      "with = and \"quotes\" and\ta tab",
      "two\r\nlines",
      std::string(3000, 'x'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    Save("Text", text);
    // Compares the kind as well as the content: a number or nothing would not equal a SettingValue
    // that holds a text.
    EXPECT_EQ(SettingValue(text + '\0'), Load("Text"));

    Registry::Key k = 0;
    ASSERT_EQ(0, reg().OpenKeyEx(kRoot, key_, kSettingsAccess, &k));
    uint32_t type = 0, size = 0;
    // Without a buffer the query gives type and size alone, the same first step by which Get
    // learns how much to reserve.
    EXPECT_EQ(0, reg().QueryValueEx(k, "Text", &type, nullptr, &size));
    EXPECT_EQ(Registry::kTypeSz, type);
    // Bytes count here, not characters: the text with the omega has 14 characters but 15 bytes, so
    // its size is 16.
    EXPECT_EQ(text.size() + 1, size);
    reg().CloseKey(k);
  }
}

TEST_F(SettingsTest, EmptyTextLoadsAsOneNul) {
  Save("Switch", std::string());
  // One NUL, not nothing: an empty text that was saved stays distinct from a setting that is
  // missing.
  EXPECT_EQ(SettingValue(std::string(1, '\0')), Load("Switch"));
}

TEST_F(SettingsTest, MissingNameOrKeyLoadsAsNothing) {
  Save("SubDirs", std::string("1"));
  const SettingValue missing_name = Load("FileFormat");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(missing_name));
  EXPECT_EQ("", SettingValueText(missing_name));

  // SubDirs exists in the key above, so this also shows that a missing subkey does not fall back
  // to its parent.
  const SettingValue missing_key = RegistrySettings(reg(), key_ + "\\Nowhere").Get("SubDirs");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(missing_key));
  EXPECT_EQ("", SettingValueText(missing_key));
}

// A REG_DWORD, as another program may store it, loads as its number, not as a text.
TEST_F(SettingsTest, DwordLoadsAsInteger) {
  // The sign and both ends of the range have to survive the copy of four bytes: -1 is stored as FF
  // FF FF FF and must not come back as 4294967295.
  const int32_t numbers[] = {0, 1, -1, INT32_MAX, INT32_MIN};
  for (int32_t n : numbers) {
    SCOPED_TRACE(n);
    std::string data(4, '\0');
    std::memcpy(&data[0], &n, 4);
    SetRaw("Number", Registry::kTypeDword, data);
    EXPECT_EQ(SettingValue(n), Load("Number"));
  }
}

TEST_F(SettingsTest, OtherTypesLoadAsNothing) {
  // REG_EXPAND_SZ, REG_BINARY, REG_MULTI_SZ, REG_QWORD
  const struct {
    uint32_t type;
    // Built with an explicit length, as a bare literal would end at its first NUL: the third value
    // would shrink from 5 bytes to 1.
    std::string data;
  } values[] = {
      {2, std::string("%SystemRoot%\0", 13)},
      {3, std::string("\x00\xff\x10", 3)},
      {7, std::string("a\0b\0\0", 5)},
      {11, std::string(8, '\x01')},
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value.type);
    SetRaw("Other", value.type, value.data);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Load("Other")));
  }
}

TEST_F(SettingsTest, SaveToMissingKeyStoresNothingAndCreatesNoKey) {
  const std::string missing = key_ + "\\Missing";
  // The open fails, and the write on the handle not obtained fails too; Set reports neither, so
  // the test looks for the effects.
  RegistrySettings(reg(), missing).Set("LastPath", std::string("C:\\Music"));
  EXPECT_FALSE(KeyExists(missing));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      RegistrySettings(reg(), missing).Get("LastPath")));
  // Nor does it land in the key above.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Load("LastPath")));
}

TEST_F(SettingsTest, CreateKeyMakesParentsAndKeepsValues) {
  EXPECT_FALSE(KeyExists(key_ + "\\A"));
  RegistrySettings(reg(), key_ + "\\A\\B").Create();
  EXPECT_TRUE(KeyExists(key_ + "\\A"));
  EXPECT_TRUE(KeyExists(key_ + "\\A\\B"));

  Save("Autorun", std::string("1"));
  // Create on a key that exists has to open it and leave its values alone, so it may be called
  // again at any time.
  RegistrySettings(reg(), key_).Create();
  EXPECT_EQ(SettingValue(std::string("1\0", 2)), Load("Autorun"));
}

TEST_F(SettingsTest, KeyPathsAndValueNamesIgnoreCase) {
  std::string upper = key_;
  // The cast to unsigned char comes first because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  RegistrySettings(reg(), upper).Set("lastpath", std::string("C:\\One"));
  Save("LASTPATH", std::string("C:\\Two"));
  // Both writes, through two spellings of the name and of the path, reach one value, so the later
  // one wins: six characters and the NUL make 7.
  EXPECT_EQ(SettingValue(std::string("C:\\Two\0", 7)), Load("LastPath"));
}

TEST_F(SettingsTest, ChangeByAnotherProgramIsSeenAtNextLoad) {
  Save("FileFormat", std::string("0"));
  EXPECT_EQ(SettingValue(std::string("0\0", 2)), Load("FileFormat"));
  // A second Registry on the same store plays the other program.
  std::unique_ptr<Registry> other = store_->Another();
  RegistrySettings(*other, key_).Set("FileFormat", std::string("1"));
  EXPECT_EQ(SettingValue(std::string("1\0", 2)), Load("FileFormat"));
  // Both programs' values stay.
  Save("SubDirs", std::string("1"));
  EXPECT_EQ(SettingValue(std::string("1\0", 2)),
            RegistrySettings(*other, key_).Get("SubDirs"));
  // Saving SubDirs must write that value alone. Writing back a whole set read earlier would turn
  // FileFormat back to "0".
  EXPECT_EQ(SettingValue(std::string("1\0", 2)), Load("FileFormat"));
}

}  // namespace
}  // namespace tamblo
