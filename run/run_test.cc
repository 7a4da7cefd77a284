// Whole runs on an in-memory host, every page compared byte for byte with the page layout, in
// both path styles. The cases are written in the Windows style (see InStyle).
#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "autorun/autorun.h"
#include "platform/error.h"
#include "settings/settings.h"
#include "tests/expected_page.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

using expected::DirLink;
using expected::Tag;

const int64_t kTime = 1700000000;  // 14.11.2023 22:13 UTC, the fake host's local time
const char kDate[] = "14.11.2023 22:13";

// One host with the options of a run, and the expected pages of a run on it.
struct World {
  explicit World(const PathStyle& s) : style(s), host(s) {
    options.program_dir = P("C:\\Programme\\Tamblo\\");
    pictures = options.program_dir;
    host.memory_settings.exists = true;  // made by the start-up
  }

  std::string P(const std::string& windows) const { return InStyle(style, windows); }
  void Dir(const std::string& w) { host.AddDir(P(w)); }
  void File(const std::string& w, const std::string& data = "", uint32_t attributes = 0) {
    host.AddFile(P(w), data, kTime, attributes);
  }
  void SupportFiles() {
    for (const char* f : kSupportFiles) host.AddFile(options.program_dir + f, std::string("our ") + f);
  }

  void Run(const std::string& chosen, int subdirs, int format = 0, int autorun = 0) {
    options.chosen_directory = P(chosen);
    options.whole_tree = subdirs == 1;
    options.sound_only = format != 0;
    options.autorun = autorun == 1;
    ConversionRun(options, host, ui, result);
  }

  std::string Page(const std::string& dir) const { return host.Read(P(dir + "\\Index.html")); }

  /// The pages created, in order.
  std::vector<std::string> Created() const {
    std::vector<std::string> out;
    const std::string page = "Index.html";
    for (const std::string& op : host.log) {
      if (op.rfind("create ", 0) == 0 && op.size() >= page.size() &&
          op.compare(op.size() - page.size(), page.size(), page) == 0) {
        out.push_back(op.substr(7));
      }
    }
    return out;
  }
  std::vector<std::string> PagesOf(const std::vector<std::string>& dirs) const {
    std::vector<std::string> out;
    for (const std::string& d : dirs) out.push_back(P(d + "\\Index.html"));
    return out;
  }

  // Expected pieces, with paths in Windows notation and texts in page bytes.
  std::string Pic(const std::string& name) const { return pictures + name; }
  std::string Want(const std::string& heading, const std::vector<DirLink>& links,
                   const std::string& files = "") const {
    return expected::Head(P(heading), Pic("background.gif")) +
           expected::Subdirs(links, Pic("Folder_Blue.gif")) + expected::Banner() + files +
           expected::Footer();
  }
  DirLink Link(const std::string& dir) const { return {P(dir + "\\Index.html"), P(dir)}; }
  static std::string Table(const std::string& rows) {
    return expected::TableOpen() + rows + expected::TableClose();
  }
  std::string Plain(const std::string& link, const std::string& name,
                    const std::string& size) const {
    return expected::PlainRow(P(link), name, kDate, size);
  }
  std::string Mp3(const std::string& link, const std::string& name, const Tag& tag,
                  const std::string& size) const {
    return expected::Mp3Row(P(link), name, Pic("MP3.gif"), tag, kDate, size);
  }
  std::string Playlist(const std::string& link, const std::string& name,
                       const std::string& size) const {
    return expected::PlaylistRow(P(link), name, Pic("M3U.gif"), kDate, size);
  }
  std::string Sound(const std::string& link, const std::string& name, const std::string& type,
                    const std::string& size) const {
    return expected::SoundRow(P(link), name, Pic("Music.gif"), type, kDate, size);
  }

  void ExpectPage(const std::string& dir, const std::string& want) const {
    const std::string got = Page(dir);
    EXPECT_EQ(want, got) << "page of " << dir << "\n" << ShowDifference(want, got);
  }

  PathStyle style;
  FakeHost host;
  RunOptions options;
  RunResult result;
  RecordingUi ui;
  std::string pictures;  ///< where the pages find their pictures
};

class RunTest : public ::testing::TestWithParam<PathStyle> {};

TEST_P(RunTest, WholeTreePagesInWalkOrder) {
  World w(GetParam());
  // Each level is walked in name order, ignoring case, whatever order the listing gives.
  w.Dir("C:\\D\\A\\A1\\X");
  w.Dir("C:\\D\\A\\A2");
  w.Dir("C:\\D\\B\\B1");
  w.Dir("C:\\D\\B\\ autoRUN \\Deep");
  w.Dir("C:\\D\\AutoRun\\Inner");
  w.File("C:\\D\\liesmich.txt", "hallo welt!\n");
  w.File("C:\\D\\B\\B1\\b.wav", "RIFF");

  w.Run("C:\\D", 1);

  const std::vector<std::string> order = {
      "C:\\D",        "C:\\D\\A",      "C:\\D\\B",
      "C:\\D\\A\\A1", "C:\\D\\A\\A2",  "C:\\D\\A\\A1\\X",
      "C:\\D\\AutoRun\\Inner", "C:\\D\\B\\B1", "C:\\D\\B\\ autoRUN \\Deep"};
  EXPECT_EQ(w.PagesOf(order), w.Created());
  std::vector<std::string> list1;
  for (const std::string& d : order) list1.push_back(w.P(d));
  EXPECT_EQ(list1, w.result.directories.Paths());

  w.ExpectPage("C:\\D", w.Want("\\D", {w.Link("C:\\D\\A"), w.Link("C:\\D\\B")},
                               World::Table(w.Plain("C:\\D\\liesmich.txt", "liesmich.txt", "12"))));
  w.ExpectPage("C:\\D\\A",
               w.Want("\\D\\A", {w.Link("C:\\D\\A\\A1"), w.Link("C:\\D\\A\\A2")}));
  w.ExpectPage("C:\\D\\B", w.Want("\\D\\B", {w.Link("C:\\D\\B\\B1")}));
  w.ExpectPage("C:\\D\\A\\A1", w.Want("\\D\\A\\A1", {w.Link("C:\\D\\A\\A1\\X")}));
  w.ExpectPage("C:\\D\\A\\A2", w.Want("\\D\\A\\A2", {}));
  w.ExpectPage("C:\\D\\A\\A1\\X", w.Want("\\D\\A\\A1\\X", {}));
  w.ExpectPage("C:\\D\\B\\B1",
               w.Want("\\D\\B\\B1", {},
                      World::Table(w.Sound("C:\\D\\B\\B1\\b.wav", "b.wav", "WAV", "4"))));
  w.ExpectPage("C:\\D\\B\\ autoRUN \\Deep", w.Want("\\D\\B\\ autoRUN \\Deep", {}));
  w.ExpectPage("C:\\D\\AutoRun\\Inner", w.Want("\\D\\AutoRun\\Inner", {}));
  EXPECT_FALSE(w.host.Exists(w.P("C:\\D\\AutoRun\\Index.html")));
  EXPECT_FALSE(w.host.Exists(w.P("C:\\D\\B\\ autoRUN \\Index.html")));
  EXPECT_TRUE(w.ui.messages.empty());
  EXPECT_EQ((std::vector<bool>{true, false}), w.ui.busy_changes);
}

