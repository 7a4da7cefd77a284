// The command line as its user sees it: exit status, what reaches standard output and standard
// error, and the setting LastPath, on an in-memory tree. The console output is caught at the
// process's own standard streams, so under Wine it is what a pipe receives from the Windows
// build.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/error.h"
#include "platform/version.h"
#include "settings/settings.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

const char kUsage[] =
    "Usage: tamblo [-r|--subdirs] [-s|--sound-only] [-a|--autorun] [--program-dir DIR] [--id3v2]\n"
    "              DIRECTORY\n";

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the command line on `host` with the console's own user interface.
Outcome RunOnConsole(const std::vector<std::string>& args, FakeHost& host) {
  ConsoleUi ui;
  Outcome o;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  o.status = RunCommandLine(args, host, ui);
  o.err = ::testing::internal::GetCapturedStderr();
  o.out = ::testing::internal::GetCapturedStdout();
  return o;
}

// The raw stored LastPath (type and data, terminator included); type 0 when there is none.
std::pair<uint32_t, std::string> StoredLastPath(FakeHost& host) {
  auto key = host.memory_registry.keys.find("software\\vorel\\tamblo");
  if (key == host.memory_registry.keys.end()) return {};
  auto value = key->second.find("lastpath");
  if (value == key->second.end()) return {};
  return value->second;
}

class CommandLineConsoleTest : public ::testing::Test {
 protected:
  CommandLineConsoleTest() : host(PathStyle::Windows()) {
    host.program_folder = "C:\\Programm\\";
    host.AddFile("C:\\M\\a.txt", "a");
    host.AddFile("C:\\M\\b.mp3", "b");
    host.AddFile("C:\\M\\c.wav", "c");
  }
  FakeHost host;
};

TEST_F(CommandLineConsoleTest, WrongCommandLineGivesTwoAndTheUsageOnStandardError) {
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{}, "tamblo: no DIRECTORY given"},
      {{"-r"}, "tamblo: no DIRECTORY given"},
      {{"-q", "C:\\M"}, "tamblo: unknown option -q"},
      {{"-rx", "C:\\M"}, "tamblo: unknown option -rx"},
      {{"C:\\M", "--program-dir"}, "tamblo: --program-dir needs a folder"},
      {{"C:\\M", "C:\\N"}, "tamblo: only one DIRECTORY may be given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    const Outcome o = RunOnConsole(c.args, host);
    EXPECT_EQ(2, o.status);
    EXPECT_EQ("", o.out);
    EXPECT_EQ(c.first_line + "\n" + kUsage, o.err);
  }
  EXPECT_TRUE(host.memory_registry.keys.empty()) << "a wrong command line touched the settings";
  EXPECT_FALSE(host.Exists("C:\\M\\Index.html"));
}

TEST_F(CommandLineConsoleTest, HelpAndVersionGoToStandardOutputWithStatusZero) {
  for (const char* a : {"--version", "-V"}) {
    SCOPED_TRACE(a);
    const Outcome o = RunOnConsole({a}, host);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ("tamblo " TAMBLO_VERSION_TEXT "\n", o.out);
    EXPECT_EQ("tamblo 1.4.0\n", o.out);
    EXPECT_EQ("", o.err);
  }
  for (const char* a : {"--help", "-h"}) {
    SCOPED_TRACE(a);
    // Help wins over a directory: nothing is run.
    const Outcome o = RunOnConsole({"-r", a, "C:\\M"}, host);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ(0u, o.out.rfind(kUsage, 0)) << o.out;
    for (const char* option : {"--subdirs", "--sound-only", "--autorun", "--program-dir",
                               "--id3v2", "--help", "--version"}) {
      EXPECT_NE(std::string::npos, o.out.find(option)) << option;
    }
    EXPECT_EQ('\n', o.out.back());
    EXPECT_EQ("", o.err);
  }
  EXPECT_TRUE(host.memory_registry.keys.empty());
  EXPECT_FALSE(host.Exists("C:\\M\\Index.html"));
}

