// Faults during a run, through an in-memory host: a full disk in each section of a page, a
// directory removed while the run goes on, pages and directories without access, files that
// change or vanish between the listing and their row. For each: the message and exit status of
// the command line, every file other than the pages unchanged, and no page left incomplete
// unless a message says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/error.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

const char kBanner[] = "<!--Hier werden jetzt die im Verzeichnis befindlichen Files aufgelistet-->";

bool IsPage(const std::string& name) { return name == "Index.html"; }

// Every file and directory of a tree but the pages, with bytes, time and attributes.
struct Entry {
  bool dir;
  std::string data;
  int64_t mtime;
  uint32_t attributes;
  bool operator==(const Entry& o) const {
    return dir == o.dir && data == o.data && mtime == o.mtime && attributes == o.attributes;
  }
};
using Snapshot = std::map<std::string, Entry>;

void Take(FakeHost& host, const std::string& dir, Snapshot& out) {
  for (const std::string& name : host.Names(dir)) {
    const std::string path = dir + "/" + name;
    if (host.Attributes(path) == kInvalidAttributes) continue;  // gone
    if (host.DirectoryExists(path)) {
      out[path] = Entry{true, "", 0, host.Attributes(path)};
      Take(host, path, out);
    } else if (!IsPage(name)) {
      out[path] = Entry{false, host.Read(path), host.Facts(path).mtime, host.Attributes(path)};
    }
  }
}

Snapshot Take(FakeHost& host, const std::string& root) {
  auto fail = std::move(host.fail);  // the snapshot is no part of the run
  host.fail = nullptr;
  Snapshot s;
  Take(host, root, s);
  host.fail = std::move(fail);
  return s;
}

// The pages of the tree, by directory.
std::map<std::string, std::string> Pages(FakeHost& host, const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : host.Names(dir)) {
    const std::string path = dir + "/" + name;
    if (IsPage(name)) out[dir] = host.Read(path);
    if (host.DirectoryExists(path)) {
      for (auto& p : Pages(host, path)) out.insert(p);
    }
  }
  return out;
}

// A host where directories can be taken away during a run, with everything in them.
class RemovingHost : public FakeHost {
 public:
  RemovingHost() : FakeHost(PathStyle::Posix()) {}
  void Remove(const std::string& dir) { gone_.insert(dir); }

  bool ListDirectory(const std::string& dir, DirListing& out) override {
    if (Gone(dir)) {
      out.entries.clear();
      return false;
    }
    if (!FakeHost::ListDirectory(dir, out)) return false;
    std::vector<DirEntry> kept;
    for (DirEntry& e : out.entries) {
      if (!Gone(dir + "/" + e.name)) kept.push_back(std::move(e));
    }
    out.entries = std::move(kept);
    return true;
  }
  uint32_t Attributes(const std::string& path) override {
    return Gone(path) ? kInvalidAttributes : FakeHost::Attributes(path);
  }
  FileFacts Facts(const std::string& path) override {
    if (Gone(path)) throw RuntimeError(kErrPathNotFound);
    return FakeHost::Facts(path);
  }
  std::unique_ptr<InputFile> OpenRead(const std::string& path) override {
    if (Gone(path)) throw RuntimeError(kErrPathNotFound);
    return FakeHost::OpenRead(path);
  }
  std::unique_ptr<OutputFile> Create(const std::string& path) override {
    if (Gone(path)) throw RuntimeError(kErrPathNotFound);
    return FakeHost::Create(path);
  }
  bool DirectoryExists(const std::string& path) override {
    return !Gone(path) && FakeHost::DirectoryExists(path);
  }

 private:
  bool Gone(const std::string& path) const {
    for (const std::string& g : gone_) {
      if (path == g || path.compare(0, g.size() + 1, g + "/") == 0) return true;
    }
    return false;
  }
  std::set<std::string> gone_;
};

// The tree of each test, its host and what the command line showed.
struct Scene {
  Scene() {
    host.current_directory = "/";
    host.program_folder = "/prog/";
    host.AddFile("/m/a.mp3", "\xFF\xFB" + Id3v1Tag("Eins", "Anna"), 1700000000);
    host.AddFile("/m/b.txt", "text", 1700000100);
    host.AddFile("/m/Index.html", OlderPage(), 1600000000);
    host.AddFile("/m/sub1/c.mp3", Id3v1Tag("Zwei", "Ben"), 1700000200);
    host.AddFile("/m/sub1/sub2/d.wav", "RIFF", 1700000300);
    host.AddFile("/m/sub3/e.txt", "e", 1700000400);
  }

  int Run() {
    before = Take(host, "/m");
    outcome = RunCaptured({"-r", "/m"}, host);
    return outcome.status;
  }

