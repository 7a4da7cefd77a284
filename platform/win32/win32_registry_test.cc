// The Windows registry behind the settings layer, checked against the system's own "reg"
// tool: what the layer writes, reg reads; what reg writes, the layer loads.
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "platform/win32/utf.h"
#include "platform/registry_settings.h"
#include "tests/test_registry.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

constexpr Registry::Key kRoot = Registry::kLocalMachine;
constexpr wchar_t kTestParent[] = L"SOFTWARE\\Vorel\\TambloTest";

// A key of the test's own below HKLM\SOFTWARE\Vorel\TambloTest, removed with all below it.
class Win32TestRegistry : public TestRegistry {
 public:
  Win32TestRegistry() : registry_(MakeWin32Registry()) {
    static unsigned counter = 0;
    std::ostringstream name;
    // The process number and tick count keep separate runs apart; the counter separates keys made
    // within the same tick of one process.
    name << "SOFTWARE\\Vorel\\TambloTest\\" << GetCurrentProcessId() << "-" << GetTickCount()
         << "-" << ++counter;
    key_ = name.str();
  }
  // The tree goes first, because RegDeleteKeyW refuses a key that still has subkeys. That refusal
  // also protects the shared parent while another test's key is below it.
  ~Win32TestRegistry() override {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ToWide(key_).c_str());
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTestParent);  // only when no other test's key is left
  }
  Registry& registry() override { return *registry_; }
  // A separate object over the same system registry, so it sees what registry() has stored.
  std::unique_ptr<Registry> Another() override { return MakeWin32Registry(); }
  const std::string& key_path() const override { return key_; }

 private:
  std::unique_ptr<Registry> registry_;
  std::string key_;
};

// Runs a command line and returns its exit code; `output` gets what it printed.
DWORD RunCommand(const std::wstring& command, std::string* output) {
  // The TRUE makes both pipe ends inheritable, which the child needs for its output. The read end
  // is then taken out of inheritance, as only this process uses it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return 0xFFFFFFFF;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  // Errors share the pipe with normal output, so a failed check can print what the tool complained
  // about.
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets a modifiable copy.
  std::wstring line = command;
  const BOOL started = ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  ::CloseHandle(write_end);
  // The parent's write end is closed by now whether or not the child started. Were it still open,
  // the read loop below would never see the end of the pipe.
  if (!started) {
    ::CloseHandle(read_end);
    return 0xFFFFFFFF;
  }
  // The output is drained before the wait: a child that fills the pipe blocks until someone reads,
  // and waiting for it first could hang both.
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) output->append(buf, n);
  ::CloseHandle(read_end);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0xFFFFFFFF;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  return code;
}

std::wstring RegKeyArg(const std::string& key) { return L"\"HKLM\\" + ToWide(key) + L"\""; }

// Gives each test a fresh, already created key. Tests write on one side, through the layer or
// reg.exe, and read on the other; the key is removed when store_ is destroyed.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = MakeTestRegistry();
    key_ = store_->key_path();
    RegistrySettings(reg(), key_).Create();
  }
  Registry& reg() { return store_->registry(); }

  // The type and data that "reg query" prints for a value ("REG_SZ", "C:\Music").
  std::pair<std::string, std::string> RegQuery(const std::string& name) {
    std::string out;
    // The /reg:32 switch makes reg.exe use the 32-bit view of the registry, here as in RegAdd and
    // the export, so all three look in the same place.
    const DWORD code = RunCommand(L"reg.exe query " + RegKeyArg(key_) + L" /v \"" + ToWide(name) +
                               L"\" /reg:32",
                           &out);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
    // return a pair.
    EXPECT_EQ(0u, code) << out;
    // "    Name    TYPE    data"
    std::istringstream lines(out);
    std::string line;
    // Matching the indent and the gap after the name skips the line with the key's path, and keeps
    // a name from matching a longer one that begins with it.
    const std::string start = "    " + name + "    ";
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.compare(0, start.size(), start) != 0) continue;
      const std::string rest = line.substr(start.size());
      // For "REG_DWORD    0x2a" the gap is at 9, so the type is the first 9 characters and the
      // data starts at 13. With no gap the whole rest is the type and the data is empty.
      const size_t gap = rest.find("    ");
      if (gap == std::string::npos) return {rest, ""};
      return {rest.substr(0, gap), rest.substr(gap + 4)};
    }
    ADD_FAILURE() << "no line for " << name << " in:\n" << out;
    return {};
  }

  // The /f switch overwrites without asking. The data goes between quotes as it stands, so it must
  // not end in a backslash, which would escape the closing quote.
  void RegAdd(const std::string& name, const char* type, const std::wstring& data) {
    std::string out;
    EXPECT_EQ(0u, RunCommand(L"reg.exe add " + RegKeyArg(key_) + L" /v \"" + ToWide(name) + L"\" /t " +
                          ToWide(type) + L" /d \"" + data + L"\" /f /reg:32",
                      &out))
        << out;
  }

  std::unique_ptr<TestRegistry> store_;
  std::string key_;
};

