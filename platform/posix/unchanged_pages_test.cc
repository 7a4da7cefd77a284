// A re-run on the real file system over pages that already hold what they would be written
// with: each is left as it is, its bytes, times of last change and of last status change
// (nothing is set on it, not even an attribute) and inode alike, and no
// temporary is made beside it; a page that differs, or a link where a page goes, is replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/cli.h"
#include "platform/host.h"
#include "platform/posix/scan_pages_testing.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

TEST(UnchangedPagesTest, ASecondRunLeavesEveryPageAsItIs) {
  ScopedEnvironment lc_all("LC_ALL", "C");
  for (const char* style : {"classic", "modern"})
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--style ") + style + " -j " + jobs);
    ScratchDir scratch;
    scratch.MakeDir("config");
    ScopedEnvironment config("XDG_CONFIG_HOME", scratch / "config");
    // Each run on a host of its own, as each run of the program is a process of its own.
    auto run_once = [&](const std::vector<std::string>& args) {
      std::unique_ptr<Host> host = MakeSystemHost();
      return RunCaptured(args, *host);
    };
    for (int i = 0; i < 12; ++i) {
      const std::string dir = "M/d" + std::to_string(i % 4) + "/e" + std::to_string(i);
      scratch.WriteFile(dir + "/song.mp3", std::string(300, 'x') + Id3v1Tag("T", "A"));
      scratch.WriteFile(dir + "/note.txt", "n");
    }
    // A page of more than one piece of the page file, and one of a thread's share ahead.
    for (int k = 0; k < 2500; ++k) {
      scratch.WriteFile("M/big/f" + std::to_string(k) + ".txt", "x");
    }
    const std::vector<std::string> run = {"-r", "-v", "-j", jobs, "--style", style,
                                          "--program-dir", scratch / "Programm", scratch / "M"};
    CommandOutcome o = run_once(run);
    ASSERT_EQ(0, o.status) << o.err;
    EXPECT_EQ(0u, o.err.find("tamblo: 18 pages written (0 unchanged), ")) << o.err;
    std::map<std::string, PageState> first, second;
    size_t others_first = 0, others_second = 0;
    ScanPages(scratch / "M", first, others_first);
    ASSERT_EQ(18u, first.size());
    ::usleep(20000);  // a page written anew would get a later time

    o = run_once(run);
    ASSERT_EQ(0, o.status) << o.err;
    EXPECT_EQ(0u, o.err.find("tamblo: 18 pages written (18 unchanged), ")) << o.err;
    ScanPages(scratch / "M", second, others_second);
    EXPECT_EQ(others_first, others_second);  // no temporary left
    for (const auto& [path, page] : first) {
      EXPECT_TRUE(page == second[path]) << path;
    }

    // A folder changed, and a link where a page goes that leads to a copy of the page: the
    // link is replaced as a name, and a page is replaced exactly when its bytes change (the
    // changed folder's, and in the modern style its parent's too, which counts what is below).
    scratch.WriteFile("M/d1/e5/new.txt", "new");
    const std::string changed = scratch / "M/d1/e5/Index.html";
    const std::string linked = scratch / "M/d2/e6/Index.html";
    const std::string copy = scratch / "copy.html";
    {
      FILE* f = std::fopen(copy.c_str(), "wb");
      ASSERT_NE(nullptr, f);
      std::fwrite(first[linked].bytes.data(), 1, first[linked].bytes.size(), f);
      std::fclose(f);
    }
    // Held open, so that the new page cannot take the number of the one removed here.
    const int removed = ::open(linked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, removed);
    ASSERT_EQ(0, ::unlink(linked.c_str()));
    ASSERT_EQ(0, ::symlink(copy.c_str(), linked.c_str()));
    o = run_once(run);
    ASSERT_EQ(0, o.status) << o.err;
    std::map<std::string, PageState> third;
    size_t others_third = 0;
    ScanPages(scratch / "M", third, others_third);
    EXPECT_EQ(others_first + 1, others_third);  // new.txt
    ASSERT_EQ(18u, third.size());
    size_t replaced = 0;
    for (const auto& [path, page] : first) {
      const PageState& now = third[path];
      if (!(page == now)) ++replaced;
      if (path == linked) {
        EXPECT_NE(page.inode, now.inode);
      } else {
        EXPECT_EQ(page.bytes == now.bytes, page == now) << path;
      }
    }
    EXPECT_FALSE(first[changed] == third[changed]);
    EXPECT_NE(std::string::npos, third[changed].bytes.find("new.txt"));
    EXPECT_EQ(0u, o.err.find("tamblo: 18 pages written (" + std::to_string(18 - replaced) +
                             " unchanged), "))
        << o.err;
    EXPECT_GE(16u, 18 - replaced);
    EXPECT_EQ(first[linked].bytes, third[linked].bytes);
    ::close(removed);
  }
}

}  // namespace
}  // namespace tamblo
