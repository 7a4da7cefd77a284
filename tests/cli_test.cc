// The command line on the real host of this build, natively and under Wine: a tree in a scratch
// folder, and its root page compared byte for byte with the page layout.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>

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

TEST(CommandLineTest, WholeTreeRunOnTheRealHost) {
  ScratchDir scratch;
  std::unique_ptr<Host> host = MakeSystemHost();
  const char sep = host->style().separator;
  // The settings of this run stay in the scratch folder (the POSIX store follows this variable).
  scratch.MakeDir("config");
  ScopedEnvironment config("XDG_CONFIG_HOME", scratch / "config");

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

  RecordingUi ui;
  const int status =
      RunCommandLine({"-r", "--program-dir", scratch / "Programm", scratch / "Musik"}, *host, ui);
  EXPECT_EQ(0, status);
  for (const RecordingUi::Message& m : ui.messages) ADD_FAILURE() << m.text;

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

}  // namespace
}  // namespace tamblo
