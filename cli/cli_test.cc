// The command line as its user sees it: exit status, what reaches standard output and standard
// error in either language, and the setting LastPath, on an in-memory tree. The console output
// is caught at the process's own standard streams, so under Wine it is what a pipe receives
// from the Windows build.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "platform/error.h"
#include "platform/version.h"
#include "settings/settings.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

#ifdef _WIN32
// tamblo-cli.exe names itself.
const char kUsageEn[] =
    "Usage: tamblo-cli [-r|--subdirs] [-s|--sound-only] [-a|--autorun] [--program-dir DIR]\n"
    "                  [--relative] [--style classic|modern] [--exclude PATTERN]...\n"
    "                  [-L|--follow] [--id3v2]\n"
    "                  [-k|--keep-going] [-j N|--jobs N] [-v|--verbose] [-q|--quiet] DIRECTORY\n";
const char kUsageDe[] =
    "Aufruf: tamblo-cli [-r|--subdirs] [-s|--sound-only] [-a|--autorun] [--program-dir ORDNER]\n"
    "                   [--relative] [--style classic|modern] [--exclude MUSTER]...\n"
    "                   [-L|--follow] [--id3v2]\n"
    "                   [-k|--keep-going] [-j N|--jobs N] [-v|--verbose] [-q|--quiet] VERZEICHNIS\n";
#else
const char kUsageEn[] =
    "Usage: tamblo [-r|--subdirs] [-s|--sound-only] [-a|--autorun] [--program-dir DIR]\n"
    "              [--relative] [--style classic|modern] [--exclude PATTERN]...\n"
    "              [-L|--follow] [--id3v2]\n"
    "              [-k|--keep-going] [-j N|--jobs N] [-v|--verbose] [-q|--quiet] DIRECTORY\n";
const char kUsageDe[] =
    "Aufruf: tamblo [-r|--subdirs] [-s|--sound-only] [-a|--autorun] [--program-dir ORDNER]\n"
    "               [--relative] [--style classic|modern] [--exclude MUSTER]...\n"
    "               [-L|--follow] [--id3v2]\n"
    "               [-k|--keep-going] [-j N|--jobs N] [-v|--verbose] [-q|--quiet] VERZEICHNIS\n";
#endif

const char kGerman[] = "de_DE.UTF-8";
const char kEnglish[] = "C";

// The stored LastPath as loaded (terminator included); nothing when there is none.
SettingValue StoredLastPath(FakeHost& host) { return host.memory_settings.Stored("LastPath"); }

// A small tree in C:\M and the program's support files, in the Windows style.
struct Tree {
  Tree() : host(PathStyle::Windows()) {
    host.program_folder = "C:\\Programm\\";
    host.AddFile("C:\\M\\Index.html", OlderPage());
    host.AddFile("C:\\M\\a.txt", "a");
    host.AddFile("C:\\M\\b.mp3", "b");
    host.AddFile("C:\\M\\c.wav", "c");
  }
  // Makes `op` on `path` fail with `number`.
  void Fail(const std::string& op, const std::string& path, int number) {
    host.fail = [op, path, number](const std::string& o, const std::string& p) {
      if (o == op && p == path) throw RuntimeError(number);
    };
  }
  FakeHost host;
};

class CommandLineConsoleTest : public ::testing::Test {
 protected:
  // Messages in English unless a test asks for German; no variable of the environment
  // decides behind a test's back.
  ScopedEnvironment lc_all_{"LC_ALL", kEnglish};
  ScopedEnvironment lc_messages_{"LC_MESSAGES", ""};
  ScopedEnvironment lang_{"LANG", ""};
  Tree tree;
  FakeHost& host = tree.host;
};

