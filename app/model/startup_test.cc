// Start-up of the main window, on a window and a registry in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/model/fake_view.h"
#include "app/model/form.h"

namespace tamblo {
namespace {

// Runs the main window's start-up against a fake window and an in-memory host, then compares three
// records: the calls made on the settings, the log of the view and the form's state. One host
// serves both view and form, so settings and directories put into it are what start-up finds. A
// test therefore prepares the host first, runs start-up next and reads the records last. The table
// tests build a new host, view and form for each run, so no row sees what another one stored.
const std::string kSet = "set ";
const std::string kCreate = "create";

// Stores value data as the store keeps it, out of the record.
void StoreInto(RecordingHost& h, const std::string& name, const std::string& data) {
  h.memory_settings.Put(name, data);
}

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : view(host), form(view, host) {
    host.AddDir("C:\\Work");
    // Names Rock alone, yet StoreAll's default path relies on its parent C:\Music being there too.
    host.AddDir("C:\\Music\\Rock");
    host.current_directory = "C:\\Work";
  }

  // Stores a text value as the registry keeps it, with its terminator, out of the record.
  void Store(const std::string& name, const std::string& text) {
    // Adds one NUL character that counts in the length, so "0" is stored as two characters.
    StoreInto(host, name, text + '\0');
  }
  // A stored text without its terminator; nullopt when missing.
  std::optional<std::string> Stored(const std::string& name) {
    const SettingValue v = host.memory_settings.Stored(name);
    // Gives a null pointer for a missing value and for one that is not text, so both come back as
    // nullopt.
    const auto* s = std::get_if<std::string>(&v);
    if (!s) return std::nullopt;
    std::string text = *s;
    // Takes off one terminator at most. A value that is nothing but its terminator comes back as
    // an empty text, which differs from nullopt.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  // The settings as a later start finds them, all present.
  void StoreAll(const std::string& last_path = "C:\\Music") {
    Store("ProgrammDir", "C:\\Tamblo\\");
    // "0" keeps the about box on, so in tests that use these settings it is messages[0] and an
    // error's message starts at index 1.
    Store("Switch", "0");
    Store("LastPath", last_path);
    // "1" here and "0" for FileFormat both differ from the boxes' layout state, so each of these
    // boxes runs its Click. Autorun's "0" agrees with its box and causes no write.
    Store("SubDirs", "1");
    Store("FileFormat", "0");
    Store("Autorun", "0");
  }
  std::vector<std::string> Writes() const {
    std::vector<std::string> w;
    for (const std::string& c : host.memory_settings.calls) {
      // rfind with position 0 tests the prefix alone. What is not a query counts as a write, so
      // creating the key is listed as well as setting a value.
      if (c.rfind("get ", 0) != 0) w.push_back(c);
    }
    return w;
  }
  std::vector<std::string> Queries() const {
    std::vector<std::string> q;
    for (const std::string& c : host.memory_settings.calls) {
      if (c.rfind("get ", 0) == 0) q.push_back(c);
    }
    return q;
  }
  // Calls StartUp without Dispatch, so an error that start-up does not deal with itself reaches
  // the test and fails it.
  void Load() { form.StartUp(); }
  // Start-up under the window's top level; false when the program ends.
  bool LoadToEnd() {
    // Takes the same way as the real window, where Dispatch turns an error that ends the program
    // into a message, an exit status and false.
    return form.Dispatch([this] { form.StartUp(); });
  }

  // Must stay ahead of view and form: members are built in the order of declaration, and both are
  // given the host.
  RecordingHost host;
  FakeView view;
  MainForm form;
};

TEST_F(StartupTest, FirstStartWritesEveryStartingValue) {
  Load();
  EXPECT_EQ((std::vector<std::string>{
                kCreate,
                kCreate, kSet + "ProgrammDir=C:\\Work\\",
                kSet + "Switch=0",  // the one write without creating the key first
                kCreate, kSet + "LastPath=C:\\Work\\",
                kCreate, kSet + "SubDirs=0",
                kCreate, kSet + "FileFormat=0",
                kSet + "FileFormat=0",  // the sound-only box's click: ticked in the layout, now not
                kCreate, kSet + "Autorun=0",
            }),
            Writes());
  const std::string q = "get ";
  // Compares the whole list, so each value has to be read exactly once and in this order.
  EXPECT_EQ((std::vector<std::string>{q + "ProgrammDir", q + "Switch", q + "LastPath",
                                      q + "SubDirs", q + "FileFormat", q + "Autorun"}),
            Queries());
  // The place is half of what the window leaves free: (19200 - 8388) / 2 = 5406 and (14400 - 3600)
  // / 2 = 5400. Subdir and Autorun have no "check" entry because their boxes already show 0.
  EXPECT_EQ((std::vector<std::string>{"move 5406 5400", "message Tamblo", "check Format 0",
                                      "open C:\\Work\\", "drive C:", "refresh directories",
                                      "refresh drives"}),
            view.log);
  ASSERT_EQ(1u, view.messages.size());
  EXPECT_EQ(InfoText(), view.messages[0].text);
  EXPECT_EQ(48, view.messages[0].style);
  const FormState& st = form.state();
  EXPECT_EQ("C:\\Work\\", st.program_dir);
  // The path is opened with a final separator, but the state holds what the directory list gives
  // back, which has none unless it is a root.
  EXPECT_EQ("C:\\Work", st.chosen_directory);
  EXPECT_EQ(0, st.subdirs_box);
  EXPECT_EQ(0, st.sound_only_box);
  EXPECT_EQ(0, st.autorun_box);
}

TEST_F(StartupTest, SecondStartWritesOnlyFileFormatThroughItsClick) {
  Load();
  // Drops the first start's calls but keeps its stored values, so Writes() below shows the second
  // start alone.
  host.memory_settings.calls.clear();
  FakeView view2(host);
  MainForm second(view2, host);
  second.StartUp();
  EXPECT_EQ((std::vector<std::string>{kCreate, kSet + "FileFormat=0"}), Writes());
  ASSERT_EQ(1u, view2.messages.size());
  EXPECT_EQ("Tamblo", view2.messages[0].title);  // Switch holds "0": the about box again
  EXPECT_EQ("C:\\Work", second.state().chosen_directory);
}

TEST_F(StartupTest, StoredSettingsSetTheWindow) {
  StoreAll("C:\\Music\\Rock");
  // Replaces the "0" from StoreAll, so that all three boxes change from their layout state.
  Store("Autorun", "1");
  Load();
  // Only the boxes that change from their layout state store again, through their Click.
  EXPECT_EQ((std::vector<std::string>{kCreate, kSet + "SubDirs=1", kSet + "FileFormat=0",
                                      kSet + "Autorun=1"}),
            Writes());
  EXPECT_EQ("C:\\Tamblo\\", form.state().program_dir);
  EXPECT_EQ("C:\\Music\\Rock", form.state().chosen_directory);
  EXPECT_EQ((std::vector<std::string>{"move 5406 5400", "message Tamblo", "check Subdir 1",
                                      "check Format 0", "check Autorun 1",
                                      "open C:\\Music\\Rock\\", "drive C:",
                                      "refresh directories", "refresh drives"}),
            view.log);
}

// The about box stays away only for the whole word in upper or lower case; a blank after it is
// enough to bring the box back. An empty text is treated like a missing value and replaced by "0",
// while other texts stay as stored.
TEST_F(StartupTest, SwitchDecidesTheAboutBox) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool about;
    // Read without a check below, so every row has to give a value.
    std::optional<std::string> after;
  } cases[] = {
      {"mixed case", std::string("ViMbO"), false, std::string("ViMbO")},
      {"lower case", std::string("vimbo"), false, std::string("vimbo")},
      {"zero", std::string("0"), true, std::string("0")},
      {"with a blank", std::string("vimbo "), true, std::string("vimbo ")},
      {"empty text", std::string(""), true, std::string("0")},
      {"missing", std::nullopt, true, std::string("0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost h;
    // The directory has to exist: a path that cannot be found brings a message of its own, which
    // would upset the count of about boxes.
    h.AddDir("C:\\Work");
    h.current_directory = "C:\\Work";
    if (c.stored) StoreInto(h, "Switch", *c.stored + '\0');
    FakeView v(h);
    MainForm f(v, h);
    f.StartUp();
    EXPECT_EQ(c.about ? 1u : 0u, v.messages.size());
    const SettingValue after = h.memory_settings.Stored("Switch");
    EXPECT_EQ(*c.after + '\0', SettingValueText(after));
  }
}

// Compares the two messages with each other, so a new wording needs no change here.
TEST_F(StartupTest, InfoAfterStartUpShowsTheSameText) {
  Load();
  form.InfoClicked();
  ASSERT_EQ(2u, view.messages.size());
  EXPECT_EQ(view.messages[0].text, view.messages[1].text);
  EXPECT_EQ(view.messages[0].title, view.messages[1].title);
  EXPECT_EQ(view.messages[0].style, view.messages[1].style);
}

// C:\Gone is never added to the host, so opening it fails. Start-up then reports it, opens the
// current directory and still carries out the drive and refresh steps.
TEST_F(StartupTest, StoredDirectoryThatIsGoneGivesWayToTheCurrentOne) {
  StoreAll("C:\\Gone");
  Load();
  EXPECT_EQ((std::vector<std::string>{"move 5406 5400", "message Tamblo", "check Subdir 1",
                                      "check Format 0", "open C:\\Gone\\",
                                      "message Fehlermeldung von Tamblo", "open C:\\Work",
                                      "drive C:", "refresh directories", "refresh drives"}),
            view.log);
  ASSERT_EQ(2u, view.messages.size());
  EXPECT_EQ("Eingestellter Pfad existiert nicht mehr. Es wird der aktuelle Pfad verwendet.",
            view.messages[1].text);
  EXPECT_EQ(48, view.messages[1].style);
  // Stored as the system gives it, and without creating the key first.
  EXPECT_EQ(Stored("LastPath"), "C:\\Work");
  const std::vector<std::string> w = Writes();
  // Stops the test before w.size() - 2 could wrap round on a shorter list.
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(kSet + "LastPath=C:\\Work", w.back());
  EXPECT_NE(kCreate, w[w.size() - 2]);
  EXPECT_EQ("C:\\Work", form.state().chosen_directory);
  EXPECT_EQ(1, form.state().subdirs_box);
}

// A stored path of at least two characters is used, with a separator added where it lacks one, and
// the store is left alone: "C:" opens "C:\". One letter or nothing counts as no path, so the
// current directory is used and stored.
TEST_F(StartupTest, ShortAndRootPaths) {
  struct Case {
    const char* name;
    const char* program_dir;
    const char* last_path;
    const char* expected_program_dir;
    const char* expected_open;
    const char* expected_chosen;
    std::vector<std::string> path_writes;
  } cases[] = {
      {"roots", "C:\\", "C:\\", "C:\\", "C:\\", "C:\\", {}},
      {"drives alone", "C:", "C:", "C:\\", "C:\\", "C:\\", {}},
      {"one letter", "C", "C", "C:\\Work\\", "C:\\Work\\", "C:\\Work",
       {kSet + "ProgrammDir=C:\\Work\\", kSet + "LastPath=C:\\Work\\"}},
      {"empty", "", "", "C:\\Work\\", "C:\\Work\\", "C:\\Work",
       {kSet + "ProgrammDir=C:\\Work\\", kSet + "LastPath=C:\\Work\\"}},
      {"final separator kept", "D:\\Tamblo\\", "C:\\Music\\", "D:\\Tamblo\\", "C:\\Music\\",
       "C:\\Music", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost h;
    h.AddDir("C:\\Work");
    h.AddDir("C:\\Music");
    h.current_directory = "C:\\Work";
    FakeView v(h);
    MainForm f(v, h);
    // Stored after the form is built, so the values can only take effect if StartUp reads them,
    // not the constructor.
    StoreInto(h, "ProgrammDir", std::string(c.program_dir) + '\0');
    StoreInto(h, "LastPath", std::string(c.last_path) + '\0');
    f.StartUp();
    // D:\Tamblo is not among the host's directories, yet it is expected unchanged: the program's
    // folder need not exist.
    EXPECT_EQ(c.expected_program_dir, f.state().program_dir);
    EXPECT_EQ(c.expected_chosen, f.state().chosen_directory);
    std::vector<std::string> path_writes;
    for (const std::string& call : h.memory_settings.calls) {
      // The equals sign picks out the writes, since a query records the bare name.
      if (call.find("ProgrammDir=") != std::string::npos ||
          call.find("LastPath=") != std::string::npos) {
        path_writes.push_back(call);
      }
    }
    EXPECT_EQ(c.path_writes, path_writes);
    EXPECT_NE(v.log.end(), std::find(v.log.begin(), v.log.end(),
                                     std::string("open ") + c.expected_open));
  }
}

// Each row stores one option value (raw data, nullopt for none) and starts the program.
TEST_F(StartupTest, OptionValuesSetTheBoxes) {
  struct Case {
    const char* name;
    // The length is given because a literal alone would end at its first NUL and lose the
    // terminator: " 1 \0" is four characters.
    std::optional<std::string> data;
    int ticked;
    // The value afterwards for the subfolders' box, unticked in the layout, and for the
    // sound-only box, ticked in it: a box that changes runs its Click, which stores "1" or "0".
    std::optional<std::string> subdirs_after, format_after;
  } cases[] = {
      {"one", std::string("1\0", 2), 1, "1", "1"},
      {"one with blanks", std::string(" 1 \0", 4), 1, "1", " 1 "},
      {"one point zero", std::string("1.0\0", 4), 1, "1", "1.0"},
      {"two", std::string("2\0", 2), 0, "2", "0"},
      {"a word (mended: was error 13)", std::string("ja\0", 3), 0, "ja", "0"},
      {"empty text", std::string("\0", 1), 0, "", "0"},
      {"blanks without a terminator", std::string("  "), 0, "0", "0"},
      {"missing", std::nullopt, 0, "0", "0"},
  };
  // The same data can end differently in the two settings. " 1 " ticks both boxes; for SubDirs
  // that is a change, so its Click stores "1", while FileFormat's box was ticked already and its
  // text stays. With "2" it is the other way round: SubDirs keeps "2" and FileFormat becomes "0".
  for (const Case& c : cases) {
    for (const char* name : {"SubDirs", "FileFormat"}) {
      SCOPED_TRACE(std::string(c.name) + " in " + name);
      RecordingHost h;
      h.AddDir("C:\\Work");
      h.current_directory = "C:\\Work";
      if (c.data) StoreInto(h, name, *c.data);
      FakeView v(h);
      MainForm f(v, h);
      f.StartUp();
      const bool subdirs = std::string(name) == "SubDirs";
      EXPECT_EQ(c.ticked, subdirs ? f.state().subdirs_box : f.state().sound_only_box);
      const SettingValue after = h.memory_settings.Stored(name);
      EXPECT_EQ(*(subdirs ? c.subdirs_after : c.format_after) + '\0', SettingValueText(after));
    }
  }
}

// The free space is first rounded to a whole number, halves going to the even one, and then halved
// with the fraction dropped. 3000 - 3007 = -7 gives -3, where rounding -3.5 would give -4. In the
// last row 0.6 becomes 1, and 1 / 2 is 0.
TEST_F(StartupTest, CentresWithTheRoundingOfIntegerDivision) {
  struct Case {
    double screen_w, screen_h, window_w, window_h;
    const char* move;
  } cases[] = {
      {19200, 14400, 8388, 3600, "move 5406 5400"},
      {8000, 3000, 8005, 3007, "move -2 -3"},     // larger than the screen
      {10002.5, 10003.5, 10000, 10000, "move 1 2"},  // 2.5 -> 2, 3.5 -> 4
      {10000, 10000, 10002.5, 10005.5, "move -1 -3"},  // -2.5 -> -2, -5.5 -> -6
      {10000.4, 10000.6, 10000, 10000, "move 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    RecordingHost h;
    h.AddDir("C:\\Work");
    h.current_directory = "C:\\Work";
    FakeView v(h);
    v.screen_width = c.screen_w;
    v.screen_height = c.screen_h;
    v.window_width = c.window_w;
    v.window_height = c.window_h;
    MainForm f(v, h);
    f.StartUp();
    // Guards the index below, which also demands that centring is the first thing the view is
    // asked to do.
    ASSERT_FALSE(v.log.empty());
    EXPECT_EQ(c.move, v.log[0]);
  }
}

TEST_F(StartupTest, PermissionDeniedEndsWithTheEightLines) {
  StoreAll();
  // Makes the view's open step fail with this error. Unlike a missing directory, it leads to no
  // second try with the current one.
  view.fail["open"] = kErrPermissionDenied;
  EXPECT_FALSE(LoadToEnd());
  EXPECT_EQ(1, form.exit_status());
  ASSERT_EQ(2u, view.messages.size());
  // Seven CRs make the eight lines, four of them empty.
  EXPECT_EQ("Fehlercode 70 (Button_Convert)\r\rDie IndexDatei \r\r\r\r"
            " ist f\xC3\xBCr den Zugriff gesperrt. \rDas Programm wird abgebrochen !",
            view.messages[1].text);
  EXPECT_EQ("Tamblo", view.messages[1].title);
  EXPECT_EQ(16, view.messages[1].style);
  // The last entry is the error's message, so the one before it must be the step that failed.
  EXPECT_EQ("open C:\\Music\\", view.log[view.log.size() - 2]);
}

TEST_F(StartupTest, OtherErrorsEndWithTheirNumberAndText) {
  StoreAll();
  view.fail["drive"] = kErrDeviceUnavailable;
  EXPECT_FALSE(LoadToEnd());
  EXPECT_EQ(1, form.exit_status());
  ASSERT_EQ(2u, view.messages.size());
  // The umlauts are written as UTF-8 bytes. A hex escape takes in every hex digit after it, so a
  // letter from a to f directly behind one would need a split literal.
  EXPECT_EQ("Fehler Nummer 68 Ger\xC3\xA4t nicht verf\xC3\xBCgbar", view.messages[1].text);
  EXPECT_EQ("Fehler in Tamblo", view.messages[1].title);
  EXPECT_EQ(16, view.messages[1].style);
  EXPECT_EQ("message Fehler in Tamblo", view.log.back());  // no refresh after the error
}

TEST_F(StartupTest, PathAccessErrorGoesOnWithTheNextStep) {
  StoreAll();
  // Two separate steps fail, which shows that start-up carries on after each. Both still appear in
  // the log, no error message is shown and LastPath is not rewritten.
  view.fail["move"] = kErrPathFileAccess;
  view.fail["open"] = kErrPathFileAccess;
  Load();
  EXPECT_EQ((std::vector<std::string>{"move 5406 5400", "message Tamblo", "check Subdir 1",
                                      "check Format 0", "open C:\\Music\\", "drive C:",
                                      "refresh directories", "refresh drives"}),
            view.log);
  EXPECT_EQ((std::vector<std::string>{kCreate, kSet + "SubDirs=1", kSet + "FileFormat=0"}),
            Writes());
  EXPECT_EQ("", form.state().chosen_directory);  // nothing was opened
}

TEST_F(StartupTest, PathAccessErrorInsideABlockGoesOnInsideIt) {
  // The current directory fails while the program's folder is "\": the steps after it still run, so
  // the "\" that is left is stored.
  host.current_directory_error = kErrPathFileAccess;
  Load();
  EXPECT_EQ("\\", form.state().program_dir);
  EXPECT_EQ(Stored("ProgrammDir"), "\\");
  // The later step gets the current directory as usual, so the failure touches the program's
  // folder alone.
  EXPECT_EQ(Stored("LastPath"), "C:\\Work\\");
}

TEST_F(StartupTest, ErrorWhileRecoveringEndsWithTheStandardReport) {
  StoreAll("C:\\Gone");
  // This directory is missing too, so the replacement for C:\Gone fails while the first error is
  // still being handled.
  host.current_directory = "C:\\AlsoGone";
  EXPECT_FALSE(LoadToEnd());
  EXPECT_EQ(1, form.exit_status());
  // The about box, the notice that the stored path is gone, and the report that ends the program.
  ASSERT_EQ(3u, view.messages.size());
  EXPECT_EQ("Laufzeitfehler '76':\r\rPfad nicht gefunden", view.messages[2].text);
  EXPECT_EQ("Tamblo", view.messages[2].title);
  // The replacement path is stored before it is opened, so it stays in the settings although
  // opening it failed.
  EXPECT_EQ(Stored("LastPath"), "C:\\AlsoGone");
}

}  // namespace
}  // namespace tamblo