TEST_F(Win32RegistryTest, RegQueryReadsWhatTheLayerWrote) {
  const struct {
    const char* name;
    SettingValue value;
    int32_t type;
    const char* reg_type;
    const char* reg_data;
  } values[] = {
      {"LastPath", std::string("C:\\Music"), 1, "REG_SZ", "C:\\Music"},
      {"SubDirs", std::string("1"), 1, "REG_SZ", "1"},
      {"Switch", std::string(), 1, "REG_SZ", ""},
      {"Number", int32_t{42}, 4, "REG_DWORD", "0x2a"},
      {"Negative", int32_t{-1}, 4, "REG_DWORD", "0xffffffff"},
  };
  for (const auto& v : values) {
    if (const auto* text = std::get_if<std::string>(&v.value)) {
      RegistrySettings(reg(), key_).Set(v.name, *text);
    } else {
      // The settings store texts only; a number is stored as another program would.
      Registry::Key k = 0;
      ASSERT_EQ(0, reg().OpenKeyEx(kRoot, key_, kSettingsAccess, &k));
      std::string data(4, '\0');
      // The four bytes are copied in memory order, which on Windows is the little-endian order of
      // a REG_DWORD: 42 is stored as 2a 00 00 00 and printed as 0x2a.
      std::memcpy(&data[0], &std::get<int32_t>(v.value), 4);
      EXPECT_EQ(0, reg().SetValueEx(k, v.name, static_cast<uint32_t>(v.type), data));
      reg().CloseKey(k);
    }
  }
  // Read back only after every write, so a write that disturbed an earlier value would show.
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    const auto printed = RegQuery(v.name);
    EXPECT_EQ(v.reg_type, printed.first);
    EXPECT_EQ(v.reg_data, printed.second);
  }
}

// What the registry itself holds after a save, read past the layer: REG_SZ, the text's
// characters and one terminating NUL, as every other program expects of a REG_SZ value.
TEST_F(Win32RegistryTest, SavedTextIsRegSzWithOneTerminator) {
  const struct {
    const char* name;
    std::string text;
    // Built with explicit lengths, since a plain literal would stop at the NUL. "Z:\tmp\x" is 8
    // characters and its terminator, so 9 units or 18 bytes; the empty text is still one unit.
    std::wstring stored;
  } values[] = {
      {"LastPath", "Z:\\tmp\\x", std::wstring(L"Z:\\tmp\\x\0", 9)},
      {"SubDirs", "1", std::wstring(L"1\0", 2)},
      {"Switch", "", std::wstring(1, L'\0')},
      {"ProgrammDir", "C:\\Pr\xC3\xBC" "fung\\", std::wstring(L"C:\\Pr\u00FCfung\\\0", 12)},
  };
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ToWide(key_).c_str(), 0,
                                           KEY_QUERY_VALUE, &key));
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    RegistrySettings(reg(), key_).Set(v.name, v.text);
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegQueryValueExW(key, ToWide(v.name).c_str(), nullptr, &type, nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    ASSERT_EQ(v.stored.size() * sizeof(wchar_t), size);
    // Filled with 1 instead of 0, so that the terminator compared below must have come from the
    // registry.
    std::wstring data(size / sizeof(wchar_t), L'\x1');
    ASSERT_EQ(ERROR_SUCCESS, ::RegQueryValueExW(key, ToWide(v.name).c_str(), nullptr, &type,
                                                reinterpret_cast<BYTE*>(&data[0]), &size));
    EXPECT_EQ(v.stored, data);
  }
  ::RegCloseKey(key);
}