TEST_F(CommandLineConsoleTest, WrongCommandLineGivesTwoAndTheUsageOnStandardError) {
  const struct {
    std::vector<std::string> args;
    std::string german, english;  // the first line
  } cases[] = {
      {{}, "tamblo: kein VERZEICHNIS angegeben", "tamblo: no DIRECTORY given"},
      {{"-r"}, "tamblo: kein VERZEICHNIS angegeben", "tamblo: no DIRECTORY given"},
      {{"-x", "C:\\M"}, "tamblo: unbekannte Option -x", "tamblo: unknown option -x"},
      {{"-rx", "C:\\M"}, "tamblo: unbekannte Option -rx", "tamblo: unknown option -rx"},
      {{"--relativ", "C:\\M"}, "tamblo: unbekannte Option --relativ",
       "tamblo: unknown option --relativ"},
      {{"C:\\M", "--program-dir"}, "tamblo: --program-dir braucht einen Ordner",
       "tamblo: --program-dir needs a folder"},
      {{"C:\\M", "--exclude"}, "tamblo: --exclude braucht ein Muster",
       "tamblo: --exclude needs a pattern"},
      {{"C:\\M", "--style"}, "tamblo: --style braucht classic oder modern",
       "tamblo: --style needs classic or modern"},
      {{"--style=Modern", "C:\\M"}, "tamblo: --style braucht classic oder modern",
       "tamblo: --style needs classic or modern"},
      {{"C:\\M", "C:\\N"}, "tamblo: nur ein VERZEICHNIS darf angegeben werden",
       "tamblo: only one DIRECTORY may be given"},
      // A control character of an argument does not reach the terminal.
      {{"-\x1b[2J", "C:\\M"}, "tamblo: unbekannte Option -?[2J", "tamblo: unknown option -?[2J"},
  };
  for (const auto& c : cases) {
    for (const char* lang : {kGerman, kEnglish}) {
      SCOPED_TRACE(c.english + " in " + lang);
      ScopedEnvironment env("LC_ALL", lang);
      const CommandOutcome o = RunCaptured(c.args, host);
      EXPECT_EQ(2, o.status);
      EXPECT_EQ("", o.out);
      EXPECT_EQ(lang == kGerman ? c.german + "\n" + kUsageDe : c.english + "\n" + kUsageEn,
                o.err);
    }
  }
  EXPECT_FALSE(host.memory_settings.exists) << "a wrong command line touched the settings";
  EXPECT_EQ(OlderPage(), host.Read("C:\\M\\Index.html"));
}

TEST_F(CommandLineConsoleTest, HelpAndVersionGoToStandardOutputWithStatusZero) {
  for (const char* a : {"--version", "-V"}) {
    SCOPED_TRACE(a);
    const CommandOutcome o = RunCaptured({a}, host);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ("tamblo " TAMBLO_VERSION_TEXT "\n", o.out);
    EXPECT_EQ("tamblo 1.4.0\n", o.out);
    EXPECT_EQ("", o.err);
  }
  for (const char* lang : {kGerman, kEnglish}) {
    ScopedEnvironment env("LC_ALL", lang);
    for (const char* a : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(a) + " in " + lang);
      // Help wins over a directory: nothing is run.
      const CommandOutcome o = RunCaptured({"-r", a, "C:\\M"}, host);
      EXPECT_EQ(0, o.status);
      EXPECT_EQ(0u, o.out.rfind(lang == kGerman ? kUsageDe : kUsageEn, 0)) << o.out;
      for (const char* option : {"--subdirs", "--sound-only", "--autorun", "--program-dir",
                                 "--relative", "--style", "--exclude", "--follow", "--id3v2", "--keep-going", "--verbose", "--quiet", "--help",
                                 "--version"}) {
        EXPECT_NE(std::string::npos, o.out.find(option)) << option;
      }
      // The classic pages do not follow the locale; the help says so.
      EXPECT_NE(std::string::npos,
                o.out.find(lang == kGerman
                               ? "die klassischen Seiten sind deutsch, welches Gebietsschema auch gilt"
                               : "The classic pages are in German whatever the locale"));
      EXPECT_EQ('\n', o.out.back());
      EXPECT_EQ("", o.err);
      // cmd passes single quotes on as part of the pattern; a POSIX shell takes them away.
#ifdef _WIN32
      EXPECT_NE(std::string::npos, o.out.find("--exclude \".*\"")) << o.out;
      EXPECT_NE(std::string::npos, o.out.find("tamblo-cli.exe\n")) << o.out;
      EXPECT_NE(std::string::npos, o.out.find("\\Autorun")) << o.out;
      EXPECT_EQ(std::string::npos, o.out.find('\'')) << o.out;
      EXPECT_EQ(std::string::npos, o.out.find("share/tamblo")) << o.out;
#else
      EXPECT_NE(std::string::npos, o.out.find("--exclude '.*'")) << o.out;
      EXPECT_NE(std::string::npos, o.out.find("../share/tamblo")) << o.out;
#endif
    }
  }
  EXPECT_FALSE(host.memory_settings.exists);
  EXPECT_EQ(OlderPage(), host.Read("C:\\M\\Index.html"));
}

