// What a run may touch, on an in-memory host in both path styles: only the chosen directory's
// own folders (a folder link that leads out is neither entered nor listed unless links are
// followed), never another program's "Index.html", never through a layout folder that is a
// link; the temporaries of runs that ended are cleared away; running out of memory is error 7,
// reported by the handler that would see any other error there.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "autorun/autorun.h"
#include "cli/cli.h"
#include "platform/error.h"
#include "platform/temporary.h"
#include "run/run.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

struct Tree {
  explicit Tree(const PathStyle& s) : style(s), host(s) {
    host.program_folder = P("C:\\Prog\\");
    options.program_dir = host.program_folder;
    for (const char* f : kSupportFiles) host.AddFile(options.program_dir + f, f);
    host.memory_settings.exists = true;  // made by the start-up
  }
  std::string P(const std::string& windows) const { return InStyle(style, windows); }
  void File(const std::string& w, const std::string& data = "x") { host.AddFile(P(w), data, 1700000000); }
  void Run(const std::string& chosen, int subdirs, int autorun = 0, bool follow = false) {
    options.chosen_directory = P(chosen);
    options.whole_tree = subdirs == 1;
    options.sound_only = false;
    options.autorun = autorun == 1;
    options.follow_links = follow;
    result = ConversionRun(options, host, ui);
  }
  std::vector<std::string> Pages() const {
    std::vector<std::string> out;
    for (const std::string& op : host.log) {
      if (op.rfind("create ", 0) == 0) out.push_back(op.substr(7));
    }
    return out;
  }
  std::vector<std::string> Ps(const std::vector<std::string>& windows) const {
    std::vector<std::string> out;
    for (const std::string& w : windows) out.push_back(P(w));
    return out;
  }
  // Every file below `dir` with its bytes.
  std::map<std::string, std::string> Files(const std::string& dir) const {
    std::map<std::string, std::string> out;
    for (const std::string& name : host.Names(dir)) {
      const std::string path = JoinPath(style, dir, name);
      if (const_cast<FakeHost&>(host).DirectoryExists(path)) {
        for (auto& f : Files(path)) out.insert(f);
      } else {
        out[path] = host.Read(path);
      }
    }
    return out;
  }

  PathStyle style;
  FakeHost host;
  RunOptions options;
  RunResult result;
  RecordingUi ui;
};

class OwnGroundTest : public ::testing::TestWithParam<PathStyle> {};

// D holds A (a folder), Out (a link to the folder Else beside D), In (a link to A) and A\Up (a
// link back to D). Links inside the tree are walked as before, each folder once; the link
// leading out is passed over unless links are followed.
TEST_P(OwnGroundTest, FolderLinksThatLeadOutAreNeitherEnteredNorListed) {
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "following links" : "not following links");
    Tree t(GetParam());
    t.File("C:\\D\\A\\a.txt");
    t.File("C:\\Else\\E1\\e.txt");
    t.File("C:\\D\\Out\\E1\\e.txt");  // what the link shows of Else
    t.host.AddDir(t.P("C:\\D\\In"));
    t.host.AddDir(t.P("C:\\D\\A\\Up"));
    t.host.SetLink(t.P("C:\\D\\Out"), t.P("C:\\Else"));
    t.host.SetLink(t.P("C:\\D\\In"), t.P("C:\\D\\A"));
    t.host.SetLink(t.P("C:\\D\\A\\Up"), t.P("C:\\D"));
    const auto outside = t.Files(t.P("C:\\Else"));

    t.Run("C:\\D", 1, 0, follow);

    if (follow) {
      EXPECT_EQ(t.Ps({"C:\\D\\Index.html", "C:\\D\\A\\Index.html", "C:\\D\\Out\\Index.html",
                      "C:\\D\\Out\\E1\\Index.html"}),
                t.Pages());
      EXPECT_EQ(t.Ps({"C:\\D", "C:\\D\\A", "C:\\D\\Out", "C:\\D\\Out\\E1"}), t.result.directories.Paths());
    } else {
      EXPECT_EQ(t.Ps({"C:\\D\\Index.html", "C:\\D\\A\\Index.html"}), t.Pages());
      EXPECT_EQ(t.Ps({"C:\\D", "C:\\D\\A"}), t.result.directories.Paths());
      const std::string page = t.host.Read(t.P("C:\\D\\Index.html"));
      EXPECT_EQ(std::string::npos, page.find("Out")) << "a link to a folder outside";
      EXPECT_NE(std::string::npos, page.find("In" + t.P("\\") + "Index.html"));
    }
    EXPECT_EQ(outside, t.Files(t.P("C:\\Else")));
    EXPECT_TRUE(t.ui.notices.empty());
  }
}

