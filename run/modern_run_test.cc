// Whole runs in the modern style on an in-memory host: which pages are written and replaced,
// what they list, the asset folder, the setting "Style", and the same pages with threads.
#include <gtest/gtest.h>

#include "page/own_page.h"
#include "platform/error.h"
#include "run/modern_run.h"
#include "run/run.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

struct ModernWorld {
  explicit ModernWorld(const PathStyle& s) : style(s), host(s) {
    options.program_dir = P("C:\\Programme\\Tamblo\\");
    host.memory_settings.exists = true;  // made by the start-up
    host.AddFile(P("C:\\M\\Index.html"), OlderPage());
    host.AddFile(P("C:\\M\\a.txt"), "a");
    host.AddFile(P("C:\\M\\Track 10.ogg"), "o");
    host.AddFile(P("C:\\M\\Track 9.opus"), "o");
    // Both tags: the ID3v2 tag is shown.
    host.AddFile(P("C:\\M\\A\\song.mp3"), Id3v2Tag(3, Id3v2Frame(3, "TPE1", std::string("\3Zo\xC3\xAB", 6))) +
                                              std::string(50, 'x') + Id3v1Tag("T", "Anna", "Al", "1999"));
    host.AddFile(P("C:\\M\\A\\old.mp3"), std::string(50, 'x') + Id3v1Tag("T", "Ben & <Co>", "Al", "1999"));
    host.AddFile(P("C:\\M\\B\\Index.html"), "<html>another program's page</html>");
    host.AddFile(P("C:\\M\\B\\x.flac"), "f");
    host.AddFile(P("C:\\M\\_tamblo\\notes.txt"), "left from before");
    host.AddDir(P("C:\\M\\autorun\\C"));
  }
  std::string P(const std::string& windows) const { return InStyle(style, windows); }
  std::string Page(const std::string& dir) const { return host.Read(P(dir + "\\Index.html")); }
  // A run of the style `named`, or as the setting "Style" says, as the front ends ask for it.
  void Run(int format = 0, unsigned jobs = 1) {
    options.chosen_directory = P("C:\\M");
    options.whole_tree = true;
    options.sound_only = format != 0;
    options.jobs = jobs;
    options.style = StyleForRun(ReadRunSettings(host.settings()), named);
    host.concurrent_reads = jobs > 1;
    result = ConversionRun(options, host, ui);
  }
  void StyleSetting(const std::string& value) {
    host.memory_settings.Put("Style", value + std::string(1, '\0'));
  }
  bool Modern(const std::string& dir) const {
    return Page(dir).rfind("<!DOCTYPE html>\n", 0) == 0;
  }

  PathStyle style;
  FakeHost host;
  RunOptions options;
  std::optional<PageStyle> named;
  RunResult result;
  RecordingUi ui;
};

class ModernRunTest : public ::testing::TestWithParam<PathStyle> {};

