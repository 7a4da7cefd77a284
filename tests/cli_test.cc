// The command line on the real host of this build, natively and under Wine: a tree in a scratch
// folder, and its root page compared byte for byte with the page layout.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "page/html_text.h"
#include "platform/text.h"
#include "run/run.h"
#include "settings/settings.h"
#include "tests/expected_page.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

// "dd.mm.yyyy hh:mm" of a time in the local time of the C library, to set against the host's.
std::string LocalDateTime(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  const std::tm* tm = std::localtime(&tt);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", tm->tm_mday, tm->tm_mon + 1,
                tm->tm_year + 1900, tm->tm_hour, tm->tm_min);
  return buf;
}

// A scratch folder on the real host of this build, with the settings of its runs kept in it
// (the POSIX store follows XDG_CONFIG_HOME).
class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() { scratch.MakeDir("config"); }
  ScratchDir scratch;
  std::unique_ptr<Host> host = MakeSystemHost();
  const char sep = host->style().separator;
  ScopedEnvironment config{"XDG_CONFIG_HOME", scratch / "config"};
};

TEST_F(CommandLineTest, WholeTreeRunOnTheRealHost) {

  const int64_t t = 1705312800;  // in January, far from any change of summer time
  scratch.MakeDir("Programm");
  scratch.WriteFile("Musik/Caf\xC3\xA9 & Bar.mp3",
                    std::string(500, '\x55') + Id3v1Tag("Blue", "M\xFCller"), t);
  scratch.WriteFile("Musik/liesmich.txt", "hallo", t);
  scratch.WriteFile("Musik/Alle.m3u", "x.mp3\r\n", t);
  scratch.WriteFile("Musik/Index.html", OlderPage("an older page\r\n"), t);
  scratch.MakeDir("Musik/Rock & Pop");
  scratch.MakeDir("Musik/autorun");
  scratch.WriteFile("Musik/autorun/Innen/a.wav", "w", t);

  const CommandOutcome o =
      RunCaptured({"-r", "--program-dir", scratch / "Programm", scratch / "Musik"}, *host);
  EXPECT_EQ(0, o.status);
  EXPECT_EQ("", o.err);

  // The scratch folder's path is plain ASCII, so it is its own page bytes.
  const std::string dir = scratch / "Musik";
  const std::string shown = host->style().has_drive ? dir.substr(2) : dir;
  const std::string pictures = scratch / "Programm" + sep;
  const std::string sub = dir + sep + "Rock &amp; Pop";
  const std::string date = LocalDateTime(t);
  const std::string want =
      expected::Head(shown, pictures + "background.gif") +
      expected::Subdirs({{sub + sep + "Index.html", sub}}, pictures + "Folder_Blue.gif") +
      expected::Banner() + expected::TableOpen() +
      expected::PlaylistRow(dir + sep + "Alle.m3u", "Alle.m3u", pictures + "M3U.gif", date,
                            "7") +
      expected::Mp3Row(dir + sep + "Caf\xE9 &amp; Bar.mp3", "Caf\xE9 &amp; Bar.mp3",
                       pictures + "MP3.gif", {"Blue", "M\xFCller", "", ""}, date, "628") +
      expected::PlainRow(dir + sep + "liesmich.txt", "liesmich.txt", date, "5") +
      expected::TableClose() + expected::Footer();
  const std::string got = scratch.ReadFile("Musik/Index.html");
  EXPECT_EQ(want, got) << ShowDifference(want, got);

  EXPECT_TRUE(scratch.Exists("Musik/Rock & Pop/Index.html"));
  EXPECT_TRUE(scratch.Exists("Musik/autorun/Innen/Index.html"));
  EXPECT_FALSE(scratch.Exists("Musik/autorun/Index.html"));
}

