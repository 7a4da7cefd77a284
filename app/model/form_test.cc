// The handlers of the main window and the about box, on a window in memory.
#include "app/model/form.h"

#include <gtest/gtest.h>

#include <utility>

#include "app/model/fake_view.h"
#include "run/run.h"

namespace tamblo {
namespace {


std::vector<std::string> Lines(const std::string& text) {
  // Starting with one empty line makes n CRs give n + 1 lines, so blank lines and a trailing CR
  // are kept and can be counted.
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

TEST(InfoTextTest, TwelveLinesInTheirShape) {
  const std::string text = InfoText();
  // The lines are joined by CR alone; an LF would otherwise hide inside a line, since Lines splits
  // at CR only.
  EXPECT_EQ(std::string::npos, text.find('\n'));
  const std::vector<std::string> l = Lines(text);
  ASSERT_EQ(12u, l.size());
  EXPECT_EQ("Tamblo", l[0]);
  EXPECT_EQ("", l[1]);
  ASSERT_GE(l[2].size(), 2u);
  EXPECT_EQ(' ', l[2][0]);
  EXPECT_NE(' ', l[2][1]);
  for (int i : {3, 4}) {
    SCOPED_TRACE(i + 1);
    const std::string& line = l[i];
    ASSERT_GT(line.size(), 16u);
    EXPECT_EQ(std::string(15, ' '), line.substr(0, 15));
    EXPECT_NE(' ', line[15]);
    const size_t colon = line.find(':');
    ASSERT_NE(std::string::npos, colon);
    EXPECT_LT(colon + 1, line.size());  // an address follows the label's colon
  }
  EXPECT_NE(std::string::npos, l[3].find('@'));
  EXPECT_EQ("", l[5]);
  for (int i = 6; i < 10; ++i) EXPECT_FALSE(l[i].empty()) << "line " << i + 1;
  EXPECT_EQ("", l[10]);
  EXPECT_EQ(" Version 1.4.0", l[11]);
}

TEST(OptionTickedTest, OnlyTheNumberOneTicks) {
  struct Case {
    const char* name;
    SettingValue value;
    bool ticked;
  } cases[] = {
      {"one with terminator", std::string("1\0", 2), true},
      {"one alone", std::string("1"), true},
      {"blanks around", std::string(" 1 \0", 4), true},
      {"decimal", std::string("1.0\0", 4), true},
      {"signed", std::string("+1\0", 3), true},
      {"exponent", std::string("0.1e1\0", 6), true},
      {"leading zero", std::string("01\0", 3), true},
      {"integer value", int32_t{1}, true},
      {"zero", std::string("0\0", 2), false},
      {"two", std::string("2\0", 2), false},
      {"a half", std::string("0.5\0", 4), false},
      {"integer two", int32_t{2}, false},
      {"a word", std::string("ja\0", 3), false},
      {"German decimal comma", std::string("1,0\0", 4), false},
      {"digits and a word", std::string("1 x\0", 4), false},
      {"two numbers", std::string("1 1\0", 4), false},
      {"bare exponent", std::string("1e\0", 3), false},
      {"a point alone", std::string(".\0", 2), false},
      {"terminator alone", std::string("\0", 1), false},
      {"missing", SettingValue{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ticked, OptionTicked(c.value));
  }
}

// "HTML erstellen" as the window does it, with the run on the test's own thread.
void Convert(MainForm& form, Host& host, Ui& ui) {
  // When ConversionRun throws, EndRun is never reached, so the window stays busy and last_run
  // keeps its old value.
  const RunOptions run = form.BeginRun();
  form.EndRun(ConversionRun(run, host, ui));
}

class HandlerTest : public ::testing::Test {
 protected:
  HandlerTest() : view(host), form(view, host) {
    host.memory_settings.exists = true;  // made by start-up
  }
  std::string Stored(const std::string& name) {
    return SettingValueText(host.memory_settings.Stored(name));
  }
  // Members are built in the order declared: view keeps a reference to host, and form keeps
  // references to both, so host comes first and is destroyed last.
  RecordingHost host;
  FakeView view;
  MainForm form;
};

TEST_F(HandlerTest, EachCheckBoxStoresItsStateAtEveryClick) {
  struct Case {
    Option box;
    const char* name;
    // A pointer to member lets one loop check that a click changes the field belonging to its own
    // box, next to the setting stored under that box's name.
    int FormState::*value;
  } cases[] = {
      {Option::kSubdir, "SubDirs", &FormState::subdirs_box},
      {Option::kFormat, "FileFormat", &FormState::sound_only_box},
      {Option::kAutorun, "Autorun", &FormState::autorun_box},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.OptionClicked(c.box, 1);
    // OptionClicked passes "1" without a terminator, yet the stored text has one, so the
    // comparison needs the explicit length 2.
    EXPECT_EQ(std::string("1\0", 2), Stored(c.name));
    EXPECT_EQ(1, form.state().*c.value);
    form.OptionClicked(c.box, 0);
    EXPECT_EQ(std::string("0\0", 2), Stored(c.name));
    EXPECT_EQ(0, form.state().*c.value);
  }
  EXPECT_TRUE(view.log.empty());  // the box already shows what the user clicked
}

TEST_F(HandlerTest, ClickDoesNotCreateTheKey) {
  // Undoes what the fixture's constructor set up, so that the click meets a settings place that
  // does not exist.
  host.memory_settings.exists = false;
  host.memory_settings.values.clear();
  form.OptionClicked(Option::kAutorun, 1);
  EXPECT_FALSE(host.memory_settings.exists);
  EXPECT_TRUE(host.memory_settings.values.empty());
  // The box's state is changed before the setting is written, so it holds the click even though
  // nothing was stored.
  EXPECT_EQ(1, form.state().autorun_box);
  EXPECT_EQ((std::vector<std::string>{"set Autorun=1"}),
            host.memory_settings.calls);  // tried, on a place that is not there
}

TEST_F(HandlerTest, ConvertRunsInTheBusyStateThenFocusesEnde) {
  host.AddDir("C:\\Music\\Rock");
  host.AddFile("C:\\Music\\song.mp3", "x");
  form.state().program_dir = "C:\\Tamblo\\";
  form.DirectoryOpened("C:\\Music");
  RecordingUi ui;
  ASSERT_TRUE(form.Dispatch([&] { Convert(form, host, ui); }));
  // The log shows the order of both halves: BeginRun turns the hourglass on and the buttons off,
  // EndRun reverses this. The focus moves last, after the buttons are enabled again.
  EXPECT_EQ((std::vector<std::string>{"hourglass 1", "buttons 0", "hourglass 0", "buttons 1",
                                      "focus Ende"}),
            view.log);
  EXPECT_TRUE(host.Exists("C:\\Music\\Index.html"));
  EXPECT_NE(std::string::npos, host.Read("C:\\Music\\Index.html").find("song.mp3"));
  // The path has 8 characters, and the stored text adds the terminator, hence 9.
  EXPECT_EQ(std::string("C:\\Music\0", 9), Stored("LastPath"));
}

TEST_F(HandlerTest, RunErrorEndsWithTheStandardReportInTheBusyState) {
  host.AddDir("C:\\Music");
  form.state().program_dir = "C:\\Tamblo\\";
  form.DirectoryOpened("C:\\Music");
  // The host calls this with the name of an operation; throwing at "create" makes the run fail
  // after BeginRun has already entered the busy state.
  host.fail = [](const std::string& op, const std::string&) {
    if (op == "create") throw RuntimeError(kErrPermissionDenied);
  };
  RecordingUi ui;
  EXPECT_FALSE(form.Dispatch([&] { Convert(form, host, ui); }));
  EXPECT_EQ(1, form.exit_status());
  // The error leaves Convert between its two halves and Dispatch reports it, so the log ends with
  // the message and has no "hourglass 0" or "buttons 1".
  EXPECT_EQ((std::vector<std::string>{"hourglass 1", "buttons 0", "message Tamblo"}), view.log);
  ASSERT_EQ(1u, view.messages.size());
  EXPECT_EQ("Laufzeitfehler '70':\r\rZugriff verweigert", view.messages[0].text);
  EXPECT_EQ(16, view.messages[0].style);
}

TEST_F(HandlerTest, RunWorksOnTheStateOfTheClickAndHandsItsListsBack) {
  host.AddDir("C:\\Music\\Rock");
  host.AddDir("C:\\Other");
  form.state().program_dir = "C:\\Tamblo\\";
  form.DirectoryOpened("C:\\Music");
  form.OptionClicked(Option::kSubdir, 1);
  // BeginRun copies the directory and the boxes into run, so the changes to the state below cannot
  // reach it.
  const RunOptions run = form.BeginRun();
  // Whatever the window's state does meanwhile, the run has what the click saw.
  form.state().subdirs_box = 0;
  form.state().chosen_directory = "C:\\Other";
  RecordingUi ui;
  RunResult result = ConversionRun(run, host, ui);
  // The result belongs to the caller until EndRun moves it into the state; a window that reads
  // last_run during a run still sees the previous one.
  EXPECT_TRUE(form.state().last_run.directories.empty());
  EXPECT_TRUE(host.Exists("C:\\Music\\Rock\\Index.html"));
  EXPECT_FALSE(host.Exists("C:\\Other\\Index.html"));
  form.EndRun(std::move(result));
  // The subdirectory is listed because the box was ticked at the click, although it was cleared
  // before the run started. The chosen directory comes first, and the last page is the one written
  // for Rock.
  EXPECT_EQ((std::vector<std::string>{"C:\\Music", "C:\\Music\\Rock"}),
            form.state().last_run.directories.Paths());
  EXPECT_EQ("C:\\Music\\Rock\\Index.html", form.state().last_run.last_page);
}

TEST_F(HandlerTest, SettingRelativeMakesTheRunsAddressesRelative) {
  struct Case {
    const char* name;
    SettingValue value;
    bool relative;
  } cases[] = {
      {"missing", SettingValue{}, false},
      {"1", std::string("1"), true},
      {"0", std::string("0"), false},
      {"another text", std::string("ja"), false},
      {"a number", int32_t{1}, false},
  };
  host.AddDir("C:\\Music");
  host.AddFile("C:\\Music\\song.mp3", "x");
  form.state().program_dir = "C:\\Tamblo\\";
  for (const char* picture : {"MP3.gif", "M3U.gif", "Music.gif", "Folder_Blue.gif",
                              "background.gif"}) {
    host.AddFile(std::string("C:\\Tamblo\\") + picture, "GIF");
  }
  form.DirectoryOpened("C:\\Music");
  // The cases share one host, and a setting stays until the next case overwrites it. "missing"
  // stores nothing, so it must come first, while "Relative" is still absent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!std::holds_alternative<std::monostate>(c.value)) {
      if (const auto* text = std::get_if<std::string>(&c.value)) {
        host.memory_settings.Set("Relative", *text);
      } else {
        host.memory_settings.Put("Relative", c.value);  // a number, as another program stores it
      }
    }
    const RunOptions run = form.BeginRun();
    EXPECT_EQ(c.relative, run.relative);
    RecordingUi ui;
    form.EndRun(ConversionRun(run, host, ui));
    const std::string page = host.Read("C:\\Music\\Index.html");
    EXPECT_EQ(c.relative, page.find("HREF=\"song.mp3\"") != std::string::npos);
    // The two checks are opposites: a relative page has "song.mp3" and lacks "\Music\song.mp3",
    // and an absolute page the reverse.
    EXPECT_EQ(c.relative, page.find("HREF=\"\\Music\\song.mp3\"") == std::string::npos);
  }
}

TEST_F(HandlerTest, DriveChangeOpensThatDrivesCurrentDirectory) {
  // The view looks a drive up by the first two characters of the text it is given, so the key is
  // "D:" although the list's entry also carries a label.
  view.drive_directory["D:"] = "D:\\Daten";
  ASSERT_TRUE(form.Dispatch([this] { form.DriveChosen("d: [daten]"); }));
  // The whole entry is put in upper case, label included, before it goes to the view.
  EXPECT_EQ((std::vector<std::string>{"open-drive D: [DATEN]", "refresh drives"}), view.log);
  EXPECT_EQ("D:\\Daten", form.state().chosen_directory);
}

TEST_F(HandlerTest, DriveWithoutMediumIsNotReadyAndTheListGoesBack) {
  form.DirectoryOpened("C:\\Music");
  for (int number : {kErrDiskNotReady, kErrPathNotFound, kErrDeviceUnavailable}) {
    SCOPED_TRACE(number);
    view.log.clear();
    view.messages.clear();
    // The view drops a failure once it has raised it, so it is set again for each number.
    view.fail["open-drive"] = number;
    ASSERT_TRUE(form.Dispatch([this] { form.DriveChosen("a:"); }));
    // DriveChosen handles the error itself, so Dispatch returns true. The drive to go back to is
    // the first two characters of the chosen directory, "C:" from "C:\Music", and the drives are
    // not refreshed.
    EXPECT_EQ((std::vector<std::string>{"open-drive A:", "message Tamblo", "drive C:"}), view.log);
    ASSERT_EQ(1u, view.messages.size());
    // Whichever of the three errors was raised, the user gets the same not-ready text.
    EXPECT_EQ("Datentr\xC3\xA4ger nicht bereit", view.messages[0].text);
    EXPECT_EQ(48, view.messages[0].style);
    EXPECT_EQ("C:\\Music", form.state().chosen_directory);
  }
  // The drive is read again when picked again: with its disc in it now, it opens.
  view.log.clear();
  // The failure set in the loop is used up, but without this entry the view would still report the
  // drive as not ready.
  view.drive_directory["A:"] = "A:\\";
  ASSERT_TRUE(form.Dispatch([this] { form.DriveChosen("a:"); }));
  EXPECT_EQ("A:\\", form.state().chosen_directory);
}

TEST_F(HandlerTest, EndeEndsWithoutAMessage) {
  // EndClicked throws ProgramEnd, which Dispatch turns into false plus the exit status; false
  // alone therefore does not mean that an error occurred.
  EXPECT_FALSE(form.Dispatch([this] { form.EndClicked(); }));
  EXPECT_EQ(0, form.exit_status());
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(HandlerTest, InfoIsTheAboutBox) {
  form.InfoClicked();
  ASSERT_EQ(1u, view.messages.size());
  EXPECT_EQ(InfoText(), view.messages[0].text);
  EXPECT_EQ("Tamblo", view.messages[0].title);
  EXPECT_EQ(48, view.messages[0].style);
}

}  // namespace
}  // namespace tamblo
