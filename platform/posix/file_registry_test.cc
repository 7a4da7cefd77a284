// The POSIX settings store: its file format, damaged files, atomic replacement, programs
// writing at once and a store the user may not change.
#include "platform/posix/file_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "platform/registry_settings.h"
#include "tests/test_registry.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

namespace fs = std::filesystem;
constexpr Registry::Key kRoot = Registry::kLocalMachine;
constexpr char kFile[] = "tamblo/settings.txt";

// A folder that is missing or can't be opened gives an empty list, because the error code overload
// doesn't throw. The names are sorted since directory order is unspecified and callers compare the
// whole list.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsNothing(const SettingValue& v) { return std::holds_alternative<std::monostate>(v); }

// Texts are stored with their terminating NUL as a counted character, so "C:\Music" is 9
// characters here, not 8. A comparison without it would fail.
SettingValue Text(const std::string& s) { return SettingValue(s + '\0'); }

// Lets tests written against TestRegistry run on the file store. Another() builds a second
// registry object on the same file, so the two share data only through that file, as two programs
// would.
class PosixTestRegistry : public TestRegistry {
 public:
  PosixTestRegistry() : file_(dir_ / kFile), registry_(MakeFileRegistry(file_)) {}
  Registry& registry() override { return *registry_; }
  std::unique_ptr<Registry> Another() override { return MakeFileRegistry(file_); }
  const std::string& key_path() const override { return key_; }

 private:
  // Declaration order matters: members are initialised in this order, file_ is built from dir_ and
  // registry_ from file_.
  ScratchDir dir_;
  std::string file_;
  std::string key_ = kSettingsKey;
  std::unique_ptr<Registry> registry_;
};

// A child process that runs a check and reports what went wrong ("" when all was well).
struct Child {
  // Stays -1 when the pipe or the fork fails, which FinishChild reports as "no child".
  pid_t pid = -1;
  int report_fd = -1;
};

// Starts `body` in a child; when `as_user`, the child drops root first, since root may change
// any file, and reports "skip" when it cannot.
Child StartChild(const std::function<std::string()>& body, bool as_user = false) {
  // The check returns its findings as text because a gtest expectation that fails in the child
  // would be recorded only in the child's copy of the test program. The text travels through a
  // pipe to FinishChild.
  Child child;
  int fds[2];
  if (pipe(fds) != 0) return child;
  // Output still buffered at the fork would be copied into the child and could then be printed
  // twice.
  fflush(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    close(fds[0]);
    std::string report;
    // The group goes first: once the user id is no longer root, the process may not change its
    // group. Without root to begin with, the child simply runs as the current user.
    if (as_user && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      report = "skip";
    } else {
      report = body();
    }
    ssize_t ignored = write(fds[1], report.data(), report.size());
    (void)ignored;
    // Ends the child here, so it neither returns into the test runner and carries on with the
    // tests nor runs exit handlers meant for the parent.
    _exit(0);
  }
  // The parent must drop its copy of the write end, or the read loop in FinishChild would never
  // see end of file. Closing it before returning also keeps children started later from inheriting
  // it.
  close(fds[1]);
  child.report_fd = fds[0];
  return child;
}

// Reads to end of file before waiting. The other order could hang: a child whose report fills the
// pipe blocks in write until somebody reads.
std::string FinishChild(const Child& child) {
  if (child.pid <= 0) return "no child";
  std::string report;
  char buf[4096];
  ssize_t n;
  while ((n = read(child.report_fd, buf, sizeof buf)) > 0) report.append(buf, n);
  close(child.report_fd);
  int status = 0;
  waitpid(child.pid, &status, 0);
  // A finished body always leads to exit status 0, so anything else means that it crashed or left
  // early. The note makes the report non-empty even if the child wrote nothing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " child ended badly";
  return report;
}

class FileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_ / "tamblo";
    file_ = dir_ / kFile;
    // Making the registry doesn't touch the disk. Tests rely on this when they expect that the
    // folder does not exist yet.
    reg_ = MakeFileRegistry(file_);
  }

  SettingValue Load(Registry& r, const std::string& name) {
    return RegistrySettings(r, kSettingsKey).Get(name);
  }
  SettingValue Load(const std::string& name) { return Load(*reg_, name); }
  // The outcome isn't checked. When the key is missing or can't be opened for writing the text is
  // lost silently, and several tests depend on that; they look at the result with Load or in the
  // file.
  void Save(Registry& r, const std::string& name, const std::string& text) {
    RegistrySettings(r, kSettingsKey).Set(name, text);
  }
  void Save(const std::string& name, const std::string& text) { Save(*reg_, name, text); }
  // Creates the key as well as the folder, since Save stores nothing without the key.
  void MakeStore() {
    fs::create_directories(folder_);
    RegistrySettings(*reg_, kSettingsKey).Create();
  }

  ScratchDir dir_;
  std::string folder_, file_;
  std::unique_ptr<Registry> reg_;
};

