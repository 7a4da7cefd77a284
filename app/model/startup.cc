// Start-up: the Load event of Form1.
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "app/model/form.h"
#include "platform/error.h"
#include "platform/text.h"

namespace tamblo {

namespace {

// Reads name the key as typed by hand; writes and creates use kSettingsKey. The registry
// ignores the case of key names, so both are the same key.
const char* const kReadKey = "Software\\Vorel\\Tamblo";

// Start-up's error handler goes on after error 75 with the step that follows the failed one,
// and a failed test goes on into the block it guards. So start-up is written as a list of
// statements in their order, run by index: a test jumps past its block when it fails, and
// "the next step" is always the next index.
class Statements {
 public:
  struct Statement {
    std::function<void()> action;  // a plain step
    std::function<bool()> test;    // a test; false jumps to `target`
    size_t target = 0;             // for a test or a jump without action and test
  };

  void Do(std::function<void()> action) { list_.push_back({std::move(action), nullptr, 0}); }
  /// Opens a block that runs only when `test` holds; returns its handle for EndIf or Else.
  size_t If(std::function<bool()> test) {
    list_.push_back({nullptr, std::move(test), 0});
    return list_.size() - 1;
  }
  /// Ends the block of `if_at`: the first failed test jumps here.
  void EndIf(size_t at) { list_[at].target = list_.size(); }
  /// Ends the then-block of `if_at` and opens its else-block; returns the handle for EndIf.
  size_t Else(size_t if_at) {
    list_.push_back({nullptr, nullptr, 0});
    const size_t jump = list_.size() - 1;
    EndIf(if_at);
    return jump;
  }

  size_t size() const { return list_.size(); }
  /// Runs statement `pc` and returns the index of the next one.
  size_t Run(size_t pc) const {
    const Statement& s = list_[pc];
    if (s.action) {
      s.action();
      return pc + 1;
    }
    if (s.test) return s.test() ? pc + 1 : s.target;
    return s.target;
  }

 private:
  std::vector<Statement> list_;
};

// Removes the last character, the terminator that every loaded text carries.
void DropLastCharacter(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
    text.pop_back();
  }
  if (!text.empty()) text.pop_back();
}

}  // namespace

