// A listing that breaks off on a real file system: reading the folder's entries ends with an
// error after some entries, as when a disk fails or a network share goes away in the middle of
// a directory. This test program's own getdents64 stands in front of the C library's and breaks
// the listing of one chosen directory after its first reads; every other directory is listed as
// the library lists it.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "tests/testing.h"

namespace {

std::atomic<bool> armed{false};
ino_t broken_inode = 0;
dev_t broken_device = 0;
int reads_before_break = 0;

}  // namespace

extern "C" ssize_t getdents64(int fd, void* buffer, size_t length) {
  using Getdents = ssize_t (*)(int, void*, size_t);
  static const Getdents next = reinterpret_cast<Getdents>(::dlsym(RTLD_NEXT, "getdents64"));
  if (armed.load()) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_ino == broken_inode && st.st_dev == broken_device &&
        --reads_before_break < 0) {
      errno = EIO;
      return -1;
    }
  }
  return next(fd, buffer, length);
}

namespace tamblo {
namespace {

class BrokenListingTest : public ::testing::Test {
 protected:
  // The listing of `dir` breaks off after `after` reads of its entries, which hold all of a
  // small folder's: the reader must still tell the error from the end.
  void Break(const std::string& dir, int after) {
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.c_str(), &st));
    broken_inode = st.st_ino;
    broken_device = st.st_dev;
    reads_before_break = after;
    armed = true;
  }
  ~BrokenListingTest() override { armed = false; }

  std::unique_ptr<Host> host = MakeSystemHost();
  ScratchDir scratch;
};

TEST_F(BrokenListingTest, TheHostTakesABrokenListingForNone) {
  for (int i = 0; i < 6; ++i) scratch.WriteFile("D/f" + std::to_string(i) + ".txt", "x");
  DirListing listing;
  ASSERT_TRUE(host->ListDirectory(scratch / "D", listing));
  EXPECT_EQ(6u, listing.entries.size());
  Break(scratch / "D", 1);
  EXPECT_FALSE(host->ListDirectory(scratch / "D", listing));
  EXPECT_TRUE(listing.entries.empty());
}

// The run treats it as a directory that cannot be listed: it is named, it gets no page and
// its older page stays, and the run goes on with the others.
TEST_F(BrokenListingTest, TheRunNamesTheDirectoryAndGivesItNoPage) {
  scratch.MakeDir("Programm");
  for (int i = 0; i < 6; ++i) scratch.WriteFile("M/Rock/f" + std::to_string(i) + ".mp3", "x");
  scratch.WriteFile("M/Rock/Index.html", "an older page");
  scratch.WriteFile("M/Pop/a.mp3", "x");
  Break(scratch / "M/Rock", 1);
  const CommandOutcome o =
      RunCaptured({"-r", "--program-dir", scratch / "Programm", scratch / "M"}, *host);
  armed = false;
  EXPECT_EQ(1, o.status);
  EXPECT_NE(std::string::npos, o.err.find(scratch / "M/Rock")) << o.err;
  EXPECT_EQ("an older page", scratch.ReadFile("M/Rock/Index.html"));
  EXPECT_NE(std::string::npos, scratch.ReadFile("M/Pop/Index.html").find("a.mp3"));
  EXPECT_NE(std::string::npos, scratch.ReadFile("M/Index.html").find("Pop"));
}

}  // namespace
}  // namespace tamblo
