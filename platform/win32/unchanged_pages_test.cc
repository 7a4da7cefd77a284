// A re-run under Windows over pages that already hold what they would be written with: each is
// left as it is, its bytes, time of last change and file index alike, and no temporary is made
// beside it; a page that differs, or a link where a page goes, is replaced.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "cli/cli.h"
#include "platform/host.h"
#include "platform/win32/utf.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

struct PageState {
  uint64_t index = 0;
  uint64_t mtime = 0;  // in 100-ns steps, as the volume keeps it
  std::string bytes;
  bool operator==(const PageState& o) const {
    return index == o.index && mtime == o.mtime && bytes == o.bytes;
  }
};

void StateOf(const std::string& path, PageState& p) {
  HANDLE h = ::CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_TRUE(::GetFileInformationByHandle(h, &info));
  p.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  p.mtime = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
            info.ftLastWriteTime.dwLowDateTime;
  p.bytes.clear();
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) p.bytes.append(buf, n);
  ::CloseHandle(h);
}

// Every page below `dir` (by its path), and the count of every other name, temporaries too.
void Scan(const std::string& dir, std::map<std::string, PageState>& pages, size_t& others) {
  WIN32_FIND_DATAW fd;
  HANDLE find = ::FindFirstFileW(ToWide(dir + "\\*").c_str(), &fd);
  ASSERT_NE(INVALID_HANDLE_VALUE, find) << dir;
  do {
    const std::string name = ToUtf8(fd.cFileName);
    if (name == "." || name == "..") continue;
    const std::string path = dir + "\\" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Scan(path, pages, others);
    } else if (name == "Index.html") {
      StateOf(path, pages[path]);
    } else {
      ++others;
    }
  } while (::FindNextFileW(find, &fd));
  ::FindClose(find);
}

