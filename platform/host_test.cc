// The system host of this build against the real file system: the same cases check the
// POSIX host natively and the Win32 host under Wine.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/error.h"
#include "platform/path.h"
#include "platform/temporary.h"
#include "tests/testing.h"

namespace fs = std::filesystem;

namespace tamblo {
namespace {

class HostTest : public ::testing::Test {
 protected:
  HostTest() : host_(MakeSystemHost()), style_(host_->style()) {}

  // The error number that `f` throws; 0 when it throws none.
  template <typename F>
  static int ErrorOf(F f) {
    try {
      f();
    } catch (const RuntimeError& e) {
      return e.number();
    }
    return 0;
  }

  std::string Sep() const { return std::string(1, style_.separator); }

  std::string ReadAll(const std::string& path) {
    auto in = host_->OpenRead(path);
    const FileFacts f = in->Facts();
    std::string bytes(f.size, '\0');
    if (f.size && !in->ReadAt(0, bytes.size(), &bytes[0])) return "<read failed>";
    return bytes;
  }

  std::unique_ptr<Host> host_;
  PathStyle style_;
  ScratchDir dir_;
};

TEST_F(HostTest, ListingGivesEveryNameWithItsKindAndNeitherDotNorDotDot) {
  dir_.WriteFile("plain.txt", "x");
  dir_.WriteFile("\xCE\xA9mega", "y");                      // Ωmega
  dir_.MakeDir("\xE6\x97\xA5\xE6\x9C\xAC");                 // 日本
  dir_.MakeDir("sub");
  dir_.WriteFile("sub/inner.txt", "z");

  for (const std::string& form : {dir_.path(), dir_.path() + Sep()}) {
    SCOPED_TRACE(form);
    DirListing listing;
    ASSERT_TRUE(host_->ListDirectory(form, listing));
    EXPECT_TRUE(listing.identity.valid);
    std::set<std::string> dirs, files;
    for (const DirEntry& e : listing.entries) {
      ASSERT_NE(e.attributes, kInvalidAttributes) << e.name;
      (e.is_directory() ? dirs : files).insert(e.name);
      EXPECT_EQ(e.is_plain_file(), !e.is_directory()) << e.name;
    }
    EXPECT_EQ(dirs, (std::set<std::string>{"\xE6\x97\xA5\xE6\x9C\xAC", "sub"}));
    EXPECT_EQ(files, (std::set<std::string>{"plain.txt", "\xCE\xA9mega"}));
  }

  // The names reach the files they name.
  EXPECT_EQ(host_->Facts(dir_ / "\xCE\xA9mega").size, 1u);
  EXPECT_TRUE(host_->DirectoryExists(dir_ / "\xE6\x97\xA5\xE6\x9C\xAC"));
  EXPECT_EQ(host_->Attributes(dir_ / "\xE6\x97\xA5\xE6\x9C\xAC") & kAttrDirectory, kAttrDirectory);
}

TEST_F(HostTest, EmptyDirectoryIsListedAndMissingOrFileIsNot) {
  dir_.MakeDir("empty");
  dir_.WriteFile("file.txt", "x");
  DirListing listing;
  listing.entries.push_back(DirEntry{"stale", 0});
  ASSERT_TRUE(host_->ListDirectory(dir_ / "empty", listing));
  EXPECT_TRUE(listing.entries.empty());

  for (const std::string& path : {dir_ / "missing", dir_ / "missing/deeper", dir_ / "file.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(host_->ListDirectory(path, listing));
    EXPECT_FALSE(host_->DirectoryExists(path));
  }
  EXPECT_EQ(host_->Attributes(dir_ / "missing"), kInvalidAttributes);
}

TEST_F(HostTest, SixtyFourBitSizeOfASparseFile) {
  const uint64_t size = 5ull << 30;  // beyond what 32 bits hold
  dir_.WriteFile("big.bin", "");
  std::error_code ec;
  fs::resize_file(fs::u8path(dir_ / "big.bin"), size, ec);
  if (ec) GTEST_SKIP() << "this file system holds no 5 GiB file: " << ec.message();

  EXPECT_EQ(host_->Facts(dir_ / "big.bin").size, size);
  auto in = host_->OpenRead(dir_ / "big.bin");
  EXPECT_EQ(in->Facts().size, size);
  // A read beyond 4 GiB reaches the end of the file, not a place 4 GiB earlier.
  char tail[4] = {'a', 'b', 'c', 'd'};
  ASSERT_TRUE(in->ReadAt(size - 4, 4, tail));
  EXPECT_EQ(std::string(tail, 4), std::string(4, '\0'));
  char past[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(in->ReadAt(size - 2, 4, past));
  EXPECT_EQ(std::string(past, 4), "abcd");
}

TEST_F(HostTest, FactsGiveSizeAndTimeOfLastChange) {
  dir_.WriteFile("a.txt", "12345", 1700000000);
  dir_.WriteFile("empty.txt", "", 946684800);
  const FileFacts a = host_->Facts(dir_ / "a.txt");
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.mtime, 1700000000);
  const FileFacts e = host_->Facts(dir_ / "empty.txt");
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(e.mtime, 946684800);
  auto in = host_->OpenRead(dir_ / "a.txt");
  EXPECT_EQ(in->Facts().size, 5u);
  EXPECT_EQ(in->Facts().mtime, 1700000000);
}

TEST_F(HostTest, MissingFileGives53AndMissingFolder76) {
  const std::string file = dir_ / "gone.txt";
  const std::string in_missing_folder = dir_ / "no such folder/gone.txt";
  EXPECT_EQ(ErrorOf([&] { host_->Facts(file); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->OpenRead(file); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->Delete(file); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->Copy(file, dir_ / "copy.txt"); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->Facts(in_missing_folder); }), kErrPathNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->OpenRead(in_missing_folder); }), kErrPathNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->Create(in_missing_folder); }), kErrPathNotFound);
  EXPECT_EQ(ErrorOf([&] { host_->MakeDirectory(dir_ / "no such folder/sub"); }),
            kErrPathNotFound);
  EXPECT_FALSE(dir_.Exists("copy.txt"));
}