TEST_P(ModernRunTest, WholeTree) {
  ModernWorld w(GetParam());
  w.named = PageStyle::kModern;
  w.Run();
  // Our classic page replaced, another program's page left, the asset folder and "autorun"
  // neither listed nor given a page.
  EXPECT_TRUE(w.Modern("C:\\M"));
  EXPECT_TRUE(w.Modern("C:\\M\\A"));
  EXPECT_EQ("<html>another program's page</html>", w.Page("C:\\M\\B"));
  EXPECT_EQ("", w.Page("C:\\M\\_tamblo"));
  EXPECT_TRUE(w.Modern("C:\\M\\autorun\\C"));
  for (const ModernAsset& a : ModernAssets()) {
    EXPECT_EQ(a.bytes, w.host.Read(w.P("C:\\M\\_tamblo\\") + a.name)) << a.name;
  }
  EXPECT_FALSE(w.host.Exists(w.P("C:\\M\\Autorun\\MP3.gif"))) << "the classic pictures copied";
  const std::string root = w.Page("C:\\M");
  EXPECT_EQ(std::string::npos, root.find("_tamblo/Index.html"));
  EXPECT_EQ(std::string::npos, root.find("autorun/Index.html"));
  EXPECT_NE(std::string::npos, root.find("<a href=\"A/Index.html\">"));
  EXPECT_NE(std::string::npos, root.find("<a href=\"B/Index.html\">"));
  EXPECT_NE(std::string::npos, root.find("href=\"_tamblo/search.html\""));
  // Rows in natural order.
  const size_t nine = root.find(">Track 9.opus<"), ten = root.find(">Track 10.ogg<");
  EXPECT_LT(root.find(">a.txt<"), nine);
  EXPECT_LT(nine, ten);
  EXPECT_NE(std::string::npos, ten);
  const std::string a = w.Page("C:\\M\\A");
  EXPECT_NE(std::string::npos, a.find("<td>Zo\xC3\xAB</td><td></td><td></td><td></td>")) << a;
  EXPECT_NE(std::string::npos, a.find("<td>Ben &amp; &lt;Co&gt;</td><td>T</td><td>Al</td><td>1999</td>")) << a;
  EXPECT_EQ(3u, w.result.pages);  // B keeps its page

  // A classic run replaces the modern pages and leaves the asset folder be.
  w.named = PageStyle::kClassic;
  w.Run();
  EXPECT_TRUE(BeginsAsOwnPage(w.Page("C:\\M")));
  EXPECT_FALSE(w.Modern("C:\\M"));
  EXPECT_FALSE(w.Modern("C:\\M\\A"));
}

TEST_P(ModernRunTest, SoundOnlyListsEveryModernSoundKindAndThreadsGiveTheSamePages) {
  ModernWorld one(GetParam()), four(GetParam());
  for (ModernWorld* w : {&one, &four}) {
    w->named = PageStyle::kModern;
  }
  one.Run(1, 1);
  four.Run(1, 4);
  for (const char* d : {"C:\\M", "C:\\M\\A", "C:\\M\\autorun\\C"}) {
    EXPECT_EQ(one.Page(d), four.Page(d)) << d;
  }
  const std::string root = one.Page("C:\\M");
  EXPECT_EQ(std::string::npos, root.find("a.txt"));
  EXPECT_NE(std::string::npos, root.find(">Track 9.opus<"));
  EXPECT_NE(std::string::npos, root.find(">Track 10.ogg<"));
  // What each folder holds, as its own page lists it.
  EXPECT_NE(std::string::npos, root.find(">A</a> <small>2 Dateien</small>")) << root;
  EXPECT_NE(std::string::npos, root.find(">B</a> <small>1 Datei</small>")) << root;
  EXPECT_EQ(one.result.files, four.result.files);
  EXPECT_EQ(4u, one.result.files);
}

TEST_P(ModernRunTest, TheSettingStyleIsReadAtEveryRunUnlessTheCommandLineNamesAStyle) {
  ModernWorld w(GetParam());
  w.options.labels = PageLanguage::kGerman;
  w.StyleSetting("Modern");
  w.Run();
  EXPECT_TRUE(w.Modern("C:\\M"));
  EXPECT_NE(std::string::npos, w.Page("C:\\M").find("<html lang=\"de\">"));
  w.StyleSetting("classic");
  w.Run();
  EXPECT_FALSE(w.Modern("C:\\M"));
  w.StyleSetting("modern");
  w.named = PageStyle::kClassic;  // --style classic
  w.Run();
  EXPECT_FALSE(w.Modern("C:\\M"));
}