  // What every fault must keep: the tree's other files as they were, and at most one page
  // left incomplete, only with a message.
  void ExpectTreeKept() {
    EXPECT_EQ(before, Take(host, "/m")) << "a file other than a page changed";
    int incomplete = 0;
    for (const auto& [dir, page] : Pages(host, "/m")) {
      if (!IsCompletePage(page)) ++incomplete;
    }
    EXPECT_LE(incomplete, 1);
    if (incomplete > 0) {
      EXPECT_EQ(1, std::count(outcome.err.begin(), outcome.err.end(), '\n'))
          << "an incomplete page, and not one message";
    }
  }

  std::string Message() const { return outcome.err.empty() ? "(none)" : outcome.err; }

  ScopedEnvironment lc_all{"LC_ALL", "C"};  // the messages in English
  RemovingHost host;
  CommandOutcome outcome;
  Snapshot before;
};

TEST(RunFaultTest, FaultlessRunWritesEveryPageWhole) {
  Scene t;
  ASSERT_EQ(0, t.Run()) << t.Message();
  EXPECT_EQ("", t.outcome.err);
  const auto pages = Pages(t.host, "/m");
  EXPECT_EQ((std::set<std::string>{"/m", "/m/sub1", "/m/sub1/sub2", "/m/sub3"}),
            [&] { std::set<std::string> s; for (auto& p : pages) s.insert(p.first); return s; }());
  for (const auto& [dir, page] : pages) EXPECT_TRUE(IsCompletePage(page)) << dir;
  t.ExpectTreeKept();
}