TEST(Win32UnchangedPagesTest, ASecondRunLeavesEveryPageAsItIs) {
  ScopedEnvironment lc_all("LC_ALL", "C");
  for (const char* style : {"classic", "modern"})
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--style ") + style + " -j " + jobs);
    ScratchDir scratch;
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
    // A page of more than one piece of the page file.
    for (int k = 0; k < 1200; ++k) {
      scratch.WriteFile("M/big/f" + std::to_string(k) + ".txt", "x");
    }
    const std::vector<std::string> run = {"-r", "-v", "-j", jobs, "--style", style,
                                          "--program-dir", scratch / "Programm", scratch / "M"};
    CommandOutcome o = run_once(run);
    ASSERT_EQ(0, o.status) << o.err;
    EXPECT_EQ(0u, o.err.find("tamblo: 18 pages written (0 unchanged), ")) << o.err;
    std::map<std::string, PageState> first, second;
    size_t others_first = 0, others_second = 0;
    Scan(scratch / "M", first, others_first);
    ASSERT_EQ(18u, first.size());
    ::Sleep(20);  // a page written anew would get a later time

    o = run_once(run);
    ASSERT_EQ(0, o.status) << o.err;
    EXPECT_EQ(0u, o.err.find("tamblo: 18 pages written (18 unchanged), ")) << o.err;
    Scan(scratch / "M", second, others_second);
    EXPECT_EQ(others_first, others_second);  // no temporary left
    for (const auto& [path, page] : first) {
      EXPECT_TRUE(page == second[path]) << path;
    }

    // A folder changed, a read-only page, and a link where a page goes that leads to a copy
    // of the page: the link is replaced as a name, the read-only page is refused as before,
    // and a page is replaced exactly when its bytes change (the changed folder's, and in the
    // modern style its parent's too, which counts what is below).
    scratch.WriteFile("M/d1/e5/new.txt", "new");
    const std::string changed = scratch / "M/d1/e5/Index.html";
    const std::string linked = scratch / "M/d2/e6/Index.html";
    const std::string copy = scratch / "copy.html";
    scratch.WriteFile("copy.html", first[linked].bytes);
    // Wine makes no links, and shows one made on the Unix side to a file as that file itself
    // (no reparse point, the file's index): a link is put there only where the system makes
    // one, as Windows does.
    ASSERT_TRUE(::DeleteFileW(ToWide(linked).c_str()));
    const bool link_made =
        ::CreateSymbolicLinkW(ToWide(linked).c_str(), ToWide(copy).c_str(),
                              0x2 /* without elevation */) != 0;
    if (!link_made) {
      // The same bytes, put there by another program: left as they are.
      ASSERT_TRUE(::CopyFileW(ToWide(copy).c_str(), ToWide(linked).c_str(), TRUE));
      StateOf(linked, first[linked]);
    }
    o = run_once(run);
    ASSERT_EQ(0, o.status) << o.err;
    std::map<std::string, PageState> third;
    size_t others_third = 0;
    Scan(scratch / "M", third, others_third);
    EXPECT_EQ(others_first + 1, others_third);  // new.txt
    ASSERT_EQ(18u, third.size());
    size_t replaced = 0;
    for (const auto& [path, page] : first) {
      const PageState& now = third[path];
      if (!(page == now)) ++replaced;
      if (path == linked && link_made) {
        EXPECT_EQ(first[linked].bytes, scratch.ReadFile("copy.html"));  // not written through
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
    if (link_made) {
      // Replaced as a name: a plain file of its own stands there now, the copy untouched.
      const DWORD a = ::GetFileAttributesW(ToWide(linked).c_str());
      EXPECT_EQ(0u, a & FILE_ATTRIBUTE_REPARSE_POINT);
      // Not the copy the link led to. (The older page's own index says nothing here: the
      // volume may give the number it freed to the new page.)
      PageState target;
      StateOf(copy, target);
      EXPECT_NE(target.index, third[linked].index);
    }

    // A read-only page that holds its bytes is refused as any read-only page is, not passed
    // over as unchanged.
    if (std::string(style) == "classic") {
      const std::string locked = scratch / "M/d0/e0/Index.html";
      ASSERT_TRUE(::SetFileAttributesW(ToWide(locked).c_str(), FILE_ATTRIBUTE_READONLY));
      o = run_once({"-r", "-k", "-j", jobs, scratch / "M"});
      EXPECT_EQ(1, o.status) << o.err;
      EXPECT_NE(std::string::npos, o.err.find(locked + ": permission denied (error 70)")) << o.err;
      ::SetFileAttributesW(ToWide(locked).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

// The volume finds the page's name in any case: a lowercase "index.html" is the file that
// writing the page would replace, and is judged by the same rule as "Index.html".
TEST(Win32UnchangedPagesTest, APageNamedInAnotherCaseIsJudgedAsThePage) {
  ScopedEnvironment lc_all("LC_ALL", "C");
  ScratchDir scratch;
  const std::string foreign = "<html><body>a saved web site</body></html>";
  scratch.WriteFile("M/site/index.html", foreign);
  scratch.WriteFile("M/site/a.txt", "a");
  scratch.WriteFile("M/ours/index.html", OlderPage());
  scratch.WriteFile("M/ours/b.txt", "b");
  std::unique_ptr<Host> host = MakeSystemHost();
  CommandOutcome o = RunCaptured({"-r", "-v", scratch / "M"}, *host);
  EXPECT_EQ(0, o.status) << o.err;
  EXPECT_NE(std::string::npos, o.err.find(scratch / "M/site/index.html")) << o.err;
  EXPECT_NE(std::string::npos, o.err.find("not written by tamblo, left alone")) << o.err;
  EXPECT_EQ(foreign, scratch.ReadFile("M/site/index.html"));
  const std::string ours = scratch.ReadFile("M/ours/Index.html");
  EXPECT_NE(std::string::npos, ours.find("b.txt"));
  std::map<std::string, PageState> pages;
  size_t others = 0;
  Scan(scratch / "M/ours", pages, others);
  EXPECT_EQ(2u, pages.size() + others);  // b.txt and the page, in the place of the other spelling

  // Ours in either case, and holding its bytes, it is left as it is.
  PageState before, after;
  StateOf(scratch / "M/ours/Index.html", before);
  ::Sleep(20);
  host = MakeSystemHost();
  o = RunCaptured({"-r", "-v", scratch / "M"}, *host);
  EXPECT_EQ(0, o.status) << o.err;
  EXPECT_NE(std::string::npos, o.err.find("(2 unchanged)")) << o.err;
  StateOf(scratch / "M/ours/Index.html", after);
  EXPECT_TRUE(before == after);
  EXPECT_EQ(foreign, scratch.ReadFile("M/site/index.html"));
}

}  // namespace
}  // namespace tamblo