void Form1::Form_Load() {
  Registry& reg = host_.registry();
  const Registry::Key root = Registry::kLocalMachine;
  const char sep = host_.style().separator;
  const auto ends_in_sep = [sep](const std::string& s) { return !s.empty() && s.back() == sep; };
  const auto load = [&](const char* name) { return Reg_LoadValue(reg, root, kReadKey, name); };
  const auto save = [&](const char* name, const std::string& value) {
    Reg_SaveValue(reg, root, kSettingsKey, name, value, Registry::kTypeSz);
  };
  const auto create_key = [&] { Reg_CreateKey(reg, root, kSettingsKey); };

  std::string& program_dir = state_.ProgramDir;
  std::string switch_text;
  std::string last_path;
  std::array<RegValue, 3> option_value;

  Statements s;
  // 1. Centre the window: the difference is rounded half to even (nearbyint in the default
  // rounding mode), then halved towards zero.
  s.Do([&] {
    const long left = static_cast<long>(std::nearbyint(view_.ScreenWidth() - view_.WindowWidth()));
    const long top = static_cast<long>(std::nearbyint(view_.ScreenHeight() - view_.WindowHeight()));
    view_.Move(left / 2, top / 2);
  });
  s.Do(create_key);
  // 3 to 6: the program's directory.
  s.Do([&] { program_dir = RegValueText(load("ProgrammDir")); });
  size_t b = s.If([&] { return !program_dir.empty(); });
  s.Do([&] { DropLastCharacter(program_dir); });
  s.EndIf(b);
  b = s.If([&] { return !ends_in_sep(program_dir); });
  s.Do([&] { program_dir += sep; });
  s.EndIf(b);
  b = s.If([&] { return program_dir.size() < 3; });
  s.Do([&] { program_dir = host_.CurrentDirectory(); });
  size_t inner = s.If([&] { return !ends_in_sep(program_dir); });
  s.Do([&] { program_dir += sep; });
  s.EndIf(inner);
  s.Do(create_key);
  s.Do([&] { save("ProgrammDir", program_dir); });
  s.EndIf(b);
  // 7 to 10: the about box unless Switch says "vimbo".
  s.Do([&] { switch_text = RegValueText(load("Switch")); });
  b = s.If([&] { return !switch_text.empty(); });
  s.Do([&] { DropLastCharacter(switch_text); });
  s.EndIf(b);
  b = s.If([&] { return switch_text.empty(); });
  s.Do([&] { save("Switch", "0"); });
  s.EndIf(b);
  b = s.If([&] { return ToLowerAscii(switch_text) != "vimbo"; });
  s.Do([&] { Info(); });
  s.EndIf(b);
  // 11 to 14: the last directory.
  s.Do([&] { last_path = RegValueText(load("LastPath")); });
  b = s.If([&] { return !last_path.empty(); });
  s.Do([&] { DropLastCharacter(last_path); });
  s.EndIf(b);
  b = s.If([&] { return !ends_in_sep(last_path); });
  s.Do([&] { last_path += sep; });
  s.EndIf(b);
  b = s.If([&] { return last_path.size() < 3; });
  s.Do([&] { last_path = host_.CurrentDirectory(); });
  inner = s.If([&] { return !ends_in_sep(last_path); });
  s.Do([&] { last_path += sep; });
  s.EndIf(inner);
  s.Do(create_key);
  s.Do([&] { save("LastPath", last_path); });
  s.EndIf(b);
  // 15: the three options; a value keeps its terminator, and blank ones are stored as "0".
  static const char* const kOptionNames[] = {"SubDirs", "FileFormat", "Autorun"};
  for (int i = 0; i < 3; ++i) {
    const char* name = kOptionNames[i];
    const Option box = static_cast<Option>(i);
    RegValue& value = option_value[i];
    s.Do([&value, &load, name] { value = load(name); });
    b = s.If([&value] { return TrimSpaces(RegValueText(value)).empty(); });
    s.Do(create_key);
    s.Do([&save, name] { save(name, "0"); });
    s.EndIf(b);
    b = s.If([&value] { return OptionTicked(value); });
    s.Do([this, box] { SetCheck(box, 1); });
    const size_t end = s.Else(b);
    s.Do([this, box] { SetCheck(box, 0); });
    s.EndIf(end);
  }
  // 16 to 19, as OpenLastPath does them, one step each.
  s.Do([&] { state_.chosen_directory = view_.OpenDirectory(last_path); });
  s.Do([&] { view_.SetDrive(last_path.substr(0, 2)); });
  s.Do([&] { view_.RefreshDirectories(); });
  s.Do([&] { view_.RefreshDrives(); });

  size_t pc = 0;
  while (pc < s.size()) {
    try {
      pc = s.Run(pc);
    } catch (const RuntimeError& e) {
      switch (e.number()) {
        case kErrPathFileAccess:
          ++pc;
          break;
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
                               state_.IndexFile +
                               "\r\r ist f\xC3\xBCr den Zugriff gesperrt. \r"
                               "Das Programm wird abgebrochen !",
                           "Tamblo", Ui::kStop);
          throw ProgramEnd{1};
        default:
          view_.MessageBox(
              "Fehler Nummer " + std::to_string(e.number()) + " " + e.description(),
              "Fehler in Tamblo", Ui::kStop);
          throw ProgramEnd{1};
      }
    }
  }
}

void Form1::OpenLastPath(const std::string& last_path) {
  state_.chosen_directory = view_.OpenDirectory(last_path);
  view_.SetDrive(last_path.substr(0, 2));
  view_.RefreshDirectories();
  view_.RefreshDrives();
}

}  // namespace tamblo