TEST_F(CommandLineConsoleTest, RunGivesZeroNothingOnTheConsoleAndStoresLastPath) {
  const CommandOutcome o = RunCaptured({"-r", "C:\\M"}, host);
  EXPECT_EQ(0, o.status);
  EXPECT_EQ("", o.out);
  EXPECT_EQ("", o.err);
  EXPECT_EQ(SettingValue(std::string("C:\\M\0", 5)), StoredLastPath(host));
  EXPECT_TRUE(IsCompletePage(host.Read("C:\\M\\Index.html")));
}

TEST_F(CommandLineConsoleTest, StyleModernWritesTheModernPageInTheLanguageOfTheMessages) {
  const struct {
    std::vector<std::string> args;
    const char* locale;
    const char* begins;  // empty: the classic page
  } cases[] = {
      {{"--style", "modern", "C:\\M"}, kGerman, "<!DOCTYPE html>\n<html lang=\"de\">"},
      {{"--style=modern", "C:\\M"}, kEnglish, "<!DOCTYPE html>\n<html lang=\"en\">"},
      {{"--style", "classic", "C:\\M"}, kEnglish, ""},
      {{"C:\\M"}, kEnglish, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " in " + c.locale);
    ScopedEnvironment env("LC_ALL", c.locale);
    const CommandOutcome o = RunCaptured(c.args, host);
    EXPECT_EQ(0, o.status) << o.err;
    const std::string page = host.Read("C:\\M\\Index.html");
    if (*c.begins) {
      EXPECT_EQ(0u, page.rfind(c.begins, 0)) << page.substr(0, 80);
      EXPECT_TRUE(host.Exists("C:\\M\\_tamblo\\style.css"));
    } else {
      EXPECT_TRUE(IsCompletePage(page));
    }
  }
}

TEST_F(CommandLineConsoleTest, Id3v2OptionShowsTheTagOfAFileWithNoId3v1Tag) {
  host.AddFile("C:\\M\\b.mp3", Id3v2Tag(3, Id3v2Frame(3, "TPE1", std::string("\0Anna", 5))));
  for (const auto& args : std::vector<std::vector<std::string>>{{"--id3v2", "C:\\M"},
                                                                {"C:\\M", "--id3v2"},
                                                                {"C:\\M"}}) {
    SCOPED_TRACE(args.front());
    const CommandOutcome o = RunCaptured(args, host);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ("", o.err);
    const bool on = args.size() == 2;
    const std::string page = host.Read("C:\\M\\Index.html");
    EXPECT_EQ(on, page.find("\r\nArtist : Anna<br>\r\n") != std::string::npos);
  }
}