// ID3v2 tags read through the real host: a 2.4 tag in UTF-16 whose large picture comes before
// the text frames, a 2.3 tag behind an ID3v1 tag, with the option and with the setting.
TEST_F(CommandLineTest, Id3v2TagsOnTheRealHost) {
  const int64_t t = 1705312800;
  scratch.MakeDir("Programm");
  const std::string picture =
      std::string("\x00image/jpeg\x00\x03\x00", 14) + std::string(1 << 20, '\xFF');
  const auto utf16 = [](const std::u16string& text) {
    std::string b = "\x01\xFF\xFE";
    for (char16_t c : text) {
      b += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    }
    return b;
  };
  const std::string v24 = Id3v2Tag(
      4,
      Id3v2Frame(4, "APIC", picture) +
          Id3v2Frame(4, "TIT2", utf16(u"Gr\u00FC\u00DF & \u0141\u00F3d\u017A")) +
          Id3v2Frame(4, "TPE1", utf16(u"\u65E5\u672C <Duo>")) +
          Id3v2Frame(4, "TALB", utf16(u"\"Wei\u00DF\"")) + Id3v2Frame(4, "TDRC", utf16(u"1999-12")),
      0, 512);
  const std::string v23 = Id3v2Tag(3, Id3v2Frame(3, "TIT2", std::string("\0Other", 6)));
  const std::string audio(1000, '\x55');
  scratch.WriteFile("Musik/a.mp3", v24 + audio, t);
  scratch.WriteFile("Musik/b.mp3", v23 + audio + Id3v1Tag("Blue", "M\xFCller"), t);

  const std::string dir = scratch / "Musik";
  const std::string pictures = scratch / "Programm" + sep;
  const std::string date = LocalDateTime(t);
  const std::string thousands = host->ThousandsSeparator();
  const auto rows = [&](const expected::Tag& a) {
    return expected::Mp3Row(dir + sep + "a.mp3", "a.mp3", pictures + "MP3.gif", a, date,
                            FormatSize(v24.size() + audio.size(), thousands)) +
           expected::Mp3Row(dir + sep + "b.mp3", "b.mp3", pictures + "MP3.gif",
                            {"Blue", "M\xFCller", "", ""}, date,
                            FormatSize(v23.size() + audio.size() + 128, thousands));
  };
  const expected::Tag shown = {"Gr\xFC\xDF &amp; &#321;\xF3" "d&#378;",
                               "&#26085;&#26412; &lt;Duo&gt;", "&quot;Wei\xDF&quot;", "1999"};
  SettingsStore& settings = host->settings();
  settings.Create();
  struct Case {
    const char* name;
    bool option;
    const char* setting;
    bool on;
  } cases[] = {
      {"neither", false, "0", false},
      {"the option", true, "0", true},
      {"the setting", false, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.Set("ID3v2", c.setting);
    std::vector<std::string> args = {"-r", "--program-dir", scratch / "Programm", dir};
    if (c.option) args.insert(args.begin(), "--id3v2");
    const CommandOutcome o = RunCaptured(args, *host);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ("", o.err);
    const std::string want = rows(c.on ? shown : expected::Tag{});
    const std::string got = scratch.ReadFile("Musik/Index.html");
    EXPECT_NE(std::string::npos, got.find(want)) << ShowDifference(want, got);
  }
  // The registry of Windows outlives the test: the setting is left off.
  settings.Set("ID3v2", "0");
}

// Records the directories in the order the run writes their pages.
class OrderUi : public RecordingUi {
 public:
  void Progress(size_t pages_done, const std::string& dir) override {
    (void)pages_done;
    dirs.push_back(dir);
  }
  std::vector<std::string> dirs;
};

// Subfolders come in name order, ignoring case first, whatever order the file system lists
// them in (under Wine that of the Unix side, no order at all): in the links of a page and in
// the order in which the walk writes the pages.
TEST_F(CommandLineTest, SubfoldersInNameOrderOnTheRealHost) {
  // Made in no order; the sorted order below.
  for (const char* name : {"Various Artists", "\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80",
                           "Die \xC3\x84rzte/b", "Simon & Garfunkel", "abba", "Die \xC3\x84rzte/A",
                           "\xC3\x84rzte", "_x", "10cc"}) {
    scratch.MakeDir(std::string("M/") + name);
  }
  const std::vector<std::string> order = {
      "",          "10cc",          "_x",
      "abba",      "Die \xC3\x84rzte", "Simon & Garfunkel",
      "Various Artists", "\xC3\x84rzte", "\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80",
      "Die \xC3\x84rzte/A", "Die \xC3\x84rzte/b"};
  std::vector<std::string> want;
  for (const std::string& rel : order) {
    std::string p = rel.empty() ? scratch / "M" : scratch / ("M/" + rel);
    want.push_back(p);
  }

  RunOptions options;
  options.whole_tree = true;
  options.chosen_directory = scratch / "M";
  options.program_dir = scratch / "Programm" + sep;
  OrderUi ui;
  ConversionRun(options, *host, ui);
  EXPECT_EQ(want, ui.dirs);
  for (const RecordingUi::Message& m : ui.messages) ADD_FAILURE() << m.text;

  // The links of the root page, in the same order.
  const std::string page = scratch.ReadFile("M/Index.html");
  size_t last = 0;
  for (size_t i = 1; i <= 8; ++i) {
    const size_t at = page.find("\">" + HtmlText(want[i]) + "</A>");
    ASSERT_NE(std::string::npos, at) << want[i];
    EXPECT_LT(last, at) << want[i] << " out of order";
    last = at;
  }
}

// With relative addresses on the real host: links and pictures lead from each page, with "/"
// on either system; the headings show the path from the chosen directory's name, in the host's
// own separators; the pictures, and only they, are copied into the tree.
TEST_F(CommandLineTest, RelativeAddressesOnTheRealHost) {
  scratch.WriteFile("Programm/shelexec.exe", "launcher");
  for (const char* f : {"MP3.gif", "M3U.gif", "Music.gif", "Folder_Blue.gif", "background.gif"}) {
    scratch.WriteFile(std::string("Programm/") + f, f);
  }
  scratch.WriteFile("M/Sub/Tief/a.mp3", Id3v1Tag("T", "A"));
  const CommandOutcome o =
      RunCaptured({"-r", "--relative", "--program-dir", scratch / "Programm", scratch / "M"}, *host);
  EXPECT_EQ(0, o.status) << o.err;
  const std::string root = scratch.ReadFile("M/Index.html");
  EXPECT_NE(std::string::npos, root.find("Inhalt von: M\r\n"));
  EXPECT_NE(std::string::npos, root.find("<body background=\"Autorun/background.gif\">"));
  EXPECT_NE(std::string::npos, root.find("SRC=\"Autorun/Folder_Blue.gif\""));
  EXPECT_NE(std::string::npos,
            root.find("<A HREF=\"Sub/Index.html\">M" + std::string(1, sep) + "Sub</A>"));
  const std::string deep = scratch.ReadFile("M/Sub/Tief/Index.html");
  EXPECT_NE(std::string::npos,
            deep.find("Inhalt von: M" + std::string(1, sep) + "Sub" + sep + "Tief\r\n"));
  EXPECT_NE(std::string::npos, deep.find("<A HREF=\"a.mp3\">a.mp3</A>"));
  EXPECT_NE(std::string::npos, deep.find("SRC=\"../../Autorun/MP3.gif\""));
  EXPECT_NE(std::string::npos, deep.find("<body background=\"../../Autorun/background.gif\">"));
  EXPECT_EQ("MP3.gif", scratch.ReadFile("M/Autorun/MP3.gif"));
  EXPECT_FALSE(scratch.Exists("M/Autorun/shelexec.exe"));
  EXPECT_FALSE(scratch.Exists("M/Autorun.inf"));
}

// Names matching a pattern are neither listed nor entered; on Windows they match ignoring case.
TEST_F(CommandLineTest, ExcludedNamesOnTheRealHost) {
  const bool windows = host->style().has_drive;
  ScopedEnvironment lc_all("LC_ALL", "C");
  scratch.WriteFile("M/.git/objects/x", "x");
  scratch.WriteFile("M/.notes.txt", "n");
  scratch.WriteFile("M/keep.txt", "k");
  scratch.WriteFile("M/scratch.TMP", "t");
  scratch.WriteFile("M/backup-2020/old.txt", "o");
  scratch.WriteFile("M/Lieder/a.tmp", "t");
  scratch.WriteFile("M/Lieder/b.mp3", "b");

  const CommandOutcome o =
      RunCaptured({"-r", "-v", "--exclude", ".*", "--exclude=*.tmp", "--exclude", "Backup*",
                   "--program-dir", scratch / "Programm", scratch / "M"},
                  *host);
  EXPECT_EQ(0, o.status) << o.err;
  // .git and, on Windows, backup-2020 are left out.
  EXPECT_EQ(0u, o.err.find(windows ? "tamblo: 2 pages written (0 unchanged), 2 files listed, "
                                     "2 folders left out"
                                   : "tamblo: 3 pages written (0 unchanged), 4 files listed, "
                                     "1 folder left out"))
      << o.err;
  const std::string root = scratch.ReadFile("M/Index.html");
  EXPECT_NE(std::string::npos, root.find(">keep.txt</A>"));
  EXPECT_EQ(std::string::npos, root.find(".notes.txt"));
  EXPECT_EQ(std::string::npos, root.find(".git"));
  EXPECT_EQ(!windows, root.find(">scratch.TMP</A>") != std::string::npos);
  EXPECT_EQ(!windows, root.find("backup-2020") != std::string::npos);
  EXPECT_FALSE(scratch.Exists("M/.git/Index.html"));
  EXPECT_FALSE(scratch.Exists("M/.git/objects/Index.html"));
  EXPECT_EQ(!windows, scratch.Exists("M/backup-2020/Index.html"));
  const std::string lieder = scratch.ReadFile("M/Lieder/Index.html");
  EXPECT_NE(std::string::npos, lieder.find(">b.mp3</A>"));
  EXPECT_EQ(std::string::npos, lieder.find("a.tmp"));
}

}  // namespace
}  // namespace tamblo
