#include "app/model/form.h"

#include <cctype>
#include <cstdlib>
#include <new>
#include <utility>

#include "page/page.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/version.h"

namespace tamblo {

namespace {

const char* const kWebAddress = "www.tamblo.example";

// The value text up to its terminator, read as a number. Only the plain decimal forms are
// numbers here: "&H1" or a German "1,0" are words, which leave a box unticked.
bool ReadNumber(const std::string& text, double& number) {
  const std::string t = TrimSpaces(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (i != t.size()) return false;
  number = std::strtod(t.c_str(), nullptr);
  return true;
}

}  // namespace

std::string InfoText() {
  const std::string indent(15, ' ');
  const std::string lines[] = {
      "Tamblo",
      "",
      std::string(" ") + kMakerNotice,
      indent + "E-Mail:" + kFeedbackAddress,
      indent + "Web:" + kWebAddress,
      "",
      " Tamblo schreibt in jedes Verzeichnis",
      " eine Seite \"Index.html\" mit Links und",
      " einer Tabelle der Dateien, mit den",
      " ID3v1-Angaben der MP3-Dateien.",
      "",
      " Version " TAMBLO_VERSION_TEXT,
  };
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty() || &line != &lines[0]) text += '\r';
    text += line;
  }
  return text;
}

bool OptionTicked(const SettingValue& value) {
  if (const auto* n = std::get_if<int32_t>(&value)) return *n == 1;
  double number = 0;
  // Mended: a word used to fail the comparison with "type mismatch" at every start, until
  // someone edited the registry by hand. It now leaves the box unticked.
  return ReadNumber(StripNul(SettingValueText(value)), number) && number == 1;
}

const char* OptionSetting(Option box) {
  switch (box) {
    case Option::kSubdir: return "SubDirs";
    case Option::kFormat: return "FileFormat";
    case Option::kAutorun: break;
  }
  return "Autorun";
}

MainForm::MainForm(FormView& view, Host& host) : view_(view), host_(host) {}

void MainForm::SetBusy(bool busy) {
  view_.SetHourglass(busy);
  view_.EnableButtons(!busy);
}

void MainForm::Info() { view_.MessageBox(InfoText(), "Tamblo", Ui::kExclamation); }

void MainForm::EndClicked() { throw ProgramEnd{0}; }

void MainForm::DriveChosen(const std::string& drive_text) {
  std::string upper = drive_text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string opened;
  try {
    opened = view_.OpenDrive(upper);
  } catch (const RuntimeError&) {
    // Mended: a drive with no medium in it (a disc drive without its disc) ended the program.
    // The user is told, and the drive list goes back to the drive of the open directory.
    view_.MessageBox(ErrorDescription(kErrDiskNotReady), "Tamblo", Ui::kExclamation);
    view_.SetDrive(state_.chosen_directory.substr(0, 2));
    return;
  }
  state_.chosen_directory = opened;
  view_.RefreshDrives();
}

int& MainForm::BoxValue(Option box) {
  switch (box) {
    case Option::kSubdir: return state_.subdirs_box;
    case Option::kFormat: return state_.sound_only_box;
    case Option::kAutorun: break;
  }
  return state_.autorun_box;
}

void MainForm::OptionClicked(Option box, int value) {
  BoxValue(box) = value;
  // No key is created here: start-up has made it.
  host_.settings().Set(OptionSetting(box), value == 0 ? "0" : "1");
}

void MainForm::SetCheck(Option box, int value) {
  if (BoxValue(box) == value) return;
  view_.SetCheck(box, value);
  OptionClicked(box, value);
}

RunOptions MainForm::BeginRun() {
  SetBusy(true);
  RunOptions run;
  run.chosen_directory = state_.chosen_directory;
  run.program_dir = state_.program_dir;
  run.whole_tree = state_.subdirs_box == 1;
  run.sound_only = state_.sound_only_box != 0;
  run.autorun = state_.autorun_box == 1;
  // The window has no boxes for these: read at every click, so that a changed setting counts
  // from the next run on.
  const RunSettings settings = ReadRunSettings(host_.settings());
  run.id3v2 = settings.id3v2;
  run.relative = settings.relative;
  run.style = StyleForRun(settings, std::nullopt);
  return run;
}

void MainForm::EndRun(RunResult result) {
  state_.last_run = std::move(result);
  SetBusy(false);
  view_.FocusEndButton();
}

bool MainForm::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const RuntimeError& e) {
    view_.MessageBox(StandardReport(e), "Tamblo", Ui::kStop);
    exit_status_ = 1;
  } catch (const ProgramEnd& end) {
    exit_status_ = end.exit_status;
  } catch (const std::bad_alloc&) {
    view_.MessageBox(StandardReport(RuntimeError(kErrOutOfMemory)), "Tamblo", Ui::kStop);
    exit_status_ = 1;
  }
  return false;
}

}  // namespace tamblo