TEST_F(HostTest, CreateStartsAnExistingFileFromEmpty) {
  dir_.WriteFile("page.html", "an older and much longer page");
  auto out = host_->Create(dir_ / "page.html");
  out->Write("new");
  out->Write(std::string(3, '!'));
  out->Close();
  EXPECT_EQ(dir_.ReadFile("page.html"), "new!!!");

  CreateThrough(*host_, dir_ / "fresh.html", "");
  EXPECT_TRUE(dir_.Exists("fresh.html"));
  EXPECT_EQ(host_->Facts(dir_ / "fresh.html").size, 0u);
}

// A file written anew takes its name whole at Close; until then, and when it is dropped, the
// older file stays and the only trace is one hidden temporary that names its maker (and, until
// the host ends, the older file, kept hidden to be written over). A temporary left by a program
// that has ended is removed; one still being written is not.
TEST_F(HostTest, AFileIsWrittenWholeOrNotAtAll) {
  const auto names = [this] {
    DirListing l;
    EXPECT_TRUE(host_->ListDirectory(dir_.path(), l));
    std::vector<DirEntry> out = l.entries;
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
  };
  dir_.WriteFile("Index.html", "the older page");
  {
    auto out = host_->Create(dir_ / "Index.html");
    out->Write("the new ");
    const std::vector<DirEntry> during = names();
    ASSERT_EQ(2u, during.size());
    const DirEntry& temp = during[0].name == "Index.html" ? during[1] : during[0];
    uint64_t process = 0;
    EXPECT_TRUE(IsTemporaryOf(temp.name, "Index.html", &process)) << temp.name;
    EXPECT_NE(0u, temp.attributes & kAttrHidden) << temp.name;
    EXPECT_EQ("the older page", dir_.ReadFile("Index.html"));
    host_->RemoveStaleTemporary(dir_.path(), temp.name, "Index.html");  // still being written
    out->Write("page");
    out->Close();
  }
  EXPECT_EQ("the new page", dir_.ReadFile("Index.html"));
  // A host may keep the file replaced, hidden, to write a later one over; not past its end.
  host_ = MakeSystemHost();
  ASSERT_EQ(1u, names().size());
  {
    auto out = host_->Create(dir_ / "Index.html");
    out->Write("given up");
  }
  EXPECT_EQ("the new page", dir_.ReadFile("Index.html"));
  EXPECT_EQ(1u, names().size());

  // No program has this process number on either system.
  const std::string stale = TemporaryName("Index.html", 0xFFFFFFF0u, 1);
  dir_.WriteFile(stale, "a page cut short");
  host_->RemoveStaleTemporary(dir_.path(), stale, "Index.html");
  EXPECT_FALSE(dir_.Exists(stale));
  ASSERT_EQ(1u, names().size());
}