// The window ends a run from Progress when it is closed: the pages before are complete, as an
// uninterrupted run writes them, and no later page is begun, also when threads read ahead.
TEST_P(RunTest, AFrontEndEndsTheRunBeforeAPage) {
  struct StopAt : RecordingUi {
    size_t at = 0;
    void Progress(size_t pages_done, const std::string& dir) override {
      (void)dir;
      if (pages_done == at) throw ProgramEnd{0};
    }
  };
  const std::vector<std::string> order = {"C:\\D", "C:\\D\\A", "C:\\D\\B", "C:\\D\\A\\X"};
  World whole(GetParam());
  for (const std::string& d : order) whole.Dir(d);
  whole.File("C:\\D\\A\\song.mp3", "not a tag");
  whole.Run("C:\\D", 1);
  for (unsigned jobs : {1u, 4u}) {
    for (size_t at = 0; at <= order.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "stop before page " << at << ", " << jobs << " jobs");
      World w(GetParam());
      for (const std::string& d : order) w.Dir(d);
      w.File("C:\\D\\A\\song.mp3", "not a tag");
      w.host.concurrent_reads = jobs > 1;
      w.options.jobs = jobs;
      w.options.chosen_directory = w.P("C:\\D");
      w.options.whole_tree = true;
      w.options.sound_only = false;
      StopAt ui;
      ui.at = at;
      if (at < order.size()) {
        EXPECT_THROW(ConversionRun(w.options, w.host, ui), ProgramEnd);
      } else {
        ConversionRun(w.options, w.host, ui);
      }
      const std::vector<std::string> done(order.begin(), order.begin() + at);
      EXPECT_EQ(w.PagesOf(done), w.Created());
      for (const std::string& d : done) EXPECT_EQ(whole.Page(d), w.Page(d)) << d;
    }
  }
}

TEST_P(RunTest, OneLevelModeLinksThroughTheDrivelessPath) {
  World w(GetParam());
  w.Dir("C:\\Music\\Rock\\Deep");
  w.Dir("C:\\Music\\AUTORUN");
  w.Dir("C:\\Music\\Pop");
  w.File("C:\\Music\\song.mp3", std::string(200, '\x55') + Id3v1Tag("Blue", "Anna", "Erste", "1999"));
  w.File("C:\\Music\\note.txt", "notiz");

  w.Run("C:\\Music", 0);

  EXPECT_EQ(w.PagesOf({"C:\\Music"}), w.Created());
  EXPECT_EQ((std::vector<std::string>{w.P("C:\\Music"), w.P("C:\\Music\\Pop"),
                                      w.P("C:\\Music\\Rock")}),
            w.result.directories.Paths());
  EXPECT_EQ((std::vector<std::string>{w.P("C:\\Music\\Pop"), w.P("C:\\Music\\Rock")}),
            w.result.last_subfolders);
  w.ExpectPage("C:\\Music",
               w.Want("\\Music", {w.Link("C:\\Music\\Pop"), w.Link("C:\\Music\\Rock")},
                      World::Table(w.Plain("\\Music\\note.txt", "note.txt", "5") +
                                   w.Mp3("\\Music\\song.mp3", "song.mp3",
                                         {"Blue", "Anna", "Erste", "1999"}, "328"))));
}

TEST_P(RunTest, DriveRootAsTheChosenDirectory) {
  for (int subdirs : {1, 0}) {
    SCOPED_TRACE(subdirs ? "whole tree" : "one level");
    World w(GetParam());
    w.File("C:\\a.mp3", "0123456789");
    w.File("C:\\Music\\x.txt", "abc");

    w.Run("C:\\", subdirs);

    // The page of a root is named with two separators in a row, which reach the root's file.
    const std::vector<std::string> created = w.Created();
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(w.P("C:\\\\Index.html"), created[0]);
    // A file link never doubles the separator after a root: that would name a network host.
    const std::string link = subdirs ? "C:\\a.mp3" : "\\a.mp3";
    w.ExpectPage("C:\\", w.Want("\\", {w.Link("C:\\Music")},
                                World::Table(w.Mp3(link, "a.mp3", {}, "10"))));
    if (subdirs) {
      EXPECT_EQ(w.PagesOf({"C:\\", "C:\\Music"}), created);
      w.ExpectPage("C:\\Music", w.Want("\\Music", {}, World::Table(w.Plain(
                                                          "C:\\Music\\x.txt", "x.txt", "3"))));
    } else {
      EXPECT_EQ(1u, created.size());
    }
  }
}

TEST_P(RunTest, NamesWithMarkupAndLettersBeyondWindows1252) {
  World w(GetParam());
  const std::string sub = "C:\\D\\Rock & \"Pop\" \xCE\xA9";
  const std::string sub_bytes = "C:\\D\\Rock &amp; &quot;Pop&quot; &#937;";
  w.File(sub + "\\\xE6\x97\xA5 <1>.mp3",
         Id3v1Tag("<Blue> & \"Green\"", "M\xFCller \x80", "Caf\xE9", "2001"));
  w.File(sub + "\\\xF0\x9F\x8E\xB5 & \xC3\xBC.wav");

  w.Run("C:\\D", 1);

  w.ExpectPage("C:\\D", w.Want("\\D", {{w.P(sub_bytes + "\\Index.html"), w.P(sub_bytes)}}));
  // The sound row after the MP3 row shows none of the tag values it was given.
  w.ExpectPage(sub, w.Want(sub_bytes.substr(2), {},
                           World::Table(
                               w.Mp3(sub_bytes + "\\&#26085; &lt;1&gt;.mp3",
                                     "&#26085; &lt;1&gt;.mp3",
                                     {"&lt;Blue&gt; &amp; &quot;Green&quot;", "M\xFCller \x80",
                                      "Caf\xE9", "2001"},
                                     "128") +
                               w.Sound(sub_bytes + "\\&#127925; &amp; \xFC.wav",
                                       "&#127925; &amp; \xFC.wav", "WAV", "0"))));
}

