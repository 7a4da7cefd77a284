// The search files as whole runs leave them on an in-memory host: which runs write them, the
// index the same for any number of threads, and what an error leaves.
#include <gtest/gtest.h>

#include "page/search_index.h"
#include "platform/error.h"
#include "run/run.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

struct SearchWorld {
  explicit SearchWorld(const PathStyle& s) : style(s), host(s) {
    options.program_dir = P("C:\\Programme\\Tamblo\\");
    host.AddFile(P("C:\\M\\a.mp3"), std::string(50, 'x') + Id3v1Tag("Hunter", "Bj\xF6rk", "Homogenic", "1997"),
                 1700000000);
    host.AddFile(P("C:\\M\\b.txt"), "bb", 1700000060);
    host.AddFile(P("C:\\M\\A\\c.txt"), "c", 0);
    host.AddFile(P("C:\\M\\A\\D\\d \"1\".txt"), "d", 0);
    host.AddFile(P("C:\\M\\B\\Index.html"), "<html>another program's page</html>");
    host.AddFile(P("C:\\M\\B\\e.txt"), "e");
    host.AddFile(P("C:\\M\\_tamblo\\search-index.js"), "older");
  }
  std::string P(const std::string& windows) const { return InStyle(style, windows); }
  std::string Index() const { return host.Read(P("C:\\M\\_tamblo\\search-index.js")); }
  void Run(PageStyle page_style = PageStyle::kModern, int subdirs = 1, unsigned jobs = 1) {
    options.chosen_directory = P("C:\\M");
    options.whole_tree = subdirs == 1;
    options.sound_only = false;
    options.jobs = jobs;
    options.style = page_style;
    options.labels = PageLanguage::kEnglish;
    if (options.errors == ErrorPolicy::kShowAndEnd) options.errors = ErrorPolicy::kStop;
    host.concurrent_reads = jobs > 1;
    ConversionRun(options, host, ui, result);
  }

  PathStyle style;
  FakeHost host;
  RunOptions options;
  RunResult result;
  RecordingUi ui;
};

class SearchRunTest : public ::testing::TestWithParam<PathStyle> {};

INSTANTIATE_TEST_SUITE_P(Styles, SearchRunTest,
                         ::testing::Values(PathStyle::Windows(), PathStyle::Posix()),
                         [](const auto& info) { return StyleName(info.param); });

// Every page of ours once, in the run's order, with its rows as the page lists them; another
// program's page is passed over, and its folder with it.
TEST_P(SearchRunTest, AWholeTreeModernRunIndexesItsPagesTheSameForAnyThreads) {
  const std::string expected =
      "var tambloIndex={v:1,root:\"M\",folders:[\n"
      "[-1,\"\",\"a.mp3\x1f" "Bj\xC3\xB6rk\x1fHunter\x1fHomogenic\x1e" "b.txt\","
      "\"4y\x1fgva51\x1f" "1997\x1e" "2\x1fgva52\"],\n"
      "[0,\"A\",\"c.txt\",\"1\x1f" "0\"],\n"
      "[1,\"D\",\"d \\\"1\\\".txt\",\"1\x1f" "0\"],\n"
      "]};\n";
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    SearchWorld w(GetParam());
    w.Run(PageStyle::kModern, 1, jobs);
    EXPECT_EQ(w.Index(), expected);
    // Again, with every page left as it is.
    w.host.compares = true;
    w.Run(PageStyle::kModern, 1, jobs);
    EXPECT_EQ(w.result.unchanged, 3u);
    EXPECT_EQ(w.Index(), expected);
    EXPECT_EQ(w.host.Read(w.P("C:\\M\\_tamblo\\search.html")), SearchPage("M", PageLanguage::kEnglish));
    EXPECT_EQ(w.host.Read(w.P("C:\\M\\_tamblo\\search.js")), std::string(SearchScript()));
  }
}

TEST_P(SearchRunTest, OneLevelAndClassicRunsLeaveTheSearchAlone) {
  SearchWorld w(GetParam());
  w.Run(PageStyle::kModern, 0);
  EXPECT_EQ(w.Index(), "older");
  EXPECT_FALSE(w.host.Exists(w.P("C:\\M\\_tamblo\\search.html")));
  w.Run(PageStyle::kClassic, 1);
  EXPECT_EQ(w.Index(), "older");
  EXPECT_FALSE(w.host.Exists(w.P("C:\\M\\_tamblo\\search.html")));
}

// An error that ends the run leaves the older index, and no temporary of the new one; with -k
// the run goes on and the index holds every page but the failed one.
TEST_P(SearchRunTest, AFailedPageEndsTheIndexOrIsLeftOutOfIt) {
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    SearchWorld w(GetParam());
    const std::string failing = w.P("C:\\M\\A\\Index.html");
    w.host.fail = [failing](const std::string& op, const std::string& path) {
      if (op == "create" && path == failing) throw RuntimeError(kErrPermissionDenied);
    };
    EXPECT_THROW(w.Run(PageStyle::kModern, 1, jobs), RuntimeError);
    EXPECT_EQ(w.Index(), "older");
    for (const std::string& name : w.host.Names(w.P("C:\\M\\_tamblo"))) {
      EXPECT_NE(name[0], '.') << name;
    }

    w.options.errors = ErrorPolicy::kGoOn;
    w.Run(PageStyle::kModern, 1, jobs);
    const std::string index = w.Index();
    EXPECT_NE(index.find("\n[-1,\"\",\"a.mp3"), std::string::npos) << index;
    EXPECT_EQ(index.find("c.txt"), std::string::npos) << index;
    EXPECT_NE(index.find("\n[0,\"A/D\",\"d \\\"1\\\".txt\""), std::string::npos) << index;
  }
}

}  // namespace
}  // namespace tamblo