// Every message names the file or directory concerned, in the language of the locale, on a
// line of its own; the UTF-8 bytes of umlauts as they are.
TEST_F(CommandLineConsoleTest, MessagesNameTheirPathInEitherLanguage) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Tree&)> make;
    int status;
    std::string german, english;
    bool ran;  // the run began, so LastPath is stored
  } cases[] = {
      {"missing folder", {"C:\\Fehlt"}, [](Tree&) {}, 1,
       "tamblo: C:\\Fehlt: Pfad nicht gefunden (Laufzeitfehler 76)\n",
       "tamblo: C:\\Fehlt: path not found (error 76)\n", false},
      {"a file in place of the folder", {"C:\\M\\a.txt"}, [](Tree&) {}, 1,
       "tamblo: C:\\M\\a.txt: kein Verzeichnis\n", "tamblo: C:\\M\\a.txt: not a directory\n",
       false},
      {"a page that cannot be written", {"C:\\M"},
       [](Tree& t) { t.Fail("create", "C:\\M\\Index.html", kErrPermissionDenied); }, 1,
       "tamblo: C:\\M\\Index.html: Zugriff verweigert (Laufzeitfehler 70)\n",
       "tamblo: C:\\M\\Index.html: permission denied (error 70)\n", true},
      {"an older page that cannot be replaced", {"C:\\M"},
       [](Tree& t) { t.Fail("rename", "C:\\M\\Index.html", kErrPermissionDenied); }, 1,
       "tamblo: C:\\M\\Index.html: Zugriff verweigert (Laufzeitfehler 70)\n",
       "tamblo: C:\\M\\Index.html: permission denied (error 70)\n", true},
      {"an unreadable MP3", {"C:\\M"},
       [](Tree& t) { t.Fail("open", "C:\\M\\b.mp3", kErrPermissionDenied); }, 1,
       "tamblo: C:\\M\\b.mp3: Zugriff verweigert (Laufzeitfehler 70)\n",
       "tamblo: C:\\M\\b.mp3: permission denied (error 70)\n", true},
      {"an MP3 open elsewhere", {"C:\\M"},
       [](Tree& t) { t.Fail("open", "C:\\M\\b.mp3", kErrFileAlreadyOpen); }, 1,
       "tamblo: C:\\M\\b.mp3: Datei bereits ge\xC3\xB6" "ffnet (Laufzeitfehler 55)\n",
       "tamblo: C:\\M\\b.mp3: file already open (error 55)\n", true},
      {"a file gone before its row", {"C:\\M"},
       [](Tree& t) { t.Fail("facts", "C:\\M\\c.wav", kErrFileNotFound); }, 1,
       "tamblo: C:\\M\\c.wav: Datei nicht gefunden (Laufzeitfehler 53)\n",
       "tamblo: C:\\M\\c.wav: file not found (error 53)\n", true},
      // A name cannot end the line of its message or steer the terminal.
      {"a name with a line break and an escape", {"C:\\M"},
       [](Tree& t) {
         t.host.AddFile("C:\\M\\x\n\x1b[31my.mp3", "x");
         t.Fail("open", "C:\\M\\x\n\x1b[31my.mp3", kErrPermissionDenied);
       },
       1, "tamblo: C:\\M\\x??[31my.mp3: Zugriff verweigert (Laufzeitfehler 70)\n",
       "tamblo: C:\\M\\x??[31my.mp3: permission denied (error 70)\n", true},
      {"a full disk", {"C:\\M"},
       [](Tree& t) { t.Fail("write", "C:\\M\\Index.html", kErrDiskFull); }, 1,
       "tamblo: C:\\M\\Index.html: Datentr\xC3\xA4ger voll (Laufzeitfehler 61)\n",
       "tamblo: C:\\M\\Index.html: disk full (error 61)\n", true},
      // Another program's page is named and left alone; not an error.
      {"another program's page", {"-r", "C:\\M"},
       [](Tree& t) { t.host.AddFile("C:\\M\\Handbuch\\Index.html", "<html>manual</html>"); },
       0, "tamblo: C:\\M\\Handbuch\\Index.html: nicht von Tamblo geschrieben, bleibt, wie sie ist\n",
       "tamblo: C:\\M\\Handbuch\\Index.html: not written by tamblo, left alone\n", true},
      // Listed as nothing, as in the window, and named; the run goes on and ends with 1.
      {"a folder that cannot be listed", {"-r", "C:\\M"},
       [](Tree& t) {
         t.host.AddFile("C:\\M\\Zu\\x.txt", "x");
         t.host.SetUnlistable("C:\\M\\Zu");
         t.host.AddFile("C:\\M\\Zv\\y.txt", "y");
       },
       1, "tamblo: C:\\M\\Zu: Verzeichnis nicht lesbar, ausgelassen\n",
       "tamblo: C:\\M\\Zu: cannot list the directory, left out\n", true},
  };
  for (const auto& c : cases) {
    for (const char* lang : {kGerman, kEnglish}) {
      SCOPED_TRACE(std::string(c.name) + " in " + lang);
      ScopedEnvironment env("LC_ALL", lang);
      Tree t;
      c.make(t);
      const CommandOutcome o = RunCaptured(c.args, t.host);
      EXPECT_EQ(c.status, o.status);
      EXPECT_EQ("", o.out);
      EXPECT_EQ(lang == kGerman ? c.german : c.english, o.err);
      const SettingValue stored =
          c.ran ? SettingValue(std::string("C:\\M\0", 5)) : SettingValue();
      EXPECT_EQ(stored, StoredLastPath(t.host));
    }
  }
}