TEST_P(RunTest, AutorunModeRefersToTheRootOfTheDisc) {
  struct Case {
    const char* name;
    const char* chosen;
    int subdirs;
    std::vector<std::string> root_links;  // subdirectories of the chosen directory
  } cases[] = {
      {"a folder as the disc, whole tree", "C:\\CD", 1, {"\\Music"}},
      {"a folder as the disc, one level", "C:\\CD", 0, {"\\Music"}},
      // The program's folder lies on the same drive here, so the root lists it too.
      {"a drive root as the disc", "C:\\", 1, {"\\Music", "\\Programme"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(GetParam());
    w.SupportFiles();
    const std::string r = c.chosen == std::string("C:\\") ? "C:" : c.chosen;
    w.File(r + "\\a.mp3", Id3v1Tag("Eins"));
    w.File(r + "\\Music\\b.wav", "wv");
    w.File(r + "\\Music\\Rock\\c.txt", "c");

    w.Run(c.chosen, c.subdirs, 0, 1);

    w.pictures = w.P("\\Autorun\\");
    std::vector<DirLink> root_links;
    for (const std::string& l : c.root_links) root_links.push_back(w.Link(l));
    w.ExpectPage(c.chosen,
                 w.Want("\\", root_links, World::Table(w.Mp3("\\a.mp3", "a.mp3", {"Eins", "", "", ""}, "128"))));
    if (c.subdirs) {
      // The subdirectory links are relative to the chosen directory, like the headings and
      // the file links, so that they work on the disc also below a folder that became its root.
      w.ExpectPage(r + "\\Music",
                   w.Want("\\Music", {w.Link("\\Music\\Rock")},
                          World::Table(w.Sound("\\Music\\b.wav", "b.wav", "WAV", "2"))));
      w.ExpectPage(r + "\\Music\\Rock",
                   w.Want("\\Music\\Rock", {},
                          World::Table(w.Plain("\\Music\\Rock\\c.txt", "c.txt", "1"))));
    } else {
      EXPECT_EQ(1u, w.Created().size());
    }
    for (const std::string& page : w.Created()) {
      EXPECT_EQ(std::string::npos, page.find("Autorun")) << page;
    }
  }
}

TEST_P(RunTest, AutorunLayout) {
  struct Case {
    const char* name;
    const char* chosen;
    const char* inf;     // where Autorun.inf is written
    const char* folder;  // AutorunDir
    void (*before)(World& w);
    bool makes_folder;
    const char* kept = nullptr;  // a file of the user's in the folder
  } cases[] = {
      {"fresh", "C:\\CD", "C:\\CD\\Autorun.inf", "C:\\CD\\Autorun\\", [](World&) {}, true},
      {"a drive root", "C:\\", "C:\\Autorun.inf", "C:\\Autorun\\", [](World&) {}, true},
      {"an older file and a folder in use", "C:\\CD", "C:\\CD\\Autorun.inf", "C:\\CD\\Autorun\\",
       [](World& w) {
         w.File("C:\\CD\\Autorun.inf", "[autorun]\r\nopen=other.exe\r\nicon=x.ico\r\n");
         w.File("C:\\CD\\Autorun\\mine.txt", "mine");
         w.File("C:\\CD\\Autorun\\MP3.gif", "an old picture");
       },
       false, "C:\\CD\\Autorun\\mine.txt"},
      {"an older hidden file", "C:\\CD", "C:\\CD\\Autorun.inf", "C:\\CD\\Autorun\\",
       [](World& w) { w.File("C:\\CD\\Autorun.inf", "old and hidden, longer than the new one\r\n"
                             "[autorun]\r\nopen=x\r\n", kAttrHidden); },
       true},
      {"an empty folder", "C:\\CD", "C:\\CD\\Autorun.inf", "C:\\CD\\Autorun\\",
       [](World& w) { w.Dir("C:\\CD\\Autorun"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(GetParam());
    w.SupportFiles();
    w.Dir(c.chosen);
    c.before(w);

    w.Run(c.chosen, 0, 0, 1);

    EXPECT_EQ(expected::AutorunInf(), w.host.Read(w.P(c.inf)));
    const std::string folder = w.P(c.folder);
    EXPECT_EQ(folder, w.result.autorun_folder);
    std::vector<std::string> copies, mkdirs;
    const std::string chosen = w.P(c.chosen);
    for (const std::string& op : w.host.log) {
      if (op.rfind("copy ", 0) == 0) copies.push_back(op);
      if (op.rfind("mkdir ", 0) == 0) mkdirs.push_back(op);
      // Nothing outside the chosen directory is written, made or removed.
      const std::string target = op.substr(op.find_last_of(' ') + 1);
      EXPECT_EQ(0u, target.rfind(chosen, 0)) << op;
    }
    std::vector<std::string> want_copies;
    for (const char* f : kSupportFiles) {
      want_copies.push_back("copy " + w.options.program_dir + f + " " + folder + f);
      EXPECT_EQ(std::string("our ") + f, w.host.Read(folder + f)) << f;
    }
    EXPECT_EQ(want_copies, copies);
    EXPECT_EQ(c.makes_folder ? std::vector<std::string>{"mkdir " + folder}
                             : std::vector<std::string>{},
              mkdirs);
    if (c.kept) {
      EXPECT_EQ("mine", w.host.Read(w.P(c.kept)));
    }
    EXPECT_EQ(w.P("\\Autorun\\MP3.gif"), w.result.pictures.mp3);
    EXPECT_EQ(w.P("\\Autorun\\M3U.gif"), w.result.pictures.playlist);
    EXPECT_EQ(w.P("\\Autorun\\Folder_Blue.gif"), w.result.pictures.folder);
    EXPECT_EQ(w.P("\\Autorun\\background.gif"), w.result.pictures.background);
    EXPECT_EQ(w.P("\\Autorun\\Music.gif"), w.result.pictures.music);
  }
}

// With relative addresses every link and picture of a page leads from that page: files by
// their names, subdirectory pages by the subdirectory's name, pictures up to the folder
// "Autorun" of the chosen directory; headings and link texts begin at the chosen directory's
// own name. The pictures are copied there, the launcher and "Autorun.inf" only with autorun.
TEST_P(RunTest, RelativeAddressesOnEveryPage) {
  struct Case {
    const char* name;
    const char* chosen;
    int subdirs, autorun;
    const char* shown;  // the chosen directory as headings show it
  } cases[] = {
      {"whole tree", "C:\\CD", 1, 0, "CD"},
      {"whole tree, autorun", "C:\\CD", 1, 1, "CD"},
      {"one level", "C:\\CD", 0, 0, "CD"},
      // The program's folder lies on the same drive here, so the root lists it too.
      {"a drive root", "C:\\", 1, 0, "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(GetParam());
    w.SupportFiles();
    const std::string r = c.chosen == std::string("C:\\") ? "C:" : c.chosen;
    w.File(r + "\\a.mp3", Id3v1Tag("Eins"));
    // A colon would make the bare name read as an address scheme.
    w.File(r + "\\x:y.txt", "xy");
    w.File(r + "\\Music\\b.wav", "wv");
    w.Dir(r + "\\Music\\1:2");
    w.File(r + "\\Music\\Rock & Pop\\#1.m3u", "m3u");
    w.File(r + "\\Music\\Rock & Pop\\c.txt", "c");
    w.options.relative = true;

    w.Run(c.chosen, c.subdirs, 0, c.autorun);

    const std::string shown = c.shown;
    const std::string sub = shown == "\\" ? "\\" : shown + "\\";  // what lies below it
    auto want = [&](const std::string& heading, const std::string& up,
                    const std::vector<DirLink>& links, const std::string& rows) {
      return expected::Head(w.P(heading), up + "Autorun/background.gif") +
             expected::Subdirs(links, up + "Autorun/Folder_Blue.gif") + expected::Banner() +
             World::Table(rows) + expected::Footer();
    };
    std::vector<DirLink> root_links = {{"Music/Index.html", w.P(sub + "Music")}};
    if (shown == "\\") root_links.push_back({"Programme/Index.html", w.P("\\Programme")});
    w.ExpectPage(c.chosen,
                 want(shown, "", root_links,
                      expected::Mp3Row("a.mp3", "a.mp3", "Autorun/MP3.gif", {"Eins", "", "", ""},
                                       kDate, "128") +
                          expected::PlainRow("./x:y.txt", "x:y.txt", kDate, "2")));
    if (c.subdirs) {
      w.ExpectPage(r + "\\Music",
                   want(sub + "Music", "../",
                        {{"./1:2/Index.html", w.P(sub + "Music\\1:2")},
                         {"Rock &amp; Pop/Index.html", w.P(sub + "Music\\Rock &amp; Pop")}},
                        expected::SoundRow("b.wav", "b.wav", "../Autorun/Music.gif", "WAV", kDate,
                                           "2")));
      w.ExpectPage(r + "\\Music\\Rock & Pop",
                   want(sub + "Music\\Rock &amp; Pop", "../../", {},
                        expected::PlaylistRow("%231.m3u", "#1.m3u", "../../Autorun/M3U.gif",
                                              kDate, "3") +
                            expected::PlainRow("c.txt", "c.txt", kDate, "1")));
    } else {
      EXPECT_EQ(1u, w.Created().size());
    }
    const std::string folder = w.P(r + "\\Autorun\\");
    for (const char* f : kSupportFiles) {
      const bool copied = c.autorun || std::string(f) != "shelexec.exe";
      EXPECT_EQ(copied ? std::string("our ") + f : "", w.host.Read(folder + f)) << f;
    }
    EXPECT_EQ(c.autorun == 1, w.host.Exists(w.P(r + "\\Autorun.inf")));
  }
}

TEST_P(RunTest, AMissingSupportFileEndsTheRunBeforeAnyPage) {
  World w(GetParam());
  for (const char* f : kSupportFiles) {
    if (std::string(f) != "M3U.gif") w.host.AddFile(w.options.program_dir + f, f);
  }
  w.File("C:\\CD\\a.txt", "a");
  try {
    w.Run("C:\\CD", 1, 0, 1);
    FAIL() << "the run went on";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(kErrFileNotFound, e.number());
  }
  EXPECT_TRUE(w.Created().empty());
  EXPECT_FALSE(w.host.Exists(w.P("C:\\CD\\Index.html")));
  // What was written and copied before stays.
  EXPECT_EQ(expected::AutorunInf(), w.host.Read(w.P("C:\\CD\\Autorun.inf")));
  EXPECT_EQ("shelexec.exe", w.host.Read(w.P("C:\\CD\\Autorun\\shelexec.exe")));
  EXPECT_EQ("MP3.gif", w.host.Read(w.P("C:\\CD\\Autorun\\MP3.gif")));
  EXPECT_FALSE(w.host.Exists(w.P("C:\\CD\\Autorun\\Folder_Blue.gif")));
  EXPECT_TRUE(w.ui.messages.empty());  // the standard report is the front end's
}

TEST_P(RunTest, ALaterRunWithoutTheOptionRefersToTheProgramsPictures) {
  World w(GetParam());
  w.SupportFiles();
  w.File("C:\\CD\\a.mp3");
  w.Run("C:\\CD", 1, 0, 1);
  w.Run("C:\\CD", 1, 0, 0);

  w.ExpectPage("C:\\CD",
               w.Want("\\CD", {}, World::Table(w.Mp3("C:\\CD\\a.mp3", "a.mp3", {}, "0"))));
  EXPECT_EQ(expected::AutorunInf(), w.host.Read(w.P("C:\\CD\\Autorun.inf")));
  EXPECT_EQ("our MP3.gif", w.host.Read(w.P("C:\\CD\\Autorun\\MP3.gif")));
}

TEST_P(RunTest, FileSection) {
  const PathStyle style = GetParam();
  struct File {
    std::string name;
    std::string data;
    uint32_t attributes;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    int format;
    std::string (*rows)(const World& w);  // the file section after the banner
  };
  const std::vector<File> sorting = {{"b.mp3", "", 0}, {"A.txt", "a", 0}, {"c.wav", "cc", 0}};
  const std::vector<File> kinds = {
      {"Song.MP3", Id3v1Tag("Blue", "Anna"), 0}, {"Mix.M3U", "", 0},  {"a.wav", "", 0},
      {"b.Mid", "", 0},     {"x.mp3.bak", "", 0}, {"a.midi", "", 0}, {"mp3", "", 0},
      {"Zugabe.m3u", "", 0}};
  const Case cases[] = {
      {"sorting ignores case", sorting, 0,
       [](const World& w) {
         return World::Table(w.Plain("C:\\D\\A.txt", "A.txt", "1") +
                             w.Mp3("C:\\D\\b.mp3", "b.mp3", {}, "0") +
                             w.Sound("C:\\D\\c.wav", "c.wav", "WAV", "2"));
       }},
      {"sorting, sound files only", sorting, 1,
       [](const World& w) {
         return World::Table(w.Mp3("C:\\D\\b.mp3", "b.mp3", {}, "0") +
                             w.Sound("C:\\D\\c.wav", "c.wav", "WAV", "2"));
       }},
      // A playlist after an MP3 file is given its tag values and shows none of them.
      {"kinds by the last four characters", kinds, 0,
       [](const World& w) {
         return World::Table(
             w.Plain("C:\\D\\a.midi", "a.midi", "0") + w.Sound("C:\\D\\a.wav", "a.wav", "WAV", "0") +
             w.Sound("C:\\D\\b.Mid", "b.Mid", "MID", "0") +
             w.Playlist("C:\\D\\Mix.M3U", "Mix.M3U", "0") + w.Plain("C:\\D\\mp3", "mp3", "0") +
             w.Mp3("C:\\D\\Song.MP3", "Song.MP3", {"Blue", "Anna", "", ""}, "128") +
             w.Plain("C:\\D\\x.mp3.bak", "x.mp3.bak", "0") +
             w.Playlist("C:\\D\\Zugabe.m3u", "Zugabe.m3u", "0"));
       }},
      {"kinds, sound files only", kinds, 1,
       [](const World& w) {
         return World::Table(
             w.Sound("C:\\D\\a.wav", "a.wav", "WAV", "0") +
             w.Sound("C:\\D\\b.Mid", "b.Mid", "MID", "0") +
             w.Playlist("C:\\D\\Mix.M3U", "Mix.M3U", "0") +
             w.Mp3("C:\\D\\Song.MP3", "Song.MP3", {"Blue", "Anna", "", ""}, "128") +
             w.Playlist("C:\\D\\Zugabe.m3u", "Zugabe.m3u", "0"));
       }},
      {"sound files only and none there", {{"readme.txt", "", 0}, {"Index.htm", "", 0}}, 1,
       [](const World&) { return World::Table(""); }},
      {"no files", {}, 0, [](const World&) { return std::string(); }},
      {"only the excluded names",
       {{"index.HTML", OlderPage(), 0}, {"AUTORUN.INF", "x", 0}, {"ShelExec.EXE", "x", 0}}, 0,
       [](const World&) { return std::string(); }},
      {"excluded names beside a page of another name",
       {{"autorun.inf", "x", 0}, {"Index.htm", "x", 0}, {"SHELEXEC.exe", "x", 0}}, 0,
       [](const World& w) { return World::Table(w.Plain("C:\\D\\Index.htm", "Index.htm", "1")); }},
      {"hidden and system files are not listed, read-only and archived ones are",
       {{"hidden.txt", "", kAttrHidden},
        {"system.mp3", "", kAttrSystem},
        {"both.wav", "", kAttrHidden | kAttrSystem},
        {"readonly.txt", "ro", kAttrReadOnly},
        {"archived.txt", "ar", 0x20}},
       0,
       [](const World& w) {
         return World::Table(w.Plain("C:\\D\\archived.txt", "archived.txt", "2") +
                             w.Plain("C:\\D\\readonly.txt", "readonly.txt", "2"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(style);
    w.Dir("C:\\D");
    for (const File& f : c.files) w.File("C:\\D\\" + f.name, f.data, f.attributes);
    w.Run("C:\\D", 1, c.format);
    w.ExpectPage("C:\\D", w.Want("\\D", {}, c.rows(w)));
  }
}

TEST_P(RunTest, SizesWithTheUsersSeparator) {
  const uint64_t k5GiB = 5ull << 30;
  for (const char* sep : {".", ","}) {
    SCOPED_TRACE(sep);
    World w(GetParam());
    w.host.thousands = sep;
    w.File("C:\\D\\a.txt");
    w.File("C:\\D\\b.txt", std::string(999, 'b'));
    w.File("C:\\D\\c.txt", std::string(1000, 'c'));
    w.File("C:\\D\\d.txt", std::string(1234567, 'd'));
    w.File("C:\\D\\e.txt");
    w.host.SetSize(w.P("C:\\D\\e.txt"), k5GiB);
    w.File("C:\\D\\f.mp3");
    w.host.SetSize(w.P("C:\\D\\f.mp3"), k5GiB);
    w.Run("C:\\D", 1);
    auto n = [&](std::string s) {
      for (char& ch : s) {
        if (ch == '.') ch = *sep;
      }
      return s;
    };
    w.ExpectPage("C:\\D",
                 w.Want("\\D", {},
                        World::Table(w.Plain("C:\\D\\a.txt", "a.txt", "0") +
                                     w.Plain("C:\\D\\b.txt", "b.txt", "999") +
                                     w.Plain("C:\\D\\c.txt", "c.txt", n("1.000")) +
                                     w.Plain("C:\\D\\d.txt", "d.txt", n("1.234.567")) +
                                     w.Plain("C:\\D\\e.txt", "e.txt", n("5.368.709.120")) +
                                     w.Mp3("C:\\D\\f.mp3", "f.mp3", {}, n("5.368.709.120")))));
  }
}

// The lines of a message box, joined by CR.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\r" : "") + lines[i];
  return out;
}

TEST_P(RunTest, AnErrorInTheFileSectionIsShownAndEndsTheProgram) {
  struct Case {
    const char* name;
    const char* file;  // the file whose row fails, between a.txt and c.txt
    void (*fault)(World& w);
    std::string (*message)(const World& w);
  } cases[] = {
      {"a file that vanished after the listing", "b.txt",
       [](World& w) {
         const std::string page = w.P("C:\\D\\Index.html");
         const std::string gone = w.P("C:\\D\\b.txt");
         w.host.fail = [&w, page, gone](const std::string& op, const std::string& path) {
           if (op == "create" && path == page) w.host.Delete(gone);
         };
       },
       [](const World&) { return std::string("Fehlercode 53 (Button_Convert)"); }},
      {"an MP3 file open elsewhere", "b.mp3",
       [](World& w) {
         const std::string mp3 = w.P("C:\\D\\b.mp3");
         w.host.fail = [mp3](const std::string& op, const std::string& path) {
           if (op == "open" && path == mp3) throw RuntimeError(kErrFileAlreadyOpen);
         };
       },
       [](const World& w) {
         return Joined({"Fehlercode 55 (Write_File)", "", "Die Indexdatei ", "",
                        w.P("C:\\D\\Index.html"), "",
                        "ist schon ge\xC3\xB6" "ffnet und kann nicht geschrieben werden.",
                        "Das Programm wird abgebrochen !"});
       }},
      {"a path not found", "b.wav",
       [](World& w) {
         const std::string wav = w.P("C:\\D\\b.wav");
         w.host.fail = [wav](const std::string& op, const std::string& path) {
           if (op == "facts" && path == wav) throw RuntimeError(kErrPathNotFound);
         };
       },
       [](const World&) { return std::string("Fehlercode 76 (Button_Convert)"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(GetParam());
    w.Dir("C:\\D\\S");
    w.File("C:\\D\\a.txt", "a");
    w.File(std::string("C:\\D\\") + c.file, "b");
    w.File("C:\\D\\c.txt", "c");
    c.fault(w);

    EXPECT_THROW(w.Run("C:\\D", 1), ProgramEnd);

    ASSERT_EQ(1u, w.ui.messages.size());
    EXPECT_EQ(c.message(w), w.ui.messages[0].text);
    EXPECT_EQ("Tamblo", w.ui.messages[0].title);
    EXPECT_EQ(16, w.ui.messages[0].style);
    // What came before the row was written, with no rest of the table and no footer; the
    // page was given up, so no page is there (an older one would have stayed).
    const std::string want = expected::Head(w.P("\\D"), w.Pic("background.gif")) +
                             expected::Subdirs({w.Link("C:\\D\\S")}, w.Pic("Folder_Blue.gif")) +
                             expected::Banner() + expected::TableOpen() +
                             w.Plain("C:\\D\\a.txt", "a.txt", "1");
    const std::string got = w.host.dropped[w.P("C:\\D\\Index.html")];
    EXPECT_EQ(want, got) << ShowDifference(want, got);
    EXPECT_FALSE(w.host.Exists(w.P("C:\\D\\Index.html")));
    EXPECT_EQ(w.PagesOf({"C:\\D"}), w.Created());
  }
}

// A directory with more MP3 files than are opened ahead of their rows: every row has its own
// tag and size, in order; a file that cannot be opened ends the run at its own row, after the
// rows before it and before any after it, also when it was tried ahead. With ID3v2 tags shown,
// every other file has one instead of its ID3v1 tag.
TEST_P(RunTest, ManyMp3RowsKeepTheirOrderAndAnErrorStaysAtItsRow) {
  for (const int failing : {-1, 0, 1, 17, 39}) {
    for (const bool id3v2 : {false, true}) {
      SCOPED_TRACE(failing);
      SCOPED_TRACE(id3v2);
      World w(GetParam());
      w.options.id3v2 = id3v2;
      std::vector<std::string> rows;
      for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.mp3", i);
        const std::string n = std::to_string(i);
        const std::string latin1 = std::string(1, '\0');  // the encoding byte of a text frame
        const std::string data =
            id3v2 && i % 2 ? Id3v2Tag(3, Id3v2Frame(3, "TIT2", latin1 + "T" + n) +
                                             Id3v2Frame(3, "TPE1", latin1 + "A" + n)) +
                                 std::string(i, 'x')
                           : std::string(i, 'x') + Id3v1Tag("T" + n, "A" + n);
        w.File(std::string("C:\\D\\") + name, data);
        rows.push_back(w.Mp3(std::string("C:\\D\\") + name, name, {"T" + n, "A" + n, "", ""},
                             std::to_string(data.size())));
        if (i % 3 == 0) {
          const std::string text = std::string(name, 2) + ".txt";
          w.File("C:\\D\\" + text, n);
          rows.push_back(w.Plain("C:\\D\\" + text, text, std::to_string(n.size())));
        }
      }
      std::string before;  // the rows ahead of the failing file
      for (size_t r = 0; r < rows.size(); ++r) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.mp3", failing);
        if (failing >= 0 && rows[r].find(std::string(">") + name + "<") != std::string::npos) break;
        before += rows[r];
      }
      if (failing < 0) {
        w.Run("C:\\D", 1);
        EXPECT_TRUE(w.ui.messages.empty());
        w.ExpectPage("C:\\D", w.Want("\\D", {}, World::Table(before)));
        continue;
      }
      char failing_name[16];
      std::snprintf(failing_name, sizeof failing_name, "%02d.mp3", failing);
      const std::string mp3 = w.P(std::string("C:\\D\\") + failing_name);
      w.host.fail = [mp3](const std::string& op, const std::string& path) {
        if (op == "open" && path == mp3) throw RuntimeError(kErrPermissionDenied);
      };
      EXPECT_THROW(w.Run("C:\\D", 1), ProgramEnd);
      ASSERT_EQ(1u, w.ui.messages.size());
      EXPECT_EQ("Fehlercode 70 (Button_Convert)", w.ui.messages[0].text);
      const std::string want = expected::Head(w.P("\\D"), w.Pic("background.gif")) +
                               expected::Banner() + expected::TableOpen() + before;
      const std::string got = w.host.dropped[w.P("C:\\D\\Index.html")];
      EXPECT_EQ(want, got) << ShowDifference(want, got);
      EXPECT_FALSE(w.host.Exists(w.P("C:\\D\\Index.html")));
    }
  }
}

TEST_P(RunTest, APageThatCannotBeCreatedEndsTheRunAfterTheEarlierPages) {
  World w(GetParam());
  w.Dir("C:\\D\\A");
  w.Dir("C:\\D\\B");
  w.File("C:\\D\\A\\a.txt", "a");
  const std::string refused = w.P("C:\\D\\B\\Index.html");
  w.host.fail = [refused](const std::string& op, const std::string& path) {
    if (op == "create" && path == refused) throw RuntimeError(kErrPermissionDenied);
  };
  try {
    w.Run("C:\\D", 1);
    FAIL() << "the run went on";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(kErrPermissionDenied, e.number());
  }
  EXPECT_TRUE(w.ui.messages.empty());  // the standard report is the front end's
  w.ExpectPage("C:\\D", w.Want("\\D", {w.Link("C:\\D\\A"), w.Link("C:\\D\\B")}));
  w.ExpectPage("C:\\D\\A", w.Want("\\D\\A", {}, World::Table(w.Plain("C:\\D\\A\\a.txt", "a.txt", "1"))));
  EXPECT_FALSE(w.host.Exists(refused));
}

TEST_P(RunTest, AnUnlistableDirectoryContributesNothing) {
  World w(GetParam());
  w.Dir("C:\\D\\A\\A1");
  w.Dir("C:\\D\\B");
  w.File("C:\\D\\A\\a.txt", "a");
  w.host.SetUnlistable(w.P("C:\\D\\A"));
  w.Run("C:\\D", 1);
  EXPECT_EQ(w.PagesOf({"C:\\D", "C:\\D\\A", "C:\\D\\B"}), w.Created());
  w.ExpectPage("C:\\D", w.Want("\\D", {w.Link("C:\\D\\A"), w.Link("C:\\D\\B")}));
  w.ExpectPage("C:\\D\\A", w.Want("\\D\\A", {}));
  w.ExpectPage("C:\\D\\B", w.Want("\\D\\B", {}));
  EXPECT_TRUE(w.ui.messages.empty());
}

TEST_P(RunTest, AnOlderPageIsReplacedNeverAppendedTo) {
  World w(GetParam());
  w.File("C:\\D\\Index.html", OlderPage("OLD PAGE\r\n"));
  w.File("C:\\D\\a.txt", "a");
  w.File("C:\\D\\A\\Index.html",
         OlderPage("OLD HIDDEN PAGE, LONGER THAN A HEAD COULD EVER BE\r\n" + std::string(9000, 'x')),
         kAttrHidden);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    w.Run("C:\\D", 1);
    w.ExpectPage("C:\\D", w.Want("\\D", {w.Link("C:\\D\\A")},
                                 World::Table(w.Plain("C:\\D\\a.txt", "a.txt", "1"))));
    w.ExpectPage("C:\\D\\A", w.Want("\\D\\A", {}));
  }
}

// A page that differs from the older one there goes on into its new file from where it first
// differs: it is made once, and it is the page a run without the older page writes, also
// when the page is longer than the page file keeps while comparing, and where it first
// differs before or after that. A file that cannot be read after the difference ends the run
// at its row as it would without the older page, and the older page stays; a new file that
// cannot be made where the page differs is made again as the page is written anew.
TEST_P(RunTest, APageThatDiffersFromTheOlderOneIsWrittenOnceAsWithoutIt) {
  const struct Case {
    const char* name;
    int files;                  // 0.txt, 1.txt, ... in C:\D
    std::vector<int> changed;   // files whose time the second run finds changed
    int added = -1, removed = -1;
    bool subfolder = false;     // C:\D\S made before the second run: the head differs
    int failing = -1;           // a file that cannot be opened in the second run
    bool refused = false;       // the page's new file cannot be made where it first differs
  } cases[] = {
      {"nothing changed", 3, {}},
      {"the head", 3, {}, -1, -1, true},
      {"the first row", 3, {0}},
      {"the last row", 3, {2}},
      {"a file more", 3, {}, 3},
      {"a file less", 3, {}, -1, 2},
      {"a long page, early", 3000, {1}},
      {"a long page, late", 3000, {2990}},
      {"a long page, a file less at its end", 3000, {}, -1, 2999},
      {"an error after the difference", 5, {0}, -1, -1, false, 3},
      {"no new file where it differs", 3, {1}, -1, -1, false, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = [](int i) { return "C:\\D\\" + std::to_string(i) + (i == 3 ? ".mp3" : ".txt"); };
    auto build = [&](World& w) {
      w.Dir("C:\\D");
      for (int i = 0; i < c.files; ++i) w.File(name(i), "x");
    };
    auto change = [&](World& w) {
      for (const int i : c.changed) w.host.AddFile(w.P(name(i)), "x", kTime + 3600);
      if (c.added >= 0) w.File(name(c.added), "x");
      if (c.removed >= 0) w.host.RemoveNode(w.P(name(c.removed)));
      if (c.subfolder) w.Dir("C:\\D\\S");
      if (c.failing >= 0) {
        const std::string failing = w.P(name(c.failing));
        w.host.fail = [failing](const std::string& op, const std::string& path) {
          if (op == "open" && path == failing) throw RuntimeError(kErrPermissionDenied);
        };
      }
    };
    // Without an older page.
    World fresh(GetParam());
    build(fresh);
    change(fresh);
    // The page's file is looked at before it is compared, and made where it differs.
    int asked = 0;
    auto refuse = [&](World& w) {
      const std::string page = w.P("C:\\D\\Index.html");
      w.host.fail = [&asked, page](const std::string& op, const std::string& path) {
        if (op == "create" && path == page && ++asked == 2) throw RuntimeError(kErrDiskFull);
      };
    };
    const bool fails = c.failing >= 0;
    if (fails) {
      EXPECT_THROW(fresh.Run("C:\\D", 1), ProgramEnd);
    } else {
      fresh.Run("C:\\D", 1);
    }
    // Over the page of a run before.
    World w(GetParam());
    w.host.compares = true;
    build(w);
    w.Run("C:\\D", 1);
    const std::string older = w.Page("C:\\D");
    w.host.log.clear();
    change(w);
    if (fails) {
      EXPECT_THROW(w.Run("C:\\D", 1), ProgramEnd);
      EXPECT_EQ(fresh.ui.messages.size(), w.ui.messages.size());
      EXPECT_EQ(fresh.ui.messages.at(0).text, w.ui.messages.at(0).text);
      EXPECT_EQ(older, w.Page("C:\\D"));
      EXPECT_EQ(fresh.host.dropped[fresh.P("C:\\D\\Index.html")],
                w.host.dropped[w.P("C:\\D\\Index.html")]);
      continue;
    }
    if (c.refused) refuse(w);
    w.Run("C:\\D", 1);
    EXPECT_EQ(c.refused ? 3 : 0, asked);
    const bool same = c.changed.empty() && c.added < 0 && c.removed < 0 && !c.subfolder;
    const std::string want = same ? older : fresh.Page("C:\\D"), got = w.Page("C:\\D");
    EXPECT_TRUE(want == got) << ShowDifference(want, got);
    EXPECT_EQ(same ? 1u : 0u, w.result.unchanged);
    EXPECT_EQ(fresh.result.files, w.result.files);
    // One new file for a page that differs, and none for one that does not.
    const std::vector<std::string> created = w.Created();
    EXPECT_EQ(same ? 0 : 1, std::count(created.begin(), created.end(), w.P("C:\\D\\Index.html")));
  }
}

TEST_P(RunTest, ALoopInTheTreeEndsAndWritesEachPageOnce) {
  World w(GetParam());
  w.Dir("C:\\D\\A\\Loop");
  w.Dir("C:\\D\\B\\Twin");
  w.host.ShareIdentity(w.P("C:\\D\\A\\Loop"), w.P("C:\\D"));   // a link to an ancestor
  w.host.ShareIdentity(w.P("C:\\D\\B\\Twin"), w.P("C:\\D\\A"));  // the same directory again
  w.Run("C:\\D", 1);
  EXPECT_EQ(w.PagesOf({"C:\\D", "C:\\D\\A", "C:\\D\\B"}), w.Created());
}

TEST_P(RunTest, LastPathIsStoredBeforeTheFirstPageAlsoWhenTheRunFails) {
  World w(GetParam());
  w.Dir("C:\\D");
  const SettingValue want = w.P("C:\\D") + std::string(1, '\0');
  SettingValue at_first_page;
  w.host.fail = [&](const std::string& op, const std::string&) {
    if (op != "create") return;
    at_first_page = w.host.memory_settings.Stored("LastPath");
    throw RuntimeError(kErrPermissionDenied);
  };
  EXPECT_THROW(w.Run("C:\\D", 1), RuntimeError);
  EXPECT_EQ(want, at_first_page);
  EXPECT_EQ(want, w.host.memory_settings.Stored("LastPath"));
}

// With the command line's option or the setting "ID3v2" = "1", read at every run, an MP3 file
// with no ID3v1 tag shows its ID3v2 tag, encoded as every text of the page; a file with an
// ID3v1 tag shows that, and without either every page is as before.
TEST_P(RunTest, Id3v2TagsWhereThereIsNoId3v1Tag) {
  World w(GetParam());
  const std::string title = "\x01\xFF\xFE" + std::string("S\0a\0g\0 \0\"\0!\0\"\0", 14);
  const std::string v2 = Id3v2Tag(4, Id3v2Frame(4, "TPE1", "\x03\xC5\x81ukasz & <Ben>") +
                                         Id3v2Frame(4, "TIT2", title) +
                                         Id3v2Frame(4, "TALB", std::string("\0Caf\xE9 \x80 ", 8)) +
                                         Id3v2Frame(4, "TDRC", "\x03" "2004-01-02"));
  const std::string audio(300, '\x55');
  w.File("C:\\D\\a.mp3", v2 + audio);
  w.File("C:\\D\\b.mp3", v2 + audio + Id3v1Tag("One", "Eins"));
  w.File("C:\\D\\c.mp3", audio);
  const std::string size_a = std::to_string(v2.size() + audio.size());
  const std::string size_b = std::to_string(v2.size() + audio.size() + 128);
  const Tag shown = {"Sag &quot;!&quot;", "&#321;ukasz &amp; &lt;Ben&gt;", "Caf\xE9 &#128;",
                     "2004"};
  const auto page = [&](const Tag& a) {
    return w.Want("\\D", {},
                  World::Table(w.Mp3("C:\\D\\a.mp3", "a.mp3", a, size_a) +
                               w.Mp3("C:\\D\\b.mp3", "b.mp3", {"One", "Eins", "", ""}, size_b) +
                               w.Mp3("C:\\D\\c.mp3", "c.mp3", {}, "300")));
  };
  MemorySettings& settings = w.host.memory_settings;
  struct Case {
    const char* name;
    bool option;
    const char* setting;  // nullptr: none stored
    uint32_t type;
    bool on;
  } cases[] = {
      {"neither", false, nullptr, 1, false},
      {"the option", true, nullptr, 1, true},
      // The same options run again: the setting is read anew each time.
      {"the setting 1", false, "1", 1, true},
      {"the setting 0", false, "0", 1, false},
      {"the setting 1 with no terminator, as another program may store it", false, "1", 0, true},
      {"the option beside the setting 0", true, "0", 1, true},
      {"another text", false, "yes", 1, false},
      {"1 as a number", false, "\x01\0\0\0", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.values.erase("id3v2");
    if (c.setting) {
      if (c.type == 4) {
        int32_t number;
        std::memcpy(&number, c.setting, 4);
        settings.Put("ID3v2", number);
      } else {
        std::string text = c.setting;
        if (c.type == 1) text.push_back('\0');
        settings.Put("ID3v2", text);
      }
    }
    // As the front ends ask for it at every run: the option, or the setting.
    w.options.id3v2 = c.option || ReadRunSettings(w.host.settings()).id3v2;
    w.Run("C:\\D", 1);
    w.ExpectPage("C:\\D", page(c.on ? shown : Tag{}));
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, RunTest,
                         ::testing::Values(PathStyle::Windows(), PathStyle::Posix()),
                         [](const ::testing::TestParamInfo<PathStyle>& i) {
                           return StyleName(i.param);
                         });

}  // namespace
}  // namespace tamblo