// The disk fills up while the page of /m/sub1 is written; it stays full. Wherever the write
// fails, the message names the page. The page before stays whole, none after is begun, and
// the broken page is given up: what it held is not put in place.
TEST(RunFaultTest, FullDiskInEachSectionOfAPage) {
  const struct {
    const char* section;
    // Fails the write to the page when what it holds so far satisfies this.
    bool (*full_when)(const std::string& so_far);
    const char* page_ends_with;  // what the broken page keeps at its end
  } cases[] = {
      {"head", [](const std::string& s) { return s.empty(); }, ""},
      {"file section",
       [](const std::string& s) {
         return s.find("</h1>") != std::string::npos && s.find(kBanner) == std::string::npos;
       },
       "  <br>\r\n  <br>\r\n"},
      {"footer", [](const std::string& s) { return s.find("</table>") != std::string::npos; },
       "</table>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    Scene fresh;  // a tree of its own for each case
    RemovingHost& host = fresh.host;
    bool full = false;
    host.fail = [&](const std::string& op, const std::string& path) {
      if (op != "write" || path != "/m/sub1/Index.html") return;
      full = full || c.full_when(host.Pending(path));
      if (full) throw RuntimeError(kErrDiskFull);
    };
    EXPECT_EQ(1, fresh.Run());
    EXPECT_EQ("tamblo: /m/sub1/Index.html: disk full (error 61)\n", fresh.Message());
    const auto pages = Pages(host, "/m");
    EXPECT_TRUE(IsCompletePage(pages.at("/m")));
    EXPECT_EQ(0u, pages.count("/m/sub1"));
    const std::string& broken = host.dropped.at("/m/sub1/Index.html");
    EXPECT_FALSE(IsCompletePage(broken));
    const std::string end = c.page_ends_with;
    EXPECT_TRUE(broken.size() >= end.size() &&
                broken.compare(broken.size() - end.size(), end.size(), end) == 0)
        << ShowDifference(end, broken);
    EXPECT_EQ(0u, pages.count("/m/sub3")) << "no page begun after the error";
    fresh.ExpectTreeKept();
  }
}

// /m/sub1 goes away with everything in it once the page of /m is begun: the page of /m links
// to it, as it was there when listed; it cannot be listed any more, which is named, and the
// run goes on without it and ends with 1.
TEST(RunFaultTest, DirectoryRemovedDuringTheRun) {
  Scene t;
  t.host.fail = [&](const std::string& op, const std::string& path) {
    if (op == "create" && path == "/m/Index.html") t.host.Remove("/m/sub1");
  };
  EXPECT_EQ(1, t.Run());
  EXPECT_EQ("tamblo: /m/sub1: cannot list the directory, left out\n", t.Message());
  const auto pages = Pages(t.host, "/m");
  ASSERT_TRUE(pages.count("/m"));
  EXPECT_TRUE(IsCompletePage(pages.at("/m")));
  EXPECT_NE(std::string::npos, pages.at("/m").find("<A HREF=\"/m/sub1/Index.html\">"));
  ASSERT_TRUE(pages.count("/m/sub3"));
  EXPECT_TRUE(IsCompletePage(pages.at("/m/sub3")));
  // The tree as it now is, the removed part aside, is unchanged.
  for (auto it = t.before.begin(); it != t.before.end();) {
    it = it->first.rfind("/m/sub1", 0) == 0 ? t.before.erase(it) : std::next(it);
  }
  t.ExpectTreeKept();
}

// Access refused by the host at each step that touches a page or a file.
TEST(RunFaultTest, NoAccessToAPageOrAFile) {
  const struct {
    const char* what;
    const char* op;
    const char* path;
    const char* message;
    const char* old_page;  // set when "/m/Index.html" must stay the older page
  } cases[] = {
      // An older page that may not be replaced: the run ends and the page stays as it was,
      // whether the new one could not be begun or not be put in its place.
      {"older page kept", "create", "/m/Index.html",
       "tamblo: /m/Index.html: permission denied (error 70)\n", "older"},
      {"older page kept at the end", "rename", "/m/Index.html",
       "tamblo: /m/Index.html: permission denied (error 70)\n", "older"},
      // A directory where no page may be made.
      {"no page made", "create", "/m/sub3/Index.html",
       "tamblo: /m/sub3/Index.html: permission denied (error 70)\n", nullptr},
      // An MP3 file that may not be opened.
      {"tag not readable", "open", "/m/sub1/c.mp3",
       "tamblo: /m/sub1/c.mp3: permission denied (error 70)\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene fresh;
    fresh.host.fail = [&](const std::string& op, const std::string& path) {
      if (op == c.op && path == c.path) throw RuntimeError(kErrPermissionDenied);
    };
    EXPECT_EQ(1, fresh.Run());
    EXPECT_EQ(c.message, fresh.Message());
    if (c.old_page) {
      EXPECT_EQ(OlderPage(), fresh.host.Read("/m/Index.html"));
    }
    fresh.ExpectTreeKept();
  }
}

// A file changes between the listing and its row: the row shows the file as it is when the
// row reads it, the tag included; a file gone by then ends the run with a message naming it
// and no half row.
TEST(RunFaultTest, FileChangesBetweenListingAndRow) {
  const struct {
    const char* what;
    const char* op;  // the step before which the file changes
    const char* path;
    const char* data;  // the new contents; nullptr: the file is deleted
    const char* row;   // a text the row must show; the message when the file is gone
  } cases[] = {
      {"mp3 shrinks below a tag", "open", "/m/a.mp3", "short", "      5\r\n"},
      {"text grows", "facts", "/m/b.txt", "a longer text, 1234 bytes", "       25\r\n"},
      {"mp3 vanishes", "open", "/m/a.mp3", nullptr,
       "tamblo: /m/a.mp3: file not found (error 53)\n"},
      {"text vanishes", "facts", "/m/b.txt", nullptr,
       "tamblo: /m/b.txt: file not found (error 53)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene t;
    bool done = false;
    t.host.fail = [&](const std::string& op, const std::string& path) {
      if (done || op != c.op || path != c.path) return;
      done = true;
      if (c.data) {
        t.host.AddFile(path, c.data, 1700010000);
      } else {
        t.host.Delete(path);
      }
    };
    const int status = t.Run();
    const std::string page = t.host.Read("/m/Index.html");
    // The change is the only one the tree may show afterwards.
    if (c.data) {
      t.before[c.path] = Entry{false, c.data, 1700010000, 0};
    } else {
      t.before.erase(c.path);
    }
    if (c.data) {
      EXPECT_EQ(0, status) << t.Message();
      EXPECT_NE(std::string::npos, page.find(c.row)) << page;
      EXPECT_NE(std::string::npos, page.find("15.11.2023 01:00")) << "the new time";
      if (std::string(c.path) == "/m/a.mp3") {
        EXPECT_EQ(std::string::npos, page.find("Artist : Anna")) << "a tag no longer there";
      }
      EXPECT_TRUE(IsCompletePage(page));
    } else {
      EXPECT_EQ(1, status);
      EXPECT_EQ(c.row, t.Message());
      const std::string name = std::string(c.path).substr(3);
      EXPECT_EQ(std::string::npos, page.find(">" + name + "<")) << "a row of a vanished file";
      EXPECT_FALSE(IsCompletePage(page));
    }
    t.ExpectTreeKept();
  }

  // An MP3 file that gains a tag after the listing shows that tag and its new size.
  Scene t;
  const std::string grown = std::string(1000, 'x') + Id3v1Tag("Neu", "Clara");
  t.host.fail = [&](const std::string& op, const std::string& path) {
    if (op == "open" && path == "/m/sub1/c.mp3") t.host.AddFile(path, grown, 1700000200);
  };
  ASSERT_EQ(0, t.Run()) << t.Message();
  const std::string page = t.host.Read("/m/sub1/Index.html");
  EXPECT_NE(std::string::npos, page.find("Artist : Clara<br>")) << page;
  EXPECT_NE(std::string::npos, page.find("      1.128\r\n")) << page;
  t.before["/m/sub1/c.mp3"].data = grown;
  t.ExpectTreeKept();
}

}  // namespace
}  // namespace tamblo