TEST_F(CommandLineConsoleTest, RunGivesZeroNothingOnTheConsoleAndStoresLastPath) {
  const Outcome o = RunOnConsole({"-r", "C:\\M"}, host);
  EXPECT_EQ(0, o.status);
  EXPECT_EQ("", o.out);
  EXPECT_EQ("", o.err);
  EXPECT_EQ((std::pair<uint32_t, std::string>{1, std::string("C:\\M\0", 5)}),
            StoredLastPath(host));
  EXPECT_TRUE(host.Exists("C:\\M\\Index.html"));
}

TEST_F(CommandLineConsoleTest, Id3v2OptionShowsTheTagOfAFileWithNoId3v1Tag) {
  host.AddFile("C:\\M\\b.mp3", Id3v2Tag(3, Id3v2Frame(3, "TPE1", std::string("\0Anna", 5))));
  for (const auto& args : std::vector<std::vector<std::string>>{{"--id3v2", "C:\\M"},
                                                                {"C:\\M", "--id3v2"},
                                                                {"C:\\M"}}) {
    SCOPED_TRACE(args.front());
    const Outcome o = RunOnConsole(args, host);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ("", o.err);
    const bool on = args.size() == 2;
    const std::string page = host.Read("C:\\M\\Index.html");
    EXPECT_EQ(on, page.find("\r\nArtist : Anna<br>\r\n") != std::string::npos);
  }
}

TEST_F(CommandLineConsoleTest, MissingDirectoryIsTheStandardReportOfSeventySix) {
  const Outcome o = RunOnConsole({"C:\\Fehlt"}, host);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ("", o.out);
  EXPECT_EQ("Laufzeitfehler '76':\n\nPfad nicht gefunden\n", o.err);
}

// Each line of a message on a line of its own, the UTF-8 bytes of "ö" as they are; LastPath
// was stored before the run failed.
TEST_F(CommandLineConsoleTest, ErrorsEndWithTheirMessageLinesOnStandardError) {
  const struct {
    const char* name;
    const char* op;
    const char* path;
    int number;
    std::string err;
  } cases[] = {
      {"file section, file already open", "open", "C:\\M\\b.mp3", kErrFileAlreadyOpen,
       "Fehlercode 55 (Write_File)\n\nDie Indexdatei \n\nC:\\M\\Index.html\n\n"
       "ist schon ge\xC3\xB6" "ffnet und kann nicht geschrieben werden.\n"
       "Das Programm wird abgebrochen !\n"},
      {"file section, any other error", "facts", "C:\\M\\c.wav", kErrPathNotFound,
       "Fehlercode 76 (Button_Convert)\n"},
      {"page cannot be created", "create", "C:\\M\\Index.html", kErrPermissionDenied,
       "Laufzeitfehler '70':\n\nZugriff verweigert\n"},
      {"old page cannot be replaced", "rename", "C:\\M\\Index.html", kErrPermissionDenied,
       "Laufzeitfehler '70':\n\nZugriff verweigert\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost h(PathStyle::Windows());
    h.program_folder = "C:\\Programm\\";
    h.AddFile("C:\\M\\Index.html", OlderPage());
    h.AddFile("C:\\M\\a.txt", "a");
    h.AddFile("C:\\M\\b.mp3", "b");
    h.AddFile("C:\\M\\c.wav", "c");
    const std::string op = c.op, path = c.path;
    const int number = c.number;
    h.fail = [op, path, number](const std::string& o, const std::string& p) {
      if (o == op && p == path) throw RuntimeError(number);
    };
    const Outcome o = RunOnConsole({"C:\\M"}, h);
    EXPECT_EQ(1, o.status);
    EXPECT_EQ("", o.out);
    EXPECT_EQ(c.err, o.err);
    EXPECT_EQ((std::pair<uint32_t, std::string>{1, std::string("C:\\M\0", 5)}),
              StoredLastPath(h));
  }
}

}  // namespace
}  // namespace tamblo
