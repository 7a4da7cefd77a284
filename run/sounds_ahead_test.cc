// The modern page's sound rows read through the readers of tags/, their files opened some
// rows ahead: tags and lengths of today's kinds, a file of them that cannot be read keeps its
// row, an MP3 file that cannot be read is an error as on the classic page.
#include "run/sounds_ahead.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/error.h"
#include "run/run.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

std::string Le(uint64_t v, int n) {
  std::string b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}

// A FLAC file of 125.5 s at 44.1 kHz with these comments.
std::string Flac(const std::string& comments, uint32_t count) {
  const uint64_t packed = (uint64_t{44100} << 44) | (uint64_t{1} << 41) | (uint64_t{15} << 36) |
                          (44100 * 125 + 22050);
  const std::string info = BigEndian(4096, 2) + BigEndian(4096, 2) + std::string(6, '\0') +
                           BigEndian(static_cast<uint32_t>(packed >> 32), 4) +
                           BigEndian(static_cast<uint32_t>(packed), 4) + std::string(16, '\0');
  const std::string block = Le(0, 4) + Le(count, 4) + comments;
  return "fLaC" + std::string(1, '\0') + BigEndian(static_cast<uint32_t>(info.size()), 3) + info +
         std::string(1, '\x84') + BigEndian(static_cast<uint32_t>(block.size()), 3) + block;
}
std::string Comment(const std::string& c) { return Le(c.size(), 4) + c; }

struct World {
  World() : host(PathStyle::Posix()) {
    options.program_dir = "/p/";
    host.AddFile("/M/01 Erste.flac",
                 Flac(Comment("ARTIST=Anna") + Comment("TITLE=Erste T\xC3\xB6ne") +
                          Comment("TRACKNUMBER=3/12"),
                      3));
    host.AddFile("/M/02 Zweite.mp3", Id3v2Tag(4, Id3v2Frame(4, "TPE1", "\x03" "Ben") +
                                                     Id3v2Frame(4, "TRCK", std::string("\x00" "7", 2))));
    host.AddFile("/M/03 Liste.m3u", "#EXTM3U\n");
    host.AddFile("/M/04 Gesperrt.flac", Flac(Comment("TITLE=Nie"), 1));
  }
  void Run() {
    options.chosen_directory = "/M";
    options.style = PageStyle::kModern;
    ConversionRun(options, host, ui);
  }
  FakeHost host;
  RunOptions options;
  RecordingUi ui;
};

TEST(SoundsAheadTest, ModernRowsShowTagsTrackAndLengthOfEveryKind) {
  World w;
  w.host.fail = [](const std::string& op, const std::string& path) {
    if (op == "open" && path == "/M/04 Gesperrt.flac") throw RuntimeError(kErrPermissionDenied);
  };
  w.Run();
  const std::string page = w.host.Read("/M/Index.html");
  EXPECT_NE(std::string::npos,
            page.find("<td>Anna</td><td>Erste T\xC3\xB6ne</td><td></td><td></td><td data-v=\"3\">3</td>"
                      "<td data-v=\"125500\">2:06</td>"))
      << page;
  EXPECT_NE(std::string::npos, page.find("<td>Ben</td><td></td><td></td><td></td><td data-v=\"7\">7</td>"))
      << page;
  // The file that cannot be read keeps its row, with its facts and no tags.
  EXPECT_NE(std::string::npos, page.find(">04 Gesperrt.flac</a>")) << page;
  EXPECT_EQ(std::string::npos, page.find("Nie"));
  EXPECT_TRUE(w.ui.messages.empty());
}

TEST(SoundsAheadTest, AnMp3FileThatCannotBeReadIsAnErrorOfTheFileSection) {
  World w;
  w.host.fail = [](const std::string& op, const std::string& path) {
    if (op == "open" && path == "/M/02 Zweite.mp3") throw RuntimeError(kErrPermissionDenied);
  };
  EXPECT_THROW(w.Run(), ProgramEnd);
  ASSERT_EQ(1u, w.ui.messages.size());
  EXPECT_EQ("Fehlercode 70 (Button_Convert)", w.ui.messages[0].text);
}

TEST(SoundsAheadTest, AFileThatCannotBeOpenedAheadIsOpenedAgainAtItsRow) {
  FakeHost host(PathStyle::Posix());
  std::vector<FileRow> rows(40);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].name = std::to_string(100 + i) + (i % 3 == 2 ? ".txt" : ".flac");
    host.AddFile("/M/" + rows[i].name, Flac(Comment("TITLE=" + rows[i].name), 1));
  }
  std::map<std::string, int> opens;
  host.fail = [&](const std::string& op, const std::string& path) {
    if (op != "open") return;
    // The first try at each file fails, as a file that is busy for a moment would.
    if (opens[path]++ == 0) throw RuntimeError(kErrFileAlreadyOpen);
  };
  SoundsAhead ahead(host, "/M", rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i % 3 == 2) continue;
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].name, ReadSoundInfo(ahead.Take(i)).title);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(i % 3 == 2 ? 0 : 2, opens["/M/" + rows[i].name]) << rows[i].name;
  }
}

}  // namespace
}  // namespace tamblo
