// The main window MainForm without a window: its state, the handlers of its controls, the about
// box and start-up. The window forwards each event to one method here and shows what the
// model asks of it through FormView.
#pragma once

#include <functional>
#include <string>

#include "app/model/view.h"
#include "platform/host.h"
#include "run/run.h"
#include "settings/settings.h"

namespace tamblo {

/// The twelve lines of the about box, joined by CR.
std::string InfoText();

/// Whether an option value as loaded ticks its box: only a number equal to 1 does. The text
/// up to its terminator is read as a number with spaces around it allowed ("1", " 1 ", "1.0",
/// "+1", "1e0"); a missing or blank value, a number other than 1, and a text that is no
/// number at all give false.
bool OptionTicked(const SettingValue& value);

/// The setting that keeps an option: "SubDirs", "FileFormat" or "Autorun".
const char* OptionSetting(Option box);

/// What the window shows and keeps: its boxes as their Click handlers see them (0 or 1), the
/// chosen directory, the support files' folder and what the last run did.
struct FormState {
  std::string program_dir;  ///< the support files' folder, ending in the separator
  /// The directory open in the directory list: full path, no final separator but for a root.
  std::string chosen_directory;
  int subdirs_box = 0;     ///< "Unterverzeichnisse mit einlesen"
  int sound_only_box = 1;  ///< "nur Sounddateien (MP3, M3U, WAV, MID)", ticked in the layout
  int autorun_box = 0;     ///< "AUTORUN.INF und Bildverzeichnis erstellen"
  RunResult last_run;
};

class MainForm {
 public:
  MainForm(FormView& view, Host& host);

  FormState& state() { return state_; }
  const FormState& state() const { return state_; }

  /// Start-up, before the window is shown. Handles its own errors: goes on, recovers from a
  /// stored directory that is gone, or shows its message and throws ProgramEnd. Errors while
  /// recovering leave as RuntimeError.
  void StartUp();

  /// "?": the about box.
  void InfoClicked() { Info(); }
  /// "Ende" and the close button: throws ProgramEnd with status 0.
  void EndClicked();
  /// The user picked `drive_text` in the drive list: its current directory is opened. A drive
  /// that cannot be read (no medium in it) is said to be not ready, and the drive list shows
  /// the drive of the open directory again; nothing else changes.
  void DriveChosen(const std::string& drive_text);
  /// The user opened `path` in the directory list (as the list gives it): the chosen directory.
  void DirectoryOpened(const std::string& path) { state_.chosen_directory = path; }
  /// A check box now has `value` after a click, by the user or by start-up: stores it.
  void OptionClicked(Option box, int value);
  /// "HTML erstellen", in two halves around the run, so that the run can go on a thread of
  /// its own while the window goes on answering. BeginRun enters the busy state and gives
  /// what the run is to do, as the boxes, the chosen directory and the settings are at the
  /// click: the settings "ID3v2" = "1", "Relative" = "1" and "Style" = "modern" give it what
  /// the command line's --id3v2, --relative and --style modern give. The caller runs
  /// ConversionRun on it, with a Ui whose SetBusy may do nothing: these two hold the busy
  /// state.
  RunOptions BeginRun();
  /// After a run that ended: what it did becomes the window's, the busy state ends and the
  /// focus moves to "Ende". A run that an error ended has no EndRun: the program ends in the
  /// busy state.
  void EndRun(RunResult result);

  /// The about box; returns when the user has closed it.
  void Info();

  /// Runs one handler as the window's top level. An unhandled RuntimeError is shown as the
  /// standard report (title "Tamblo"). Returns false when the program is to end, with
  /// exit_status() set. Running out of memory is reported as error 7; other exceptions
  /// pass through.
  bool Dispatch(const std::function<void()>& handler);
  int exit_status() const { return exit_status_; }

 private:
  void SetBusy(bool busy);
  int& BoxValue(Option box);
  /// Sets a box as start-up does: a change runs its Click handler.
  void SetCheck(Option box, int value);
  /// Steps 16 to 19 of start-up: open the last path, its drive, refresh both lists.
  void OpenLastPath(const std::string& last_path);

  FormView& view_;
  Host& host_;
  FormState state_;
  int exit_status_ = 0;
};

}  // namespace tamblo