TEST_F(CommandLineConsoleTest, UnlistableFolderGetsNoPageAndTheRunGoesOn) {
  host.AddFile("C:\\M\\Zu\\Index.html", OlderPage());
  host.SetUnlistable("C:\\M\\Zu");
  host.AddFile("C:\\M\\Zv\\y.txt", "y");
  const CommandOutcome o = RunCaptured({"-r", "C:\\M"}, host);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ("tamblo: C:\\M\\Zu: cannot list the directory, left out\n", o.err);
  EXPECT_EQ(OlderPage(), host.Read("C:\\M\\Zu\\Index.html"));
  EXPECT_TRUE(IsCompletePage(host.Read("C:\\M\\Index.html")));
  EXPECT_TRUE(IsCompletePage(host.Read("C:\\M\\Zv\\Index.html")));
}

// -a and --relative copy support files into the tree: every one that is missing is named,
// with the folder it was looked for in, and nothing is written, not even LastPath.
TEST_F(CommandLineConsoleTest, MissingSupportFilesAreNamedBeforeAnythingIsWritten) {
  const std::string all[] = {"shelexec.exe", "MP3.gif", "M3U.gif", "Folder_Blue.gif",
                             "background.gif", "Music.gif"};
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> absent;  // of the support files in C:\Programm
    std::string english, german;      // empty: the run goes ahead
  } cases[] = {
      {{"-r", "-a", "C:\\M"}, {"shelexec.exe"},
       "tamblo: -a: shelexec.exe missing from the folder of the support files C:\\Programm\\ "
       "(another folder: --program-dir)\n",
       "tamblo: -a: shelexec.exe fehlt im Ordner der Hilfsdateien C:\\Programm\\ "
       "(ein anderer Ordner: --program-dir)\n"},
      {{"-a", "--relative", "C:\\M"}, {"shelexec.exe", "M3U.gif", "Music.gif"},
       "tamblo: -a: shelexec.exe, M3U.gif, Music.gif missing from the folder of the support "
       "files C:\\Programm\\ (another folder: --program-dir)\n",
       "tamblo: -a: shelexec.exe, M3U.gif, Music.gif fehlen im Ordner der Hilfsdateien "
       "C:\\Programm\\ (ein anderer Ordner: --program-dir)\n"},
      // The folder given is the one named (the own folder holds every file); a folder by a
      // support file's name is no file.
      {{"-a", "--program-dir", "C:\\Leer", "C:\\M"}, {},
       "tamblo: -a: shelexec.exe, MP3.gif, M3U.gif, Folder_Blue.gif, background.gif, Music.gif "
       "missing from the folder of the support files C:\\Leer\\ (another folder: "
       "--program-dir)\n",
       "tamblo: -a: shelexec.exe, MP3.gif, M3U.gif, Folder_Blue.gif, background.gif, Music.gif "
       "fehlen im Ordner der Hilfsdateien C:\\Leer\\ (ein anderer Ordner: --program-dir)\n"},
      {{"--relative", "C:\\M"}, {"background.gif"},
       "tamblo: --relative: background.gif missing from the folder of the support files "
       "C:\\Programm\\ (another folder: --program-dir)\n",
       "tamblo: --relative: background.gif fehlt im Ordner der Hilfsdateien C:\\Programm\\ "
       "(ein anderer Ordner: --program-dir)\n"},
      // --relative copies no launcher, modern pages no pictures.
      {{"--relative", "C:\\M"}, {"shelexec.exe"}, "", ""},
      {{"--relative", "--style", "modern", "C:\\M"}, {"background.gif"}, "", ""},
      {{"-a", "C:\\M"}, {}, "", ""},
  };
  for (const auto& c : cases) {
    for (const char* lang : {kGerman, kEnglish}) {
      SCOPED_TRACE(c.english + " in " + lang);
      ScopedEnvironment env("LC_ALL", lang);
      Tree t;
      t.host.AddDir("C:\\Leer\\shelexec.exe");
      for (const std::string& name : all) {
        if (std::find(c.absent.begin(), c.absent.end(), name) == c.absent.end()) {
          t.host.AddFile("C:\\Programm\\" + name, name);
        }
      }
      const CommandOutcome o = RunCaptured(c.args, t.host);
      if (c.english.empty()) {
        EXPECT_EQ(0, o.status) << o.err;
        EXPECT_NE(OlderPage(), t.host.Read("C:\\M\\Index.html")) << "no page written";
        continue;
      }
      EXPECT_EQ(1, o.status);
      EXPECT_EQ(lang == kGerman ? c.german : c.english, o.err);
      EXPECT_TRUE(t.host.log.empty()) << t.host.log.front();
      EXPECT_FALSE(t.host.Exists("C:\\M\\Autorun"));
      EXPECT_EQ(OlderPage(), t.host.Read("C:\\M\\Index.html"));
      EXPECT_FALSE(t.host.memory_settings.exists) << "the settings were touched";
    }
  }
}