TEST_F(FileRegistryTest, AnyNameAndDataSurviveInReadableLines) {
  // Data with a NUL is given with its length, because a plain literal would stop at the first one:
  // "a\r\nb\0" is 5 bytes. "no terminator" must come back as 3 bytes without gaining a NUL, and
  // "short dword" has too few bytes for a number yet must keep both its type and its bytes.
  const struct {
    std::string name;
    uint32_t type;
    std::string data;
  } values[] = {
      {"LastPath", 1, std::string("C:\\Musik\\\xCE\xA9mega") + '\0'},
      {"line\nbreak", 1, std::string("a\r\nb\0", 5)},
      {"a=b", 1, std::string("x=y\0", 4)},
      {std::string("nul\0in", 6), 1, std::string("in\0side\0", 8)},
      {"quote\"back\\", 1, std::string("\"\\\0", 3)},
      {"", 1, std::string("default\0", 8)},
      {"no terminator", 1, "abc"},
      {"latin1", 1, std::string("\xE9t\xE9\0", 4)},
      {"dword", 4, std::string("\x01\x00\x00\x80", 4)},
      {"short dword", 4, std::string("\x01\x02", 2)},
      {"expand", 2, std::string("%PATH%\0", 7)},
      {"empty binary", 3, ""},
  };
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));

  Registry::Key key = 0, other = 0;
  ASSERT_EQ(0, reg_->CreateKeyEx(kRoot, kSettingsKey, 0, kSettingsAccess, &key));
  ASSERT_EQ(0, reg_->CreateKeyEx(kRoot, "Other\\Sub", 0, kSettingsAccess, &other));
  for (const auto& v : values) EXPECT_EQ(0, reg_->SetValueEx(key, v.name, v.type, v.data));
  EXPECT_EQ(0, reg_->SetValueEx(other, "LastPath", 3, all_bytes));
  reg_->CloseKey(key);
  reg_->CloseKey(other);

  // Read back by another program.
  std::unique_ptr<Registry> reader = MakeFileRegistry(file_);
  ASSERT_EQ(0, reader->OpenKeyEx(kRoot, kSettingsKey, kSettingsAccess, &key));
  // Spelled differently from the path it was created with, so this also checks that case is
  // ignored.
  ASSERT_EQ(0, reader->OpenKeyEx(kRoot, "other\\SUB", kSettingsAccess, &other));
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    // On the way in, size is the room the caller has; on return it is the length of the data. It
    // must therefore be set afresh for each query.
    uint32_t type = 0, size = 1000;
    std::string data;
    EXPECT_EQ(0, reader->QueryValueEx(key, v.name, &type, &data, &size));
    EXPECT_EQ(v.type, type);
    EXPECT_EQ(v.data, data);
    EXPECT_EQ(v.data.size(), size);
  }
  // Exactly the length of the data, so a buffer that just fits must be accepted.
  uint32_t type = 0, size = 256;
  std::string data;
  EXPECT_EQ(0, reader->QueryValueEx(other, "LastPath", &type, &data, &size));
  EXPECT_EQ(all_bytes, data);

  // One line per key and value, between the header and "end"; texts a person can read.
  const std::string text = dir_.ReadFile(kFile);
  // Header and "end" make 2, the keys 2, the table's values 12 and the value under Other\Sub 1: 17
  // lines. A line break inside a name or text must therefore be escaped, and the parent key
  // "Other" gets no line of its own.
  EXPECT_EQ(2u + 2u + std::size(values) + 1u,
            static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  EXPECT_EQ(0, text.compare(0, 20, "# Tamblo settings 1\n"));
  // Backslashes are doubled and UTF-8 letters stay as they are. The terminating NUL is implied by
  // "sz" and not written.
  EXPECT_NE(std::string::npos, text.find("\n  \"LastPath\" sz \"C:\\\\Musik\\\\\xCE\xA9mega\"\n"));
  // The bytes 01 00 00 80 are little-endian 0x80000001, or 2147483649. Written as a signed 32-bit
  // number that is 2147483649 - 4294967296 = -2147483647.
  EXPECT_NE(std::string::npos, text.find("\n  \"dword\" dword -2147483647\n"));
  EXPECT_EQ(std::string::npos, text.find('\0'));
}