// An existing "Index.html" is replaced only when it begins as this program's pages do, in any
// of its versions; any other stays as it is, is named in a notice, and the run goes on: the
// folders below still get their pages, and the parent's link leads to that folder's own page.
TEST_P(OwnGroundTest, AnotherProgramsIndexPageIsLeftAlone) {
  std::string other_maker = OlderPage();
  other_maker.replace(other_maker.find("Die Tamblo-Entwickler"), 21, "J. Vorel &amp; Co");
  std::string other_title = OlderPage();
  other_title.replace(other_title.find("Verzeichnisse in HTML"), 21, "Handbuch, Kapitel 1  ");
  const struct {
    const char* what;
    std::string page;
    bool foreign;
  } cases[] = {
      {"an older page of ours", OlderPage(), false},
      {"a page of an earlier version, by another maker name", other_maker, false},
      {"a page of ours cut short in its head", OlderPage().substr(0, 250), false},
      {"an empty file", "", false},
      {"a manual's index page",
       "<!DOCTYPE html>\r\n<html><head><title>Handbuch</title></head>\r\n<body>...</body></html>\r\n",
       true},
      {"our first lines with another title", other_title, true},
      {"a text file", "Notizen\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t(GetParam());
    t.File("C:\\D\\Sub\\Index.html", c.page);
    t.File("C:\\D\\Sub\\Deeper\\d.txt");
    const std::string page = t.P("C:\\D\\Sub\\Index.html");

    t.Run("C:\\D", 1);

    const std::vector<std::string> all = t.Ps(
        {"C:\\D\\Index.html", "C:\\D\\Sub\\Index.html", "C:\\D\\Sub\\Deeper\\Index.html"});
    if (c.foreign) {
      EXPECT_EQ(c.page, t.host.Read(page));
      EXPECT_EQ((std::vector<std::string>{all[0], all[2]}), t.Pages());
      ASSERT_EQ(1u, t.ui.notices.size());
      EXPECT_EQ(RunNotice::kForeignPage, t.ui.notices[0].kind);
      EXPECT_EQ(page, t.ui.notices[0].path);
    } else {
      EXPECT_TRUE(IsCompletePage(t.host.Read(page)));
      EXPECT_EQ(all, t.Pages());
      EXPECT_TRUE(t.ui.notices.empty());
    }
    EXPECT_NE(std::string::npos, t.host.Read(all[0]).find("<A HREF=\"" + page + "\">"));
  }

  // The chosen directory's own page in the one-level mode.
  Tree t(GetParam());
  t.File("C:\\D\\Index.html", "<html>\r\n");
  t.Run("C:\\D", 0);
  EXPECT_EQ("<html>\r\n", t.host.Read(t.P("C:\\D\\Index.html")));
  EXPECT_TRUE(t.Pages().empty());
  EXPECT_EQ(1u, t.ui.notices.size());
}

// The temporaries that a run which ended left behind (of a page, or of another file) go when
// the folder's page is written; one of a running program stays, and so does a file that only
// looks like one.
TEST_P(OwnGroundTest, StaleTemporariesBesideAPageAreRemoved) {
  Tree t(GetParam());
  const std::string stale = TemporaryName("Index.html", 4711, 3);
  const std::string running = TemporaryName("Index.html", FakeHost::kProcess, 900);
  const std::string other = TemporaryName("Autorun.inf", 4711, 3);
  const std::string look_alike = ".Index.html.tamblo-notes.tmp";
  for (const std::string& n : {stale, running, other, look_alike}) {
    t.host.AddFile(t.P("C:\\D\\") + n, "part of a page", 0, kAttrHidden);
  }
  t.File("C:\\D\\a.txt");
  t.Run("C:\\D", 1);
  // A page's folder clears away the page's temporaries only: the root's other files have
  // their own clean-up.
  EXPECT_EQ((std::vector<std::string>{running, other, look_alike, "a.txt", "Index.html"}),
            t.host.Names(t.P("C:\\D")));
  EXPECT_EQ(std::string::npos, t.host.Read(t.P("C:\\D\\Index.html")).find("tamblo-"))
      << "a temporary listed as a file";
}

// A layout folder "Autorun" that is a link ends the run with the standard report before
// anything is written, into it or anywhere else.
TEST_P(OwnGroundTest, AnAutorunFolderThatIsALinkEndsTheRunFirst) {
  Tree t(GetParam());
  t.File("C:\\Other\\mine.gif", "mine");
  t.File("C:\\CD\\Autorun\\mine.gif", "mine");
  t.host.SetLink(t.P("C:\\CD\\Autorun"), t.P("C:\\Other"));
  try {
    t.Run("C:\\CD", 1, 1);
    FAIL() << "the run went on";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(kErrPathFileAccess, e.number());
  }
  EXPECT_TRUE(t.host.log.empty()) << t.host.log.front();
  EXPECT_FALSE(t.host.Exists(t.P("C:\\CD\\Autorun.inf")));
}

// Running out of memory where the host is asked for something: error 7 on the command line,
// naming the page where the file section was being written; in the window the file section's
// message there, elsewhere it leaves the run for the standard report of the window's handler.
TEST_P(OwnGroundTest, OutOfMemoryIsError7ThroughTheUsualHandler) {
  const std::string report = "tamblo: out of memory (error 7)\n";
  const std::string in_page = "tamblo: " + InStyle(GetParam(), "C:\\D\\Index.html") +
                              ": out of memory (error 7)\n";
  const struct {
    const char* what;
    const char* op;
    const char* path;
    std::string message;
  } cases[] = {
      {"listing a folder", "list", "C:\\D\\Sub", report},
      {"copying a support file", "copy", "C:\\Prog\\MP3.gif", report},
      {"writing a page's head", "create", "C:\\D\\Sub\\Index.html", report},
      {"reading a tag", "open", "C:\\D\\a.mp3", in_page},
      {"reading a file's facts", "facts", "C:\\D\\b.txt", in_page},
  };
  ScopedEnvironment lc_all("LC_ALL", "C");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t(GetParam());
    t.File("C:\\D\\a.mp3", Id3v1Tag("T", "A"));
    t.File("C:\\D\\b.txt");
    t.File("C:\\D\\Sub\\c.txt");
    const std::string op = c.op, path = t.P(c.path);
    t.host.fail = [op, path](const std::string& o, const std::string& p) {
      if (o == op && p == path) throw std::bad_alloc();
    };
    const CommandOutcome o = RunCaptured({"-r", "-a", t.P("C:\\D")}, t.host);
    EXPECT_EQ(1, o.status);
    EXPECT_EQ(c.message, o.err);

    Tree w(GetParam());
    w.File("C:\\D\\a.mp3", Id3v1Tag("T", "A"));
    w.File("C:\\D\\b.txt");
    w.File("C:\\D\\Sub\\c.txt");
    w.host.fail = t.host.fail;
    if (c.message == in_page) {
      EXPECT_THROW(w.Run("C:\\D", 1, 1), ProgramEnd);
      ASSERT_EQ(1u, w.ui.messages.size());
      EXPECT_EQ("Fehlercode 7 (Button_Convert)", w.ui.messages[0].text);
    } else {
      EXPECT_THROW(w.Run("C:\\D", 1, 1), std::bad_alloc);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, OwnGroundTest,
                         ::testing::Values(PathStyle::Windows(), PathStyle::Posix()),
                         [](const ::testing::TestParamInfo<PathStyle>& i) {
                           return StyleName(i.param);
                         });

}  // namespace
}  // namespace tamblo