// LC_ALL, then LC_MESSAGES, then LANG: the first one set and not empty decides.
TEST_F(CommandLineConsoleTest, LanguageFollowsTheLocale) {
  const struct {
    const char *lc_all, *lc_messages, *lang;
    bool german;
  } cases[] = {
      {"de_DE.UTF-8", "", "", true},
      {"de", "", "", true},
      {"de_AT@euro", "", "", true},
      {"German_Germany.1252", "", "", true},
      {"C", "de_DE.UTF-8", "de_DE.UTF-8", false},
      {"", "de_CH.UTF-8", "en_US.UTF-8", true},
      {"", "en_GB.UTF-8", "de_DE.UTF-8", false},
      {"", "", "de_DE.ISO-8859-1", true},
      {"", "", "en_US.UTF-8", false},
      {"", "", "POSIX", false},
      {"", "", "dev_IN", false},
      {"fr_FR.UTF-8", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all) + "|" + c.lc_messages + "|" + c.lang);
    ScopedEnvironment a("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages), l("LANG", c.lang);
    const CommandOutcome o = RunCaptured({"C:\\Fehlt"}, host);
    EXPECT_EQ(c.german ? "tamblo: C:\\Fehlt: Pfad nicht gefunden (Laufzeitfehler 76)\n"
                       : "tamblo: C:\\Fehlt: path not found (error 76)\n",
              o.err);
  }
}

// A tree with three faults, each in a directory of its own: an MP3 that cannot be read, a
// folder where no page can be made, a folder that cannot be listed.
struct FaultyTree {
  explicit FaultyTree(PathStyle style) : host(style) {
    host.program_folder = P("C:\\Programm\\");
    for (const char* d : {"C:\\M", "C:\\M\\Alt", "C:\\M\\Alt\\Tief", "C:\\M\\Ohne",
                          "C:\\M\\Zu", "C:\\M\\Zu\\Innen", "C:\\M\\andere"}) {
      host.AddFile(P(d) + host.style().separator + "Index.html", OlderPage());
      host.AddFile(P(d) + host.style().separator + "x.txt", "x");
    }
    host.AddFile(P("C:\\M\\Alt\\song.mp3"), Id3v1Tag("Titel", "Anna"));
    host.SetUnlistable(P("C:\\M\\Zu"));
    host.fail = [this](const std::string& op, const std::string& path) {
      if ((op == "open" && path == P("C:\\M\\Alt\\song.mp3")) ||
          ((op == "create" || op == "delete") && path == P("C:\\M\\Ohne\\Index.html"))) {
        throw RuntimeError(kErrPermissionDenied);
      }
    };
  }
  std::string P(const std::string& windows_path) const {
    return InStyle(host.style(), windows_path);
  }
  std::string Page(const std::string& dir) {
    return host.Read(P(dir) + host.style().separator + "Index.html");
  }
  FakeHost host;
};

class KeepGoingTest : public CommandLineConsoleTest,
                      public ::testing::WithParamInterface<PathStyle> {};

