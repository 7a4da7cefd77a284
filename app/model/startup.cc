// Start-up: the Load event of MainForm.
#include <cmath>
#include <new>

#include "app/model/form.h"
#include "platform/error.h"
#include "platform/text.h"

namespace tamblo {

namespace {

// A test of start-up: true when it holds, and also when it fails with error 75, after which
// start-up goes on with the steps that the test guards; every other error leaves for
// start-up's handler.
template <typename F>
bool Holds(F test) {
  try {
    return test();
  } catch (const RuntimeError& e) {
    if (e.number() != kErrPathFileAccess) throw;
    return true;
  } catch (const std::bad_alloc&) {
    throw RuntimeError(kErrOutOfMemory);  // to start-up's handler, as any other error
  }
}

// One step of start-up, handled as a test: after error 75 start-up goes on with the step that
// follows the failed one.
template <typename F>
void Step(F step) {
  Holds([&] {
    step();
    return true;
  });
}

}  // namespace

void MainForm::StartUp() {
  SettingsStore& settings = host_.settings();
  const char sep = host_.style().separator;
  const auto ends_in_sep = [sep](const std::string& s) { return !s.empty() && s.back() == sep; };
  const auto load = [&](const char* name) { return settings.Get(name); };
  const auto save = [&](const char* name, const std::string& value) { settings.Set(name, value); };
  const auto create_key = [&] { settings.Create(); };

  // Steps 3 to 6 and 11 to 14: a directory as stored, ending in the separator; one of fewer
  // than 3 characters gives way to the current directory, which is stored.
  const auto directory_setting = [&](std::string& dir, const char* name) {
    Step([&] { dir = SettingValueText(load(name)); });
    if (Holds([&] { return !dir.empty(); })) DropTerminator(dir);
    if (Holds([&] { return !ends_in_sep(dir); })) dir += sep;
    if (Holds([&] { return dir.size() < 3; })) {
      Step([&] { dir = host_.CurrentDirectory(); });
      if (Holds([&] { return !ends_in_sep(dir); })) dir += sep;
      Step(create_key);
      Step([&] { save(name, dir); });
    }
  };

  std::string& program_dir = state_.program_dir;
  std::string switch_text;
  std::string last_path;
  try {
    // 1. Centre the window: the difference is rounded half to even (nearbyint in the default
    // rounding mode), then halved towards zero.
    Step([&] {
      const long left =
          static_cast<long>(std::nearbyint(view_.ScreenWidth() - view_.WindowWidth()));
      const long top =
          static_cast<long>(std::nearbyint(view_.ScreenHeight() - view_.WindowHeight()));
      view_.Move(left / 2, top / 2);
    });
    Step(create_key);

    // 3 to 6: the program's directory.
    directory_setting(program_dir, "ProgrammDir");

    // 7 to 10: the about box unless Switch says "vimbo".
    Step([&] { switch_text = SettingValueText(load("Switch")); });
    if (Holds([&] { return !switch_text.empty(); })) DropTerminator(switch_text);
    if (Holds([&] { return switch_text.empty(); })) Step([&] { save("Switch", "0"); });
    if (Holds([&] { return ToLowerAscii(switch_text) != "vimbo"; })) Step([&] { Info(); });

    // 11 to 14: the last directory.
    directory_setting(last_path, "LastPath");

    // 15: the three options; a value keeps its terminator, and blank ones are stored as "0".
    for (const Option box : {Option::kSubdir, Option::kFormat, Option::kAutorun}) {
      const char* name = OptionSetting(box);
      SettingValue value;
      Step([&] { value = load(name); });
      if (Holds([&] { return TrimSpaces(SettingValueText(value)).empty(); })) {
        Step(create_key);
        Step([&] { save(name, "0"); });
      }
      if (Holds([&] { return OptionTicked(value); })) {
        Step([&] { SetCheck(box, 1); });
      } else {
        Step([&] { SetCheck(box, 0); });
      }
    }

    // 16 to 19, as OpenLastPath does them, one step each.
    Step([&] { state_.chosen_directory = view_.OpenDirectory(last_path); });
    Step([&] { view_.SetDrive(last_path.substr(0, 2)); });
    Step([&] { view_.RefreshDirectories(); });
    Step([&] { view_.RefreshDrives(); });
  } catch (const RuntimeError& e) {
    switch (e.number()) {
      case kErrPathNotFound:
        // The stored directory is gone: the current one takes its place. Errors from here on
        // are not handled.
        view_.MessageBox(
            "Eingestellter Pfad existiert nicht mehr. Es wird der aktuelle Pfad verwendet.",
            "Fehlermeldung von Tamblo", Ui::kExclamation);
        last_path = host_.CurrentDirectory();
        save("LastPath", last_path);
        OpenLastPath(last_path);
        return;
      case kErrPermissionDenied:
        view_.MessageBox("Fehlercode 70 (Button_Convert)\r\rDie IndexDatei \r\r" +
                             state_.last_run.last_page +
                             "\r\r ist f\xC3\xBCr den Zugriff gesperrt. \r"
                             "Das Programm wird abgebrochen !",
                         "Tamblo", Ui::kStop);
        throw ProgramEnd{1};
      default:
        view_.MessageBox("Fehler Nummer " + std::to_string(e.number()) + " " + e.description(),
                         "Fehler in Tamblo", Ui::kStop);
        throw ProgramEnd{1};
    }
  }
}

void MainForm::OpenLastPath(const std::string& last_path) {
  state_.chosen_directory = view_.OpenDirectory(last_path);
  view_.SetDrive(last_path.substr(0, 2));
  view_.RefreshDirectories();
  view_.RefreshDrives();
}

}  // namespace tamblo