TEST_P(ModernRunTest, ARunAgainLeavesThePagesAndAnErrorKeepsTheOlderPageWithEveryNumberOfThreads) {
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    ModernWorld w(GetParam());
    w.named = PageStyle::kModern;
    w.host.compares = true;
    w.Run(0, jobs);
    const std::string root = w.Page("C:\\M");
    w.host.log.clear();
    w.Run(0, jobs);
    for (const std::string& op : w.host.log) EXPECT_NE(0u, op.rfind("create ", 0)) << op;
    EXPECT_EQ(3u, w.result.pages);
    EXPECT_EQ(3u, w.result.unchanged);
    EXPECT_EQ(5u, w.result.files);

    // A file that cannot be opened: its page stays as it was, the run goes on.
    w.host.AddFile(w.P("C:\\M\\a.txt"), "changed");
    const std::string song = w.P("C:\\M\\A\\song.mp3");
    w.host.fail = [song](const std::string& op, const std::string& path) {
      if (op == "open" && path == song) throw RuntimeError(kErrPermissionDenied);
    };
    const std::string a = w.Page("C:\\M\\A");
    w.options.errors = ErrorPolicy::kGoOn;
    w.ui.notices.clear();
    w.Run(0, jobs);
    EXPECT_EQ(a, w.Page("C:\\M\\A"));
    EXPECT_NE(root, w.Page("C:\\M"));
    ASSERT_EQ(2u, w.ui.notices.size());
    EXPECT_EQ(RunNotice::kSkippedError, w.ui.notices[0].kind);
    EXPECT_EQ(song, w.ui.notices[0].path);
    EXPECT_EQ(kErrPermissionDenied, w.ui.notices[0].error);
    EXPECT_EQ(RunNotice::kForeignPage, w.ui.notices[1].kind);  // B's
    EXPECT_EQ(2u, w.result.pages);
  }
}

// The counts a folder's listing leaves for its parent's page: what that folder's own page
// would list, told once, and only when the listing came before the page asked.
TEST(ListedCountsTest, KeepsWhatTheFoldersOwnPageListsUntilItsParentAsks) {
  DirListing raw;
  raw.entries = {{"Sub", kAttrDirectory},       {"AutoRun ", kAttrDirectory},
                 {"skip-me", kAttrDirectory},   {"song.flac", 0},
                 {"notes.txt", 0},              {"INDEX.HTML", 0},
                 {"shelexec.exe", 0},           {"skip-me.mp3", 0},
                 {".hidden.mp3", kAttrHidden},  {std::string("b\0d.mp3", 6), 0},
                 {"unreadable.mp3", kInvalidAttributes}};
  struct Case {
    bool sound_only;
    std::vector<std::string> exclude;
    size_t files, folders;
  } cases[] = {
      {false, {}, 3, 2},           // Sub, skip-me; song.flac, notes.txt, skip-me.mp3
      {true, {}, 2, 2},            // -s: song.flac, skip-me.mp3
      {false, {"skip-me*"}, 2, 1},
      {true, {"*.flac"}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclude.empty() ? "no pattern" : c.exclude[0]);
    SCOPED_TRACE(c.sound_only);
    RunOptions options;
    options.chosen_directory = "/m";
    options.sound_only = c.sound_only;
    options.exclude = c.exclude;
    ListedCounts kept(options, PathStyle::Posix());
    kept.Listed("/m/a", raw);
    FolderCounts counts;
    ASSERT_TRUE(kept.Take("/m/a", counts));
    EXPECT_EQ(c.files, counts.files);
    EXPECT_EQ(c.folders, counts.folders);
    EXPECT_FALSE(kept.Take("/m/a", counts)) << "told twice";
  }

  RunOptions options;
  options.chosen_directory = "/m";
  options.sound_only = false;
  ListedCounts kept(options, PathStyle::Posix());
  FolderCounts counts;
  kept.Listed("/m", raw);
  EXPECT_FALSE(kept.Take("/m", counts)) << "the chosen directory is on no page";
  // Asked for before the walk listed it: the page listed it itself, and nothing is kept.
  EXPECT_FALSE(kept.Take("/m/b", counts));
  kept.Listed("/m/b", raw);
  EXPECT_FALSE(kept.Take("/m/b", counts));
  // Listed twice before the page asks: the later listing holds.
  DirListing one;
  one.entries = {{"x.mp3", 0}};
  kept.Listed("/m/c", raw);
  kept.Listed("/m/c", one);
  ASSERT_TRUE(kept.Take("/m/c", counts));
  EXPECT_EQ(1u, counts.files);
  EXPECT_EQ(0u, counts.folders);
}

INSTANTIATE_TEST_SUITE_P(Styles, ModernRunTest,
                         ::testing::Values(PathStyle::Windows(), PathStyle::Posix()),
                         [](const auto& info) { return info.param.has_drive ? "Windows" : "Posix"; });

}  // namespace
}  // namespace tamblo