TEST_F(HostTest, CopyReplacesTheTargetAndDeleteRemoves) {
  dir_.WriteFile("from.gif", "GIF89a");
  dir_.WriteFile("to.gif", "an older picture that is longer");
  host_->Copy(dir_ / "from.gif", dir_ / "to.gif");
  EXPECT_EQ(dir_.ReadFile("to.gif"), "GIF89a");
  host_->Copy(dir_ / "from.gif", dir_ / "new.gif");
  EXPECT_EQ(dir_.ReadFile("new.gif"), "GIF89a");
  EXPECT_EQ(dir_.ReadFile("from.gif"), "GIF89a");

  host_->Delete(dir_ / "to.gif");
  EXPECT_FALSE(dir_.Exists("to.gif"));
}

TEST_F(HostTest, ReadAtGivesExactlyTheBytesAskedForOrFalse) {
  dir_.WriteFile("data.bin", "0123456789");
  auto in = host_->OpenRead(dir_ / "data.bin");
  char buf[4] = {'-', '-', '-', '-'};
  ASSERT_TRUE(in->ReadAt(3, 4, buf));
  EXPECT_EQ(std::string(buf, 4), "3456");
  ASSERT_TRUE(in->ReadAt(6, 4, buf));  // up to the last byte
  EXPECT_EQ(std::string(buf, 4), "6789");

  struct Case {
    uint64_t offset;
    size_t count;
  } short_reads[] = {{8, 4}, {10, 1}, {1000, 4}};
  for (const Case& c : short_reads) {
    SCOPED_TRACE(c.offset);
    char out[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(in->ReadAt(c.offset, c.count, out));
    EXPECT_EQ(std::string(out, 4), "abcd");  // unchanged
  }
}

TEST_F(HostTest, ReadsAfterHintsGiveTheFilesBytesWhereverTheyLie) {
  // The stretches hinted at may be read at once and kept: every read, inside them, across
  // their edges or elsewhere, still gives the file's bytes, and one past the end fails.
  std::string data;
  for (int i = 0; i < 9000; ++i) data += static_cast<char>('a' + i * 7 % 26);
  dir_.WriteFile("hinted.bin", data);
  auto in = host_->OpenRead(dir_ / "hinted.bin");
  in->WillRead(0, 4096);
  in->WillRead(data.size() - 128, 128);
  in->WillRead(5000, 0);
  struct Case {
    uint64_t offset;
    size_t count;
  } reads[] = {{0, 10}, {4000, 96}, {4090, 20}, {6000, 100}, {8872, 128}, {8800, 200},
               {8999, 1}, {0, 9000}};
  for (const Case& c : reads) {
    SCOPED_TRACE(c.offset);
    std::string out(c.count, '-');
    ASSERT_TRUE(in->ReadAt(c.offset, c.count, &out[0]));
    EXPECT_EQ(out, data.substr(c.offset, c.count));
  }
  char past[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(in->ReadAt(8998, 4, past));
  EXPECT_EQ(std::string(past, 4), "abcd");
}

TEST_F(HostTest, DoubledSeparatorAfterTheFolderStillReachesTheFile) {
  // Joining a folder that ends in its separator, as a root does, doubles the separator.
  dir_.WriteFile("song.mp3", "tune");
  const std::string joined = JoinPath(style_, dir_.path() + Sep(), "song.mp3");
  ASSERT_NE(joined.find(Sep() + Sep()), std::string::npos);
  EXPECT_EQ(host_->Facts(joined).size, 4u);
  EXPECT_EQ(ReadAll(joined), "tune");
  EXPECT_NE(host_->Attributes(joined), kInvalidAttributes);

  const std::string page = JoinPath(style_, dir_.path() + Sep(), "Index.html");
  CreateThrough(*host_, page, "<html>");
  EXPECT_EQ(dir_.ReadFile("Index.html"), "<html>");
  host_->Delete(page);
  EXPECT_FALSE(dir_.Exists("Index.html"));
}

TEST_F(HostTest, MakeDirectoryMakesOneAndRefusesAnExistingOne) {
  host_->MakeDirectory(dir_ / "Autorun");
  EXPECT_TRUE(host_->DirectoryExists(dir_ / "Autorun"));
  EXPECT_EQ(ErrorOf([&] { host_->MakeDirectory(dir_ / "Autorun"); }), kErrFileExists);
}

TEST_F(HostTest, AbsolutePathResolvesDotsAndDropsTheFinalSeparator) {
  dir_.MakeDir("a/b");
  const std::string s = Sep();
  EXPECT_EQ(host_->AbsolutePath(dir_.path() + s + "a" + s + "." + s + "b" + s + ".." + s),
            dir_ / "a");
  EXPECT_EQ(host_->AbsolutePath(dir_.path()), dir_.path());

  // A root keeps its separator.
  const std::string root = style_.has_drive ? dir_.path().substr(0, 3) : s;
  EXPECT_EQ(host_->AbsolutePath(root), root);
  EXPECT_EQ(host_->AbsolutePath(root + "x" + s + ".."), root);

  const std::string cwd = host_->CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  EXPECT_TRUE(cwd == root || cwd.back() != style_.separator) << cwd;
  EXPECT_TRUE(host_->DirectoryExists(cwd));
  EXPECT_EQ(host_->AbsolutePath("."), cwd);
}

TEST_F(HostTest, ProgramFolderHoldsTheRunningProgram) {
  const std::string folder = host_->ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), style_.separator);
  DirListing listing;
  ASSERT_TRUE(host_->ListDirectory(folder, listing));
  const bool found =
      std::any_of(listing.entries.begin(), listing.entries.end(),
                  [](const DirEntry& e) { return e.name.rfind("tamblo_tests", 0) == 0; });
  EXPECT_TRUE(found) << folder;
}