TEST_P(KeepGoingTest, EachFailureIsNamedOnceAndEveryOtherPageIsWritten) {
  FaultyTree t(GetParam());
  const CommandOutcome o = RunCaptured({"-r", "-k", t.P("C:\\M")}, t.host);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ("tamblo: " + t.P("C:\\M\\Alt\\song.mp3") + ": permission denied (error 70)\n" +
                "tamblo: " + t.P("C:\\M\\Ohne\\Index.html") + ": permission denied (error 70)\n" +
                "tamblo: " + t.P("C:\\M\\Zu") + ": cannot list the directory, left out\n" +
                "tamblo: 3 errors\n",
            o.err);
  for (const char* d : {"C:\\M", "C:\\M\\Alt\\Tief", "C:\\M\\andere"}) {
    SCOPED_TRACE(d);
    const std::string page = t.Page(d);
    EXPECT_TRUE(IsCompletePage(page));
    EXPECT_NE(std::string::npos, page.find(">x.txt</A>"));
  }
  // The folders of the faults keep their older pages; what is inside them is still walked
  // where it can be reached.
  for (const char* d : {"C:\\M\\Alt", "C:\\M\\Ohne", "C:\\M\\Zu"}) {
    EXPECT_EQ(OlderPage(), t.Page(d)) << d;
  }
  EXPECT_EQ(OlderPage(), t.Page("C:\\M\\Zu\\Innen")) << "not reached";
}

TEST_P(KeepGoingTest, WithoutKeepGoingTheFirstErrorEndsTheRun) {
  FaultyTree t(GetParam());
  const CommandOutcome o = RunCaptured({"-r", t.P("C:\\M")}, t.host);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ("tamblo: " + t.P("C:\\M\\Alt\\song.mp3") + ": permission denied (error 70)\n", o.err);
  EXPECT_TRUE(IsCompletePage(t.Page("C:\\M")));
  EXPECT_EQ(OlderPage(), t.Page("C:\\M\\andere")) << "a page after the error";
}

INSTANTIATE_TEST_SUITE_P(Styles, KeepGoingTest,
                         ::testing::Values(PathStyle::Windows(), PathStyle::Posix()),
                         [](const auto& info) { return StyleName(info.param); });