TEST_F(Win32RegistryTest, ValuesThatRegAddWroteLoadAsTheLayerSays) {
  const struct {
    const char* name;
    const char* type;
    std::wstring data;
    // Text is expected with its stored terminator: "C:\Music" has 9 bytes, and the Omega path 16,
    // as that letter takes two. The expandable, binary and multi-string values are expected to
    // load as an empty SettingValue, not as text.
    SettingValue expected;
  } values[] = {
      {"LastPath", "REG_SZ", L"C:\\Music", std::string("C:\\Music\0", 9)},
      {"Empty", "REG_SZ", L"", std::string(1, '\0')},
      {"Omega", "REG_SZ", L"C:\\Musik\\\u03A9mega", std::string("C:\\Musik\\\xCE\xA9mega\0", 16)},
      {"Number", "REG_DWORD", L"42", int32_t{42}},
      {"Negative", "REG_DWORD", L"0xffffffff", int32_t{-1}},
      {"Expand", "REG_EXPAND_SZ", L"%SystemRoot%\\Music", SettingValue()},
      {"Binary", "REG_BINARY", L"00ff10", SettingValue()},
      {"Multi", "REG_MULTI_SZ", L"a\\0b", SettingValue()},
  };
  for (const auto& v : values) RegAdd(v.name, v.type, v.data);
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(v.expected, RegistrySettings(reg(), key_).Get(v.name));
  }
}

// Characters outside the ANSI code page in a key, a value name and a text are stored as
// themselves (not as "?"): the registry's own export shows them.
TEST_F(Win32RegistryTest, NamesOutsideTheAnsiCodePageAreStoredAsThemselves) {
  // The bytes CE A9 are a capital Omega in UTF-8. This key lies below the test's own, so the
  // fixture's clean-up removes it too.
  const std::string sub = key_ + "\\\xCE\xA9";
  const std::string name = "Pfad \xCE\xA9";
  const std::string text = "C:\\Musik\\\xCE\xA9mega";
  RegistrySettings(reg(), sub).Create();
  RegistrySettings(reg(), sub).Set(name, text);
  EXPECT_EQ(SettingValue(text + '\0'), RegistrySettings(reg(), sub).Get(name));

  ScratchDir dir;
  const std::string file = dir / "export.reg";
  std::string out;
  ASSERT_EQ(0u, RunCommand(L"reg.exe export " + RegKeyArg(sub) + L" \"" + ToWide(file) +
                        L"\" /y /reg:32",
                    &out))
      << out;
  const std::string bytes = dir.ReadFile("export.reg");
  // The export is UTF-16 in the byte order of wchar_t here, so its bytes are copied straight in.
  // The byte order mark stays as the first unit, which does not disturb the searches.
  std::wstring exported(bytes.size() / 2, L'\0');
  memcpy(&exported[0], bytes.data(), exported.size() * 2);
  EXPECT_NE(std::wstring::npos, exported.find(L"\\\u03A9]")) << ToUtf8(exported);
  // The export format doubles each backslash inside quoted text, hence four in the literal for one
  // in the path. Key paths in brackets are not doubled.
  EXPECT_NE(std::wstring::npos, exported.find(L"\"Pfad \u03A9\"=\"C:\\\\Musik\\\\\u03A9mega\""))
      << ToUtf8(exported);
}

}  // namespace

// Outside the unnamed namespace, so that it defines the function SetUp calls. Each call gives a
// store with a key path of its own; the key itself is not created here.
std::unique_ptr<TestRegistry> MakeTestRegistry() {
  return std::make_unique<Win32TestRegistry>();
}

}  // namespace tamblo