TEST_F(FileRegistryTest, TooSmallBufferReportsTheSize) {
  MakeStore();
  Save("LastPath", "C:\\Music");
  Registry::Key key = 0;
  ASSERT_EQ(0, reg_->OpenKeyEx(kRoot, kSettingsKey, kSettingsAccess, &key));
  uint32_t type = 0, size = 4;
  std::string data;
  EXPECT_EQ(Registry::kErrorMoreData, reg_->QueryValueEx(key, "LastPath", &type, &data, &size));
  // The size needed is reported, not the size passed in: 8 characters and the terminating NUL.
  EXPECT_EQ(9u, size);
  reg_->CloseKey(key);
}

TEST_F(FileRegistryTest, OnlyTheMachineRootExists) {
  for (Registry::Key root : {Registry::Key{0x80000001u}, Registry::Key{0x80000000u},
                             Registry::Key{0}, Registry::Key{12345}}) {
    SCOPED_TRACE(root);
    // Starts non-zero to show that a failed call clears the handle.
    Registry::Key key = 77;
    EXPECT_NE(0, reg_->CreateKeyEx(root, kSettingsKey, 0, kSettingsAccess, &key));
    EXPECT_EQ(0u, key);
  }
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(FileRegistryTest, MakesTheFolderAtTheFirstChangeOnly) {
  const std::string deep = dir_ / "a/b/tamblo/settings.txt";
  std::unique_ptr<Registry> reg = MakeFileRegistry(deep);
  EXPECT_TRUE(IsNothing(Load(*reg, "LastPath")));
  Save(*reg, "LastPath", "C:\\Music");
  // Neither a load nor a save without the key counts as a change, so not even the topmost missing
  // folder may appear.
  EXPECT_FALSE(dir_.Exists("a"));

  RegistrySettings(*reg, kSettingsKey).Create();
  Save(*reg, "LastPath", "C:\\Music");
  EXPECT_EQ(Text("C:\\Music"), Load(*reg, "LastPath"));
  EXPECT_TRUE(fs::is_regular_file(deep));
}

// A valid file, and the same file damaged in each way; the damaged ones hold nothing.
const char kValidFile[] =
    "# Tamblo settings 1\n"
    "key \"SOFTWARE\\\\Vorel\\\\Tamblo\"\n"
    "  \"LastPath\" sz \"C:\\\\Music\"\n"
    "  \"SubDirs\" sz \"1\"\n"
    "end\n";

// Changes the first match only and returns the text as it was when there is none. A pattern that
// no longer matches kValidFile would thus leave a valid file, and the damaged-file test would fail
// because its values load.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

struct DamagedFile {
  const char* name;
  std::string content;
};

std::vector<DamagedFile> DamagedFiles() {
  const std::string valid = kValidFile;
  // The fixed seed gives the same garbage on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string garbage;
  for (int i = 0; i < 8192; ++i) garbage.push_back(static_cast<char>(random()));
  // Drops the 4 characters of "end\n", leaving key and values whole.
  const std::string before_end = valid.substr(0, valid.size() - 4);
  // Numbers sit just past their limits: 2147483648 is one more than a signed 32-bit dword holds,
  // and 4294967296 is 2^32, one more than a 32-bit type holds. Comment lines are allowed, so the 9
  // MiB one is refused for its size. As Replace changes one match per call, the CR LF case alters
  // only the header and key lines. Keep the NUL case last, as the test using this list says.
  return {
      {"empty", ""},
      {"cut inside a text", valid.substr(0, valid.find("Music"))},
      {"cut before end", before_end},
      {"no final line end", valid.substr(0, valid.size() - 1)},
      {"binary garbage", garbage},
      {"garbage after the header", "# Tamblo settings 1\n" + garbage},
      {"header only", "# Tamblo settings 1\n"},
      {"other header", Replace(valid, "settings 1", "settings 2")},
      {"huge unterminated line",
       Replace(valid, "\"1\"", "\"" + std::string(4u << 20, 'x'))},
      {"larger than any settings file",
       Replace(valid, "end\n", "# " + std::string(9u << 20, 'x') + "\nend\n")},
      {"duplicate key", before_end + "key \"software\\\\VOREL\\\\tamblo\"\nend\n"},
      {"duplicate value name", Replace(valid, "end\n", "  \"lastPATH\" sz \"D:\\\\\"\nend\n")},
      {"bad escape", Replace(valid, "\\\\Music", "\\qMusic")},
      {"short hex escape", Replace(valid, "Music", "Mu\\x4")},
      {"unknown type word", Replace(valid, " sz \"1\"", " text \"1\"")},
      {"dword out of range", Replace(valid, " sz \"1\"", " dword 2147483648")},
      {"type out of range", Replace(valid, " sz \"1\"", " type 4294967296 \"\"")},
      {"value before any key",
       "# Tamblo settings 1\n  \"LastPath\" sz \"C:\\\\Music\"\n" + valid.substr(20)},
      {"empty key path part", Replace(valid, "Vorel\\\\", "Vorel\\\\\\\\")},
      {"text after end", valid + "junk\n"},
      {"CR LF line ends", Replace(Replace(valid, "1\n", "1\r\n"), "\"\n", "\"\r\n")},
      {"NUL in a line", Replace(valid, "key ", std::string("key\0", 4))},
  };
}

TEST_F(FileRegistryTest, ValidFileWrittenByHandLoads) {
  fs::create_directories(folder_);
  // Puts an empty line and a comment before the key line; both must be accepted.
  dir_.WriteFile(kFile, Replace(kValidFile, "key", "\n# a note\nkey"));
  EXPECT_EQ(Text("C:\\Music"), Load("LastPath"));
  EXPECT_EQ(Text("1"), Load("SubDirs"));
  // Works without Create because the file already holds the key. The save rewrites the file, and
  // the other value must survive that.
  Save("SubDirs", "0");
  EXPECT_EQ(Text("0"), Load("SubDirs"));
  EXPECT_EQ(Text("C:\\Music"), Load("LastPath"));
  EXPECT_FALSE(fs::exists(file_ + ".damaged"));
}

TEST_F(FileRegistryTest, DamagedFileLoadsAsMissingAndIsKeptAside) {
  fs::create_directories(folder_);
  for (const DamagedFile& d : DamagedFiles()) {
    SCOPED_TRACE(d.name);
    // Otherwise the next damaged file would be kept under a numbered name and the check below
    // would read the previous one.
    fs::remove(file_ + ".damaged");
    dir_.WriteFile(kFile, d.content);

    EXPECT_TRUE(IsNothing(Load("LastPath")));
    EXPECT_TRUE(IsNothing(Load("SubDirs")));
    Registry::Key key = 0;
    EXPECT_NE(0, reg_->OpenKeyEx(kRoot, kSettingsKey, kSettingsAccess, &key));
    EXPECT_EQ(0u, key);
    Save("Autorun", "1");  // no key, so nothing is stored
    // Compared inside EXPECT_TRUE so that a failure doesn't print contents of several megabytes.
    EXPECT_TRUE(dir_.ReadFile(kFile) == d.content) << "changed without a key";

    // Start-up creates the key and saves: the value is stored in a fresh file, and what the
    // damaged file held is kept aside, not read back.
    RegistrySettings(*reg_, kSettingsKey).Create();
    Save("Autorun", "1");
    EXPECT_EQ(Text("1"), Load(*MakeFileRegistry(file_), "Autorun"));
    // Holds even for "cut before end", where the LastPath line is intact: a damaged file is
    // dropped as a whole, not rescued line by line.
    EXPECT_TRUE(IsNothing(Load("LastPath")));
    EXPECT_TRUE(dir_.ReadFile(std::string(kFile) + ".damaged") == d.content) << "damaged file not kept";
  }
  // The last damaged file was "NUL in a line"; no temporary file is left behind.
  EXPECT_EQ((std::vector<std::string>{"settings.txt", "settings.txt.damaged",
                                      "settings.txt.lock"}),
            Names(folder_));
}

TEST_F(FileRegistryTest, EarlierDamagedFileIsNotReplaced) {
  fs::create_directories(folder_);
  dir_.WriteFile(std::string(kFile) + ".damaged", "first");
  dir_.WriteFile(kFile, "second");
  MakeStore();
  EXPECT_EQ("first", dir_.ReadFile(std::string(kFile) + ".damaged"));
  // Numbering starts at 2, the plain ".damaged" counting as the first.
  EXPECT_EQ("second", dir_.ReadFile(std::string(kFile) + ".damaged.2"));
  Save("Autorun", "1");
  EXPECT_EQ(Text("1"), Load("Autorun"));
}

// A folder where the file should be, or a file the user may change but not read: nothing
// loads, and the file is left as it is (it cannot be kept aside, so it is not replaced).
TEST_F(FileRegistryTest, UnreadableFileIsLeftAlone) {
  // Makes a folder at the path of the settings file itself.
  fs::create_directories(file_);
  dir_.WriteFile(std::string(kFile) + "/keep", "x");
  RegistrySettings(*reg_, kSettingsKey).Create();
  Save("LastPath", "C:\\Music");
  EXPECT_TRUE(IsNothing(Load("LastPath")));
  EXPECT_EQ("x", dir_.ReadFile(std::string(kFile) + "/keep"));
  EXPECT_EQ((std::vector<std::string>{"settings.txt", "settings.txt.lock"}), Names(folder_));

  fs::remove_all(file_);
  fs::remove(file_ + ".lock");  // root's, which the user could not open
  dir_.WriteFile(kFile, kValidFile);
  // Open to everyone, so that only the mode of the file stands in the child's way.
  ASSERT_EQ(0, chmod(folder_.c_str(), 0777));
  ASSERT_EQ(0, chmod(file_.c_str(), 0222));
  if (geteuid() == 0) {
    // Gives the file to the user the child becomes. Without root the child already runs as the
    // file's owner.
    ASSERT_EQ(0, chown(file_.c_str(), 65534, 65534));
  }
  const std::string report = FinishChild(StartChild([&]() -> std::string {
    std::unique_ptr<Registry> reg = MakeFileRegistry(file_);
    RegistrySettings(*reg, kSettingsKey).Create();
    Save(*reg, "Autorun", "1");
    return IsNothing(Load(*reg, "LastPath")) ? "" : "unreadable file loaded";
  }, true));
  if (report == "skip") GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ("", report);
  // Without root the parent couldn't read the file either, so reading is allowed again before the
  // comparison.
  chmod(file_.c_str(), 0644);
  EXPECT_EQ(kValidFile, dir_.ReadFile(kFile));
  EXPECT_FALSE(fs::exists(file_ + ".damaged"));
}

TEST_F(FileRegistryTest, LinkedFileStaysLinked) {
  fs::create_directories(folder_);
  dir_.WriteFile("real-settings.txt", kValidFile);
  const std::string real = dir_ / "real-settings.txt";
  fs::create_symlink(real, file_);
  Save("SubDirs", "0");
  // Renaming a new file onto the link's own path would turn it into a plain file and leave the
  // target with the old value.
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(Text("0"), Load(*MakeFileRegistry(real), "SubDirs"));
}

// Writers replace the file whole: a reader never meets a part of it, and two writers both
// keep their values.
TEST_F(FileRegistryTest, ProgramsWritingAtOnceLoseNothing) {
  MakeStore();
  Save("LastPath", "C:\\Music");
  constexpr int kRounds = 200;
  // Each save reads the file, changes one value and replaces the whole. Unless the lock covers all
  // of that, one writer could put back an older copy and drop what the other had just stored. Only
  // one child writes each name, so it must always read back its own last text.
  const auto writer = [&](const std::string& name) {
    // The name is copied because the parameter is a reference that may be gone by the time the
    // body runs.
    return [&, name]() -> std::string {
      std::unique_ptr<Registry> reg = MakeFileRegistry(file_);
      for (int i = 0; i < kRounds; ++i) {
        const std::string text = name + std::to_string(i);
        Save(*reg, name, text);
        if (Load(*reg, name) != Text(text)) return name + " lost at " + std::to_string(i);
      }
      return std::string();
    };
  };
  // LastPath never changes during the test, and a partly written file would read as holding no
  // keys, so a single missing value shows that the reader met one.
  const auto reader = [&]() -> std::string {
    std::unique_ptr<Registry> reg = MakeFileRegistry(file_);
    for (int i = 0; i < 4 * kRounds; ++i) {
      if (Load(*reg, "LastPath") != Text("C:\\Music")) return "reader saw no value";
    }
    return std::string();
  };
  std::vector<Child> children;
  const std::vector<std::function<std::string()>> bodies = {writer("A"), writer("B"), reader};
  // All the children are started before the first is waited for; otherwise they would run one
  // after another and never compete.
  for (const auto& body : bodies) children.push_back(StartChild(body));
  for (const Child& child : children) EXPECT_EQ("", FinishChild(child));
  std::unique_ptr<Registry> after = MakeFileRegistry(file_);
  EXPECT_EQ(Text("A" + std::to_string(kRounds - 1)), Load(*after, "A"));
  EXPECT_EQ(Text("B" + std::to_string(kRounds - 1)), Load(*after, "B"));
  EXPECT_EQ(Text("C:\\Music"), Load(*after, "LastPath"));
  EXPECT_EQ((std::vector<std::string>{"settings.txt", "settings.txt.lock"}), Names(folder_));
}

// A store the user may not change: a read-only file, or a read-only folder. Opening with the
// layer's mask fails, so saves are lost and loads yield nothing, while the values are there
// for a reader that asks for reading only.
TEST_F(FileRegistryTest, ReadOnlyStoreBehavesAsRestrictedAccount) {
  MakeStore();
  Save("LastPath", "C:\\Music");
  // In each case only one of the two modes forbids writing, so a check of just the file or just
  // the folder would fail one of them.
  const struct {
    const char* name;
    mode_t folder_mode, file_mode;
  } cases[] = {
      {"read-only file", 0777, 0444},
      {"read-only folder", 0555, 0666},
  };
  // Lets the other user pass through the scratch folder to reach the store.
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, chmod(folder_.c_str(), c.folder_mode));
    ASSERT_EQ(0, chmod(file_.c_str(), c.file_mode));
    fs::remove(file_ + ".lock");  // root's, which would stop the user's writes by itself
    const std::string before = dir_.ReadFile(kFile);
    // Taken after the lock file is removed, so the comparison at the end also shows that refused
    // changes leave no lock or temporary file behind.
    const std::vector<std::string> names = Names(folder_);

    const std::string report = FinishChild(StartChild([&]() -> std::string {
      // Collects the problems, so one run shows all of them. Only a failed open for reading stops
      // early, since the later steps need its handle.
      std::string r;
      std::unique_ptr<Registry> reg = MakeFileRegistry(file_);
      Registry::Key key = 99;
      if (reg->OpenKeyEx(kRoot, kSettingsKey, kSettingsAccess, &key) == 0 || key != 0) {
        r += " opened with 0x3F;";
      }
      if (!IsNothing(Load(*reg, "LastPath"))) r += " load yielded a value;";
      Save(*reg, "LastPath", "D:\\Other");
      RegistrySettings(*reg, std::string(kSettingsKey) + "\\New").Create();
      const uint32_t kKeyRead = 0x20019;
      if (reg->OpenKeyEx(kRoot, kSettingsKey, kKeyRead, &key) != 0) return r + " not readable";
      uint32_t type = 0, size = 100;
      std::string data;
      reg->QueryValueEx(key, "LastPath", &type, &data, &size);
      if (data != std::string("C:\\Music\0", 9)) r += " value changed;";
      // The rights asked for at opening bind the handle: a write through it must fail on that
      // ground too.
      if (reg->SetValueEx(key, "LastPath", 1, std::string("E:\0", 3)) == 0) {
        r += " set through a read handle;";
      }
      reg->CloseKey(key);
      if (reg->OpenKeyEx(kRoot, std::string(kSettingsKey) + "\\New", kKeyRead, &key) == 0) {
        r += " key created;";
      }
      return r;
    }, true));
    if (report == "skip") GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ("", report);
    EXPECT_EQ(before, dir_.ReadFile(kFile));
    EXPECT_EQ(names, Names(folder_));
  }
}

TEST(DefaultSettingsFileTest, FollowsXdgConfigHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copied because setenv and unsetenv may invalidate the pointers from getenv. Afterwards the
  // pointers are only tested for null.
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  const struct {
    const char* xdg;  // nullptr: not set
    const char* home;
    const char* expected;
  } cases[] = {
      {"/x/conf", "/home/u", "/x/conf/tamblo/settings.txt"},
      {nullptr, "/home/u", "/home/u/.config/tamblo/settings.txt"},
      {"", "/home/u", "/home/u/.config/tamblo/settings.txt"},
      {"relative/conf", "/home/u", "/home/u/.config/tamblo/settings.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    if (c.xdg) {
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    setenv("HOME", c.home, 1);
    EXPECT_EQ(c.expected, DefaultSettingsFile());
  }
  // A variable that was not set before is removed again instead of being left set to an empty
  // text, so later tests see the environment unchanged.
  if (old_xdg) {
    setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  if (old_home) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace

// Stands outside the unnamed namespace so that other source files can link to it. Each call gives
// a store in a scratch folder of its own.
std::unique_ptr<TestRegistry> MakeTestRegistry() {
  return std::make_unique<PosixTestRegistry>();
}

}  // namespace tamblo