// -v gives the summary, -q only the errors; without either, the summary is given on a
// terminal only, which the captured stream is not.
TEST_F(CommandLineConsoleTest, SummaryAndQuiet) {
  const std::string time = "[0-9]+[.,][0-9] s\n$";
  const struct {
    std::vector<std::string> args;
    const char* lang;
    std::function<void(Tree&)> make;
    int status;
    std::string err;  // a regular expression
  } cases[] = {
      {{"-r", "C:\\M"}, kEnglish, [](Tree&) {}, 0, "^$"},
      {{"-r", "-v", "C:\\M"}, kEnglish, [](Tree&) {}, 0,
       "^tamblo: 2 pages written \\(0 unchanged\\), 4 files listed, 0 folders left out, "
       "0 errors, " + time},
      {{"-rv", "C:\\M"}, kGerman, [](Tree&) {}, 0,
       "^tamblo: 2 Seiten geschrieben \\(0 unver\xC3\xA4ndert\\), 4 Dateien aufgelistet, "
       "0 Ordner ausgelassen, "
       "0 Fehler, " + time},
      {{"-v", "C:\\M"}, kEnglish, [](Tree&) {}, 0,
       "^tamblo: 1 page written \\(0 unchanged\\), 3 files listed, 0 folders left out, "
       "0 errors, " + time},
      // The rows of a page that failed do not count.
      {{"-rkv", "C:\\M"}, kEnglish,
       [](Tree& t) { t.Fail("open", "C:\\M\\b.mp3", kErrPermissionDenied); }, 1,
       "^tamblo: C:\\\\M\\\\b.mp3: permission denied \\(error 70\\)\n"
       "tamblo: 1 page written \\(0 unchanged\\), 1 file listed, 0 folders left out, "
       "1 error, " + time},
      {{"-r", "-q", "-k", "C:\\M"}, kEnglish,
       [](Tree& t) { t.Fail("open", "C:\\M\\b.mp3", kErrPermissionDenied); }, 1,
       "^tamblo: C:\\\\M\\\\b.mp3: permission denied \\(error 70\\)\ntamblo: 1 error\n$"},
      {{"-r", "-v", "-q", "C:\\M"}, kEnglish, [](Tree&) {}, 0, "^$"},
      // A second run: the pages that hold their bytes already are left as they are.
      {{"-rv", "C:\\M"}, kGerman,
       [](Tree& t) {
         t.host.compares = true;
         RunCaptured({"-r", "C:\\M"}, t.host);
         t.host.AddFile("C:\\M\\Sub\\e.txt", "e");
       },
       0,
       "^tamblo: 2 Seiten geschrieben \\(1 unver\xC3\xA4ndert\\), 5 Dateien aufgelistet, "
       "0 Ordner ausgelassen, 0 Fehler, " + time},
      // Another program's page: a note (not with -q); its folder is still linked and entered,
      // so it is not left out: the page is counted on its own.
      {{"-r", "-v", "C:\\M"}, kEnglish,
       [](Tree& t) { t.host.AddFile("C:\\M\\Sub\\Index.html", "<html>manual</html>"); }, 0,
       "^tamblo: C:\\\\M\\\\Sub\\\\Index.html: not written by tamblo, left alone\n"
       "tamblo: 1 page written \\(0 unchanged\\), 3 files listed, 0 folders left out, "
       "1 page of another program left alone, 0 errors, " + time},
      {{"-r", "-v", "C:\\M"}, kGerman,
       [](Tree& t) {
         t.host.AddFile("C:\\M\\Sub\\Index.html", "<html>manual</html>");
         t.host.AddFile("C:\\M\\Sub\\Tief\\Index.html", "<html>manual</html>");
         t.host.AddFile("C:\\M\\Sub\\Tief\\Unten\\e.txt", "e");
       }, 0,
       "\ntamblo: 2 Seiten geschrieben \\(0 unver\xC3\xA4ndert\\), 4 Dateien aufgelistet, "
       "0 Ordner ausgelassen, 2 Seiten anderer Programme belassen, 0 Fehler, " + time},
      // Folders that cannot be listed are left out, and each is an error.
      {{"-rkv", "C:\\M"}, kEnglish,
       [](Tree& t) {
         t.host.SetUnlistable("C:\\M\\Sub");
         t.host.AddDir("C:\\M\\Zu");
         t.host.SetUnlistable("C:\\M\\Zu");
       }, 1,
       "^tamblo: C:\\\\M\\\\Sub: cannot list the directory, left out\n"
       "tamblo: C:\\\\M\\\\Zu: cannot list the directory, left out\n"
       "tamblo: 1 page written \\(0 unchanged\\), 3 files listed, 2 folders left out, "
       "2 errors, " + time},
      {{"-rv", "C:\\M"}, kGerman,
       [](Tree& t) { t.host.SetUnlistable("C:\\M\\Sub"); }, 1,
       "\ntamblo: 1 Seite geschrieben \\(0 unver\xC3\xA4ndert\\), 3 Dateien aufgelistet, "
       "1 Ordner ausgelassen, 1 Fehler, " + time},
      {{"-r", "-q", "C:\\M"}, kEnglish,
       [](Tree& t) { t.host.AddFile("C:\\M\\Sub\\Index.html", "<html>manual</html>"); }, 0,
       "^$"},
      // A folder left out by a pattern, and a link leading out of the tree.
      {{"-r", "-v", "--exclude", "s*", "C:\\M"}, kEnglish, [](Tree&) {}, 0,
       "^tamblo: 1 page written \\(0 unchanged\\), 3 files listed, 1 folder left out, "
       "0 errors, " + time},
      {{"-r", "-v", "C:\\M"}, kEnglish,
       [](Tree& t) {
         t.host.AddFile("C:\\Fremd\\f.txt", "f");
         t.host.AddDir("C:\\M\\Weg");
         t.host.SetLink("C:\\M\\Weg", "C:\\Fremd");
       },
       0, "^tamblo: 2 pages written \\(0 unchanged\\), 4 files listed, 1 folder left out, "
       "0 errors, " + time},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScopedEnvironment env("LC_ALL", c.lang);
    Tree t;
    t.host.AddFile("C:\\M\\Sub\\d.txt", "d");
    c.make(t);
    const CommandOutcome o = RunCaptured(c.args, t.host);
    EXPECT_EQ(c.status, o.status);
    EXPECT_TRUE(std::regex_search(o.err, std::regex(c.err))) << o.err;
  }
}

}  // namespace
}  // namespace tamblo
