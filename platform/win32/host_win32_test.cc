// What only the Win32 host has to get right: UTF-16 conversions, long paths, the error codes,
// hidden and read-only files, files held open by others, links seen through, the console.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/win32/errors.h"
#include "platform/win32/utf.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

template <typename F>
int ErrorOf(F f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

TEST(Win32Utf, ConvertsBothWaysOutsideTheAnsiCodePage) {
  struct Case {
    const char* utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"plain.txt", L"plain.txt"},
      {"\xCE\xA9mega", L"\x03A9mega"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", L"\x65E5\x672C"},
      {"\xF0\x9D\x84\x9E", L"\xD834\xDD1E"},  // U+1D11E, a surrogate pair
      {"caf\xC3\xA9 \xE2\x82\xAC", L"caf\x00E9 \x20AC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToWide(c.utf8), c.wide);
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(ToUtf8(c.wide.c_str()), c.utf8);
  }
  EXPECT_EQ(ToUtf8(std::wstring(L"a\xD834z")), "a\xEF\xBF\xBDz");  // a lone surrogate
  EXPECT_EQ(ToWide("a\xFFz"), L"a\xFFFDz");
  EXPECT_EQ(ToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(Win32Utf, FullPathsGetThePrefixWithTheirSeparatorsCleanedUp) {
  const std::wstring seg(62, L'x');  // four of them and a drive make a path of 248 or more
  const std::wstring deep = seg + L"\\" + seg + L"\\" + seg + L"\\" + seg;
  struct Case {
    const char* name;
    std::wstring in, out;
  } cases[] = {
      {"short path", L"C:\\\\Index.html", L"\\\\?\\C:\\Index.html"},
      {"short with dots", L"C:\\a\\..\\b", L"\\\\?\\C:\\b"},
      {"names Win32 would change", L"C:\\R.E.M.\\Track 01.", L"\\\\?\\C:\\R.E.M.\\Track 01."},
      {"device names", L"C:\\M\\aux.mp3", L"\\\\?\\C:\\M\\aux.mp3"},
      {"root", L"C:\\", L"\\\\?\\C:\\"},
      {"long path", L"C:\\" + std::wstring(245, L'y'), L"\\\\?\\C:\\" + std::wstring(245, L'y')},
      {"doubled after the drive", L"C:\\\\" + deep, L"\\\\?\\C:\\" + deep},
      {"doubled inside", L"D:\\" + seg + L"\\\\" + seg + L"\\" + seg + L"\\" + seg,
       L"\\\\?\\D:\\" + deep},
      {"dot and dot-dot", L"C:\\" + seg + L"\\.\\" + seg + L"\\gone\\..\\" + seg + L"\\" + seg,
       L"\\\\?\\C:\\" + deep},
      {"dot-dot never above the root", L"C:\\..\\..\\" + deep, L"\\\\?\\C:\\" + deep},
      {"forward slashes", L"C:/" + seg + L"/" + seg + L"/" + seg + L"/" + seg,
       L"\\\\?\\C:\\" + deep},
      {"final separator kept", L"C:\\" + deep + L"\\", L"\\\\?\\C:\\" + deep + L"\\"},
      {"pattern", L"C:\\" + deep + L"\\*", L"\\\\?\\C:\\" + deep + L"\\*"},
      {"network share", L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
      {"short share", L"\\\\nas\\Musik\\con.txt", L"\\\\?\\UNC\\nas\\Musik\\con.txt"},
      {"device path as given", L"\\\\.\\COM1", L"\\\\.\\COM1"},
      {"prefixed already", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
      {"relative as given", deep, deep},
      {"drive-relative as given", L"C:Musik", L"C:Musik"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ApiPathWide(c.in), c.out);
  }
  EXPECT_EQ(ApiPath("C:\\\\" + ToUtf8(deep)), L"\\\\?\\C:\\" + deep);
  EXPECT_EQ(PlainPathWide(L"\\\\?\\UNC\\nas\\M"), L"\\\\nas\\M");
  EXPECT_EQ(PlainPathWide(L"\\\\?\\C:\\M"), L"C:\\M");
  EXPECT_EQ(PlainPathWide(L"C:\\M"), L"C:\\M");
}

TEST(Win32Errors, WindowsCodesGiveTheSystemsNumbers) {
  struct Case {
    DWORD code;
    int number;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 53},     {ERROR_PATH_NOT_FOUND, 76},
      {ERROR_BAD_NETPATH, 76},        {ERROR_ACCESS_DENIED, 70},
      {ERROR_SHARING_VIOLATION, 70},  {ERROR_LOCK_VIOLATION, 70},
      {ERROR_WRITE_PROTECT, 70},      {ERROR_DISK_FULL, 61},
      {ERROR_HANDLE_DISK_FULL, 61},   {ERROR_NOT_READY, 71},
      {ERROR_INVALID_NAME, 52},       {ERROR_TOO_MANY_OPEN_FILES, 67},
      {ERROR_FILE_EXISTS, 58},        {ERROR_ALREADY_EXISTS, 58},
      {ERROR_NOT_ENOUGH_MEMORY, 7},   {ERROR_CRC, 57},
      {ERROR_INVALID_DRIVE, 68},      {ERROR_FILENAME_EXCED_RANGE, 75},
      {ERROR_INVALID_PARAMETER, 75},  {ERROR_DIR_NOT_EMPTY, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ErrorNumberForWin32(c.code), c.number);
  }
  try {
    ThrowWin32(ERROR_PATH_NOT_FOUND);
    ADD_FAILURE() << "nothing thrown";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), 76);
    EXPECT_EQ(e.description(), ErrorDescription(76));
  }
}

class Win32HostTest : public ::testing::Test {
 protected:
  Win32HostTest() : host_(MakeSystemHost()) {}

  void SetAttributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(::SetFileAttributesW(ToWide(path).c_str(), attributes)) << path;
  }

  std::unique_ptr<Host> host_;
  ScratchDir dir_;
};

TEST_F(Win32HostTest, HiddenAndSystemEntriesAreListedWithTheirAttributes) {
  dir_.WriteFile("shown.txt", "x");
  dir_.WriteFile("hidden.txt", "x");
  dir_.WriteFile("system.txt", "x");
  dir_.WriteFile("readonly.txt", "x");
  dir_.MakeDir("hidden dir");
  SetAttributes(dir_ / "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(dir_ / "system.txt", FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(dir_ / "readonly.txt", FILE_ATTRIBUTE_READONLY);
  SetAttributes(dir_ / "hidden dir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

  DirListing listing;
  ASSERT_TRUE(host_->ListDirectory(dir_.path(), listing));
  std::map<std::string, DirEntry> by_name;
  for (const DirEntry& e : listing.entries) by_name[e.name] = e;
  ASSERT_EQ(by_name.size(), 5u);
  EXPECT_TRUE(by_name["shown.txt"].is_plain_file());
  EXPECT_TRUE(by_name["readonly.txt"].is_plain_file());
  EXPECT_FALSE(by_name["hidden.txt"].is_plain_file());
  EXPECT_FALSE(by_name["system.txt"].is_plain_file());
  EXPECT_TRUE(by_name["hidden dir"].is_directory());
  EXPECT_EQ(by_name["hidden dir"].attributes & kAttrHidden, kAttrHidden);

  EXPECT_EQ(host_->Attributes(dir_ / "hidden.txt") & (kAttrHidden | kAttrDirectory), kAttrHidden);
  EXPECT_EQ(host_->Attributes(dir_ / "system.txt") & kAttrSystem, kAttrSystem);
  EXPECT_EQ(host_->Attributes(dir_ / "hidden dir") & (kAttrHidden | kAttrDirectory),
            kAttrHidden | kAttrDirectory);
}

TEST_F(Win32HostTest, HiddenOrSystemFilesAreStartedFromEmptyAndReplaced) {
  dir_.WriteFile("Index.html", "an older hidden page that is long");
  dir_.WriteFile("Autorun.inf", "an older system file that is long");
  dir_.WriteFile("shelexec.exe", "an older hidden launcher");
  dir_.WriteFile("new.exe", "MZ");
  SetAttributes(dir_ / "Index.html", FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(dir_ / "Autorun.inf", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(dir_ / "shelexec.exe", FILE_ATTRIBUTE_HIDDEN);

  CreateThrough(*host_, dir_ / "Index.html", "<html>");
  EXPECT_EQ(dir_.ReadFile("Index.html"), "<html>");
  CreateThrough(*host_, dir_ / "Autorun.inf", "[autorun]");
  EXPECT_EQ(dir_.ReadFile("Autorun.inf"), "[autorun]");
  host_->Copy(dir_ / "new.exe", dir_ / "shelexec.exe");
  EXPECT_EQ(dir_.ReadFile("shelexec.exe"), "MZ");
}

TEST_F(Win32HostTest, ReadOnlyFilesAreNotOverwritten) {
  dir_.WriteFile("locked.html", "keep");
  dir_.WriteFile("from.gif", "GIF");
  SetAttributes(dir_ / "locked.html", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ErrorOf([&] { host_->Create(dir_ / "locked.html"); }), kErrPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { host_->Copy(dir_ / "from.gif", dir_ / "locked.html"); }),
            kErrPermissionDenied);
  EXPECT_EQ(dir_.ReadFile("locked.html"), "keep");
  // Still readable, as a tag is read from a read-only file.
  auto in = host_->OpenRead(dir_ / "locked.html");
  char buf[4];
  ASSERT_TRUE(in->ReadAt(0, 4, buf));
  EXPECT_EQ(std::string(buf, 4), "keep");
}

TEST_F(Win32HostTest, FileHeldOpenWithoutSharingGives70) {
  dir_.WriteFile("busy.html", "in use");
  HANDLE other = ::CreateFileW(ToWide(dir_ / "busy.html").c_str(), GENERIC_READ | GENERIC_WRITE,
                               0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ErrorOf([&] { host_->Create(dir_ / "busy.html"); }), kErrPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { host_->OpenRead(dir_ / "busy.html"); }), kErrPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { host_->Delete(dir_ / "busy.html"); }), kErrPermissionDenied);
  ::CloseHandle(other);

  // Our own reading handle shares, so a page can be written while a tag is being read.
  auto in = host_->OpenRead(dir_ / "busy.html");
  HANDLE writer = ::CreateFileW(ToWide(dir_ / "busy.html").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
}

// A page that another program holds open and shares with no one cannot be told from another
// program's page by its bytes, nor written: the command line says that it is in use.
TEST_F(Win32HostTest, PageHeldOpenWithoutSharingIsInUse) {
  ScopedEnvironment lc_all("LC_ALL", "C");
  ScopedEnvironment config("XDG_CONFIG_HOME", dir_ / "config");
  dir_.MakeDir("M/Sub");
  dir_.WriteFile("M/Sub/Index.html", OlderPage());
  dir_.WriteFile("M/Sub/a.txt", "a");
  HANDLE other = ::CreateFileW(ToWide(dir_ / "M/Sub/Index.html").c_str(),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const std::string page = dir_ / "M/Sub/Index.html";
  struct Case {
    const char* lang;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"C", {"-r", "-k", dir_ / "M"}, "tamblo: " + page + ": file in use (error 70)\ntamblo: 1 error\n"},
      {"de_DE.UTF-8", {"-r", dir_ / "M"}, "tamblo: " + page + ": Datei wird verwendet (Laufzeitfehler 70)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    ScopedEnvironment lang("LC_ALL", c.lang);
    const CommandOutcome o = RunCaptured(c.args, *host_);
    EXPECT_EQ(1, o.status);
    EXPECT_EQ(c.err, o.err);
  }
  ::CloseHandle(other);
  EXPECT_EQ(dir_.ReadFile("M/Sub/Index.html"), OlderPage());
  EXPECT_TRUE(dir_.Exists("M/Index.html"));
}

// Names that Win32 rewrites in a plain path: a final dot or blank is dropped, a device name
// with any extension names the device.
TEST_F(Win32HostTest, NamesWin32WouldChangeAreFilesLikeAnyOther) {
  const std::string names[] = {"Track 01.", "notes.txt ", "aux.mp3", "con.txt", "nul.mp3",
                               "com1.mp3", "prn", "lpt1.mid"};
  const std::string folder = dir_ / "R.E.M.";
  host_->MakeDirectory(folder);
  ASSERT_TRUE(host_->DirectoryExists(folder));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string file = folder + "\\" + name;
    CreateThrough(*host_, file, "0123456789");
    EXPECT_EQ(host_->Facts(file).size, 10u);
    EXPECT_EQ(host_->Attributes(file) & kAttrDirectory, 0u);
    auto in = host_->OpenRead(file);
    char buf[3];
    ASSERT_TRUE(in->ReadAt(7, 3, buf));
    EXPECT_EQ(std::string(buf, 3), "789");
    in.reset();
    host_->Copy(file, file + ".copy");
    EXPECT_EQ(host_->Facts(file + ".copy").size, 10u);
    host_->Delete(file + ".copy");
    EXPECT_EQ(host_->AbsolutePath(file), file);
  }
  DirListing listing;
  ASSERT_TRUE(host_->ListDirectory(folder, listing));
  std::vector<std::string> listed;
  for (const DirEntry& e : listing.entries) listed.push_back(e.name);
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> want(std::begin(names), std::end(names));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed, want);
  EXPECT_EQ(host_->AbsolutePath(folder), folder);
  EXPECT_EQ(host_->AbsolutePath(folder + "\\..\\R.E.M.\\"), folder);
  // Wine gives the folder's real path without its final dot; Windows with it.
  EXPECT_FALSE(host_->RealPath(folder).empty());
  // Relative to the current directory, and on the drive of the current directory.
  const std::string here = host_->CurrentDirectory();
  ASSERT_TRUE(::SetCurrentDirectoryW(ToWide(dir_.path()).c_str()));
  EXPECT_EQ(host_->AbsolutePath("R.E.M."), folder);
  EXPECT_EQ(host_->AbsolutePath(dir_.path().substr(0, 2) + "R.E.M.\\aux.mp3"),
            folder + "\\aux.mp3");
  EXPECT_EQ(host_->AbsolutePath(dir_.path().substr(2) + "\\R.E.M."), folder);
  ::SetCurrentDirectoryW(ToWide(here).c_str());
  for (const std::string& name : names) host_->Delete(folder + "\\" + name);
  EXPECT_TRUE(host_->ListDirectory(folder, listing));
  EXPECT_TRUE(listing.entries.empty());
  EXPECT_TRUE(::RemoveDirectoryW(ApiPath(folder).c_str()));
}

TEST_F(Win32HostTest, PathsLongerThan260CharactersWork) {
  // Made through the host itself, one folder at a time, as a run would meet them.
  std::string deep = dir_.path();
  for (int i = 0; deep.size() < 300; ++i) {
    deep += "\\folder " + std::to_string(i) + " with a long name and \xCE\xA9";
    host_->MakeDirectory(deep);
    ASSERT_TRUE(host_->DirectoryExists(deep)) << deep.size();
  }
  const std::string file = deep + "\\song.mp3";
  ASSERT_GT(file.size(), 300u);
  CreateThrough(*host_, file, "0123456789");
  EXPECT_EQ(host_->Facts(file).size, 10u);
  EXPECT_EQ(host_->Attributes(file) & kAttrDirectory, 0u);
  {
    auto in = host_->OpenRead(file);
    char buf[3];
    ASSERT_TRUE(in->ReadAt(7, 3, buf));
    EXPECT_EQ(std::string(buf, 3), "789");
  }
  // The joined forms a run makes: a doubled separator, a final separator, dots.
  const std::string doubled = deep + "\\\\song.mp3";
  EXPECT_EQ(host_->Facts(doubled).size, 10u);
  DirListing listing;
  ASSERT_TRUE(host_->ListDirectory(deep + "\\", listing));
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "song.mp3");
  EXPECT_TRUE(listing.identity.valid);
  EXPECT_EQ(host_->AbsolutePath(deep + "\\.\\x\\.."), deep);

  host_->Copy(file, deep + "\\copy.mp3");
  EXPECT_EQ(host_->Facts(deep + "\\copy.mp3").size, 10u);
  host_->Delete(deep + "\\copy.mp3");
  host_->Delete(doubled);
  EXPECT_EQ(host_->Attributes(file), kInvalidAttributes);
  EXPECT_EQ(ErrorOf([&] { host_->Facts(file); }), kErrFileNotFound);
}

// A folder that holds a link back to itself: by a link made here, or, where the system makes
// none (Wine), by the one the build prepares on the Unix side, which Wine follows as Windows
// follows a junction.
std::string LinkLoop(const ScratchDir& dir) {
  dir.MakeDir("loop/a");
  const std::wstring link = ToWide(dir / "loop/a/back");
  if (::CreateSymbolicLinkW(link.c_str(), ToWide(dir / "loop/a").c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* without elevation */) &&
      ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return dir / "loop";
  }
  std::string prepared = "Z:" TAMBLO_BINARY_DIR "/link-loop";
  for (char& c : prepared) {
    if (c == '/') c = '\\';
  }
  const DWORD a = ::GetFileAttributesW(ToWide(prepared + "\\a\\back").c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? prepared : "";
}

TEST_F(Win32HostTest, LinkLoopIsSeenThroughTheIdentity) {
  const std::string loop = LinkLoop(dir_);
  if (loop.empty()) GTEST_SKIP() << "no directory link can be made or found here";

  DirListing a, back, top;
  ASSERT_TRUE(host_->ListDirectory(loop + "\\a", a));
  ASSERT_TRUE(host_->ListDirectory(loop + "\\a\\back\\back", back));
  ASSERT_TRUE(host_->ListDirectory(loop, top));
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_TRUE(a.entries[0].is_directory());
  EXPECT_TRUE(a.identity == back.identity);
  EXPECT_FALSE(a.identity == top.identity);
}

// Runs a Unix program under Wine and waits for it (at most 30 s); false when it cannot start.
bool RunUnix(const wchar_t* program, const std::string& command_line) {
  std::wstring line = ToWide(command_line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
    return false;
  }
  ::WaitForSingleObject(pi.hProcess, 30000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

// A Unix path as Wine's drive Z: shows it.
std::string DosPath(const std::string& unix_path) {
  std::string dos = "Z:" + unix_path;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

// Renames on the Unix side, where a link is renamed as itself (Wine's own rename moves the
// folder it leads to). True when `from` is gone: Wine gives no Unix program's exit code, and
// its handle may be signalled before the program has ended.
bool UnixRename(const std::string& from, const std::string& to) {
  if (!RunUnix(L"Z:\\bin\\mv", "mv -T " + from + " " + to)) return false;
  const std::string dos = DosPath(from);
  for (int i = 0; i < 1000; ++i) {
    if (::GetFileAttributesW(ToWide(dos).c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(10);
  }
  return false;
}

// A folder of the walk swapped between its listing and the writing of its page, for a link
// to a folder outside (made on the Unix side: Wine makes none) or for another folder, is
// neither listed nor written into, and nothing appears behind it.
TEST_F(Win32HostTest, FolderSwappedDuringTheRunIsNeitherListedNorWritten) {
  std::string swap = "Z:" TAMBLO_BINARY_DIR "/swap";
  for (char& c : swap) {
    if (c == '/') c = '\\';
  }
  const std::wstring link = ToWide(swap + "\\link"), outside = ToWide(swap + "\\outside");
  if (::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no link to swap in";
  }
  const std::string leaf = "tree-" + std::to_string(::GetCurrentProcessId());
  const std::string tree = swap + "\\" + leaf;
  const std::string unix_link = TAMBLO_BINARY_DIR "/swap/link";
  const std::string unix_sub = TAMBLO_BINARY_DIR "/swap/" + leaf + "/sub";
  const std::string sub = tree + "\\sub";
  auto outside_entries = [&] {
    DirListing l;
    EXPECT_TRUE(host_->ListDirectory(ToUtf8(outside), l));
    return l.entries.size();
  };
  auto write_page = [&](const std::string& folder) {
    return ErrorOf([&] {
      auto out = host_->Create(folder + "\\Index.html");
      out->Write("<html>");
      out->Close();
    });
  };
  for (const bool to_link : {true, false}) {
    SCOPED_TRACE(to_link ? "link" : "other folder");
    ASSERT_TRUE(::CreateDirectoryW(ToWide(tree).c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(ToWide(sub).c_str(), nullptr));
    host_->Anchor(tree);
    DirListing top, listed;
    ASSERT_TRUE(host_->ListDirectory(tree, top));
    ASSERT_TRUE(host_->ListDirectory(sub + "\\", listed));
    EXPECT_EQ(write_page(sub), 0);  // unswapped, the folder is written as always

    // Made before the swap, put in place after it.
    auto early = host_->Create(sub + "\\Early.html");
    early->Write("<html>");
    ASSERT_TRUE(::MoveFileW(ToWide(sub).c_str(), ToWide(tree + "\\away").c_str()));
    if (to_link) {
      ASSERT_TRUE(UnixRename(unix_link, unix_sub));
      const DWORD a = ::GetFileAttributesW(ToWide(sub).c_str());
      EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY));
    } else {
      ASSERT_TRUE(::CreateDirectoryW(ToWide(sub).c_str(), nullptr));
    }
    EXPECT_EQ(ErrorOf([&] { early->Close(); }), kErrPathNotFound);
    DirListing again;
    EXPECT_FALSE(host_->ListDirectory(sub, again));
    EXPECT_EQ(write_page(sub), kErrPathNotFound);
    EXPECT_EQ(ErrorOf([&] { host_->MakeDirectory(sub + "\\Autorun"); }), kErrPathNotFound);
    EXPECT_EQ(outside_entries(), 0u);

    host_->Anchor("");
    if (to_link) {
      ASSERT_TRUE(UnixRename(unix_sub, unix_link));
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(tree), ec);
  }
}

// Makes a folder on the Unix side, where names differ in case (Wine makes none beside one
// that differs only so). True when it is there.
bool UnixMakeDirectory(const std::string& path) {
  if (!RunUnix(L"Z:\\bin\\mkdir", "mkdir " + path)) return false;
  // Found only in its own case: Wine finds "Disc" when asked for "disc".
  const std::string dos = DosPath(path);
  const size_t sep = dos.find_last_of('\\');
  const std::wstring pattern = ToWide(dos.substr(0, sep) + "\\*");
  const std::wstring name = ToWide(dos.substr(sep + 1));
  for (int i = 0; i < 1000; ++i) {
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &fd);
    bool found = false;
    if (find != INVALID_HANDLE_VALUE) {
      do {
        found = found || name == fd.cFileName;
      } while (::FindNextFileW(find, &fd));
      ::FindClose(find);
    }
    if (found) return true;
    ::Sleep(10);
  }
  return false;
}

// Two folders whose names differ only in case, as a Unix folder under Wine may hold: each is
// listed and written as itself.
TEST_F(Win32HostTest, FoldersNamedAlikeButForCaseAreEachTheirOwn) {
  std::string tree = "Z:" TAMBLO_BINARY_DIR "/case-" + std::to_string(::GetCurrentProcessId());
  for (char& c : tree) {
    if (c == '/') c = '\\';
  }
  ASSERT_TRUE(::CreateDirectoryW(ToWide(tree).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(ToWide(tree + "\\Disc").c_str(), nullptr));
  const std::string unix_lower =
      TAMBLO_BINARY_DIR "/case-" + std::to_string(::GetCurrentProcessId()) + "/disc";
  if (!UnixMakeDirectory(unix_lower)) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(tree), ec);
    GTEST_SKIP() << "no folder that differs only in case can be made here";
  }
  host_->Anchor(tree);
  DirListing top;
  ASSERT_TRUE(host_->ListDirectory(tree, top));
  EXPECT_EQ(top.entries.size(), 2u);
  for (const std::string name : {"Disc", "disc"}) {
    SCOPED_TRACE(name);
    DirListing l;
    EXPECT_TRUE(host_->ListDirectory(tree + "\\" + name, l));
    CreateThrough(*host_, tree + "\\" + name + "\\Index.html", name);
  }
  host_->Anchor("");
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::u8path("Z:" TAMBLO_BINARY_DIR) /
                                       ("case-" + std::to_string(::GetCurrentProcessId())) /
                                       "disc" / "Index.html", ec),
            4u);
  std::string upper = tree + "\\Disc\\Index.html";
  HANDLE h = ::CreateFileW(ToWide(upper).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  char buf[8] = {0};
  DWORD got = 0;
  if (h != INVALID_HANDLE_VALUE) {
    ::ReadFile(h, buf, sizeof buf, &got, nullptr);
    ::CloseHandle(h);
  }
  EXPECT_EQ(std::string(buf, got), "Disc");
  std::filesystem::remove_all(std::filesystem::u8path(tree), ec);
}

// The real host, with a moment of the run at which the tree is changed: once `dir` has been
// listed, `change` runs, as another program would change it then.
class ChangingHost : public Host {
 public:
  ChangingHost(Host& real, std::string dir, std::function<void()> change)
      : real_(real), dir_(std::move(dir)), change_(std::move(change)) {}
  PathStyle style() const override { return real_.style(); }
  void Anchor(const std::string& root) override { real_.Anchor(root); }
  bool ListDirectory(const std::string& dir, DirListing& out) override {
    const bool listed = real_.ListDirectory(dir, out);
    std::string d = dir;
    while (!d.empty() && d.back() == '\\') d.pop_back();
    if (d == dir_ && change_) {
      change_();
      change_ = nullptr;
    }
    return listed;
  }
  uint32_t Attributes(const std::string& p) override { return real_.Attributes(p); }
  FileFacts Facts(const std::string& p) override { return real_.Facts(p); }
  std::unique_ptr<InputFile> OpenRead(const std::string& p) override { return real_.OpenRead(p); }
  std::unique_ptr<OutputFile> Create(const std::string& p) override { return real_.Create(p); }
  std::unique_ptr<InputFile> OpenToCompare(const std::string& p) override {
    return real_.OpenToCompare(p);
  }
  void Delete(const std::string& p) override { real_.Delete(p); }
  void Copy(const std::string& from, const std::string& to) override { real_.Copy(from, to); }
  void RemoveStaleTemporary(const std::string& dir, const std::string& name,
                            const std::string& target) override {
    real_.RemoveStaleTemporary(dir, name, target);
  }
  std::string RealPath(const std::string& p) override { return real_.RealPath(p); }
  bool IsLink(const std::string& p) override { return real_.IsLink(p); }
  bool DirectoryExists(const std::string& p) override { return real_.DirectoryExists(p); }
  void MakeDirectory(const std::string& p) override { real_.MakeDirectory(p); }
  std::string AbsolutePath(const std::string& p) override { return real_.AbsolutePath(p); }
  std::string CurrentDirectory() override { return real_.CurrentDirectory(); }
  std::string ProgramFolder() override { return real_.ProgramFolder(); }
  LocalTime ToLocalTime(int64_t t) override { return real_.ToLocalTime(t); }
  std::string ThousandsSeparator() override { return real_.ThousandsSeparator(); }
  SettingsStore& settings() override { return real_.settings(); }
  bool ConcurrentReads() const override { return real_.ConcurrentReads(); }
  bool ConcurrentWrites() const override { return real_.ConcurrentWrites(); }

 private:
  Host& real_;
  const std::string dir_;
  std::function<void()> change_;
};

// Whole runs, with threads and with one, while a folder of the tree is swapped for a link to
// a folder outside (made on the Unix side) or for another folder: right after its parent is
// listed, so that the walk has not yet been in it, or right after it is listed itself, before
// its page and those below it are written. Nothing is written outside, nor into the folder
// put in its place; a folder "Autorun" swapped so before it is first used is not written
// into either.
TEST_F(Win32HostTest, FolderSwappedDuringARunLeadsNoWriteOutOfTheTree) {
  std::string swap = "Z:" TAMBLO_BINARY_DIR "/swap";
  for (char& c : swap) {
    if (c == '/') c = '\\';
  }
  const std::wstring link = ToWide(swap + "\\link"), outside = ToWide(swap + "\\outside");
  if (::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no link to swap in";
  }
  ScopedEnvironment lc_all("LC_ALL", "C");
  ScopedEnvironment config("XDG_CONFIG_HOME", dir_ / "config");
  const std::string leaf = "run-" + std::to_string(::GetCurrentProcessId());
  const std::string tree = swap + "\\" + leaf;
  const std::string unix_tree = TAMBLO_BINARY_DIR "/swap/" + leaf;
  const std::string unix_link = TAMBLO_BINARY_DIR "/swap/link";
  auto outside_names = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(
             std::filesystem::u8path("Z:" TAMBLO_BINARY_DIR "/swap/outside"), ec)) {
      names.push_back(e.path().u8string());
    }
    return names;
  };
  auto write = [](const std::string& path, const std::string& bytes) {
    HANDLE h = ::CreateFileW(ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD n = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    ::CloseHandle(h);
  };
  struct Case {
    const char* name;
    const char* swapped;  // below the tree
    const char* after;    // the folder whose listing the swap follows ("" the tree)
    bool to_link;
    std::vector<std::string> args;
  } cases[] = {
      {"before the walk enters it", "sub", "", true, {"-r", "-k"}},
      {"before the walk enters it, one thread", "sub", "", true, {"-r", "-k", "-j", "1"}},
      {"before the walk enters it, for another folder", "sub", "", false, {"-r", "-k"}},
      {"after it is listed", "sub", "sub", true, {"-r", "-k"}},
      {"after it is listed, one thread", "sub", "sub", true, {"-r", "-k", "-j", "1"}},
      {"a folder below it, after it is listed", "sub\\deep", "sub", true, {"-r", "-k"}},
      {"Autorun, before it is used", "Autorun", "", true, {"-r", "-k", "-a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(::CreateDirectoryW(ToWide(tree).c_str(), nullptr));
    for (const char* d : {"\\sub", "\\sub\\deep", "\\Autorun"}) {
      ASSERT_TRUE(::CreateDirectoryW(ToWide(tree + d).c_str(), nullptr));
    }
    write(tree + "\\a.txt", "a");
    write(tree + "\\sub\\b.txt", "b");
    write(tree + "\\sub\\deep\\c.txt", "c");
    const std::string swapped = tree + "\\" + c.swapped;
    std::string unix_swapped = unix_tree + "/" + c.swapped;
    for (char& ch : unix_swapped) {
      if (ch == '\\') ch = '/';
    }
    bool swapped_in = false;
    ChangingHost host(*host_, std::string(c.after).empty() ? tree : tree + "\\" + c.after, [&] {
      EXPECT_TRUE(::MoveFileW(ToWide(swapped).c_str(), ToWide(tree + "\\away").c_str()));
      if (c.to_link) {
        swapped_in = UnixRename(unix_link, unix_swapped);
        EXPECT_TRUE(swapped_in);
      } else {
        EXPECT_TRUE(::CreateDirectoryW(ToWide(swapped).c_str(), nullptr));
      }
    });
    std::vector<std::string> args = c.args;
    args.push_back(tree);
    const CommandOutcome o = RunCaptured(args, host);
    EXPECT_TRUE(o.status == 0 || o.status == 1) << o.status << o.err;
    EXPECT_EQ(outside_names(), std::vector<std::string>());
    if (!c.to_link) {
      DirListing l;
      EXPECT_TRUE(host_->ListDirectory(swapped, l));
      EXPECT_TRUE(l.entries.empty()) << l.entries.size();  // the folder put in its place
    }
    if (std::string(c.swapped) == "Autorun") {
      // The support files go first, and the first that cannot be written ends the run.
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.err.find("(error 76)"), std::string::npos) << o.err;
    } else {
      EXPECT_NE(::GetFileAttributesW(ToWide(tree + "\\Index.html").c_str()),
                INVALID_FILE_ATTRIBUTES)
          << o.err;
    }
    if (swapped_in) {
      ASSERT_TRUE(UnixRename(unix_swapped, unix_link));
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(tree), ec);
    // Whatever the run wrote outside is taken away, so that each case is judged alone.
    for (const std::string& n : outside_names()) {
      std::filesystem::remove_all(std::filesystem::u8path(n), ec);
    }
  }
}

// Runs `body` with the standard output going into a pipe and gives what arrived there.
template <typename F>
std::string Captured(F body, bool* terminal) {
  HANDLE read_end, write_end;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 1 << 16)) return "<no pipe>";
  HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  *terminal = IsTerminal(Stream::kOut);
  body();
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(write_end);
  std::string out;
  char buf[4096];
  DWORD n;
  while (::ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
  ::CloseHandle(read_end);
  return out;
}

TEST(Win32Console, PipeReceivesTheUtf8Bytes) {
  bool terminal = true;
  const std::string text = "Fehlercode 76 \xCE\xA9 \xE6\x97\xA5\n";
  EXPECT_EQ(Captured([&] { WriteText(Stream::kOut, text); }, &terminal), text);
  EXPECT_FALSE(terminal);
}

}  // namespace
}  // namespace tamblo