TEST_F(HostTest, LocalTimeIsTheUtcTimeMovedByAZoneOffset) {
  // 2023-11-14 22:13:20 UTC. Zones lie within 14 hours of UTC in steps of 15 minutes.
  const LocalTime t = host_->ToLocalTime(1700000000);
  const int local_minutes = ((t.day - 14) * 24 + t.hour) * 60 + t.minute;
  const int offset = local_minutes - (22 * 60 + 13);
  EXPECT_EQ(t.year, 2023);
  EXPECT_EQ(t.month, 11);
  EXPECT_LE(std::abs(offset), 14 * 60);
  EXPECT_EQ(offset % 15, 0) << offset;
  // One hour later is one hour later.
  const LocalTime u = host_->ToLocalTime(1700000000 + 3600);
  EXPECT_EQ((u.hour - t.hour + 24) % 24, 1);
  EXPECT_EQ(u.minute, t.minute);
}

TEST_F(HostTest, DirectoryLoopShowsTheSameIdentity) {
  // loop/a/back leads to loop/a again: a walk must see that it has been there.
  dir_.MakeDir("loop/a");
  std::error_code ec;
  fs::create_directory_symlink(fs::u8path(dir_ / "loop/a"), fs::u8path(dir_ / "loop/a/back"), ec);
  // The mingw library makes no links; the Win32 host has a loop test of its own.
  if (ec) GTEST_SKIP() << "std::filesystem makes no directory link here: " << ec.message();

  DirListing a, back, loop;
  ASSERT_TRUE(host_->ListDirectory(dir_ / "loop/a", a));
  ASSERT_TRUE(host_->ListDirectory(dir_ / "loop/a/back", back));
  ASSERT_TRUE(host_->ListDirectory(dir_ / "loop", loop));
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_EQ(a.entries[0].name, "back");
  EXPECT_TRUE(a.entries[0].is_directory());
  EXPECT_TRUE(a.identity == back.identity);
  EXPECT_FALSE(a.identity == loop.identity);
}

}  // namespace
}  // namespace tamblo
