// The run's contract with the front ends: what a run shows its user (messages, the busy state,
// progress) and what it passed over. The window and the command line each implement Ui.
#pragma once

#include <cstddef>
#include <string>

namespace tamblo {

/// Something the run passed over and went on from; the command line names it, the window
/// shows nothing.
struct RunNotice {
  enum Kind { kForeignPage, kUnlistable, kSkippedError } kind;
  std::string path;     ///< the directory or file concerned
  int error = 0;        ///< the run-time error number, where there is one
  bool in_use = false;  ///< the error's file is held open by another program
};

/// What the system shows its user: message boxes and the busy state.
class Ui {
 public:
  virtual ~Ui() = default;
  enum Style { kExclamation = 48, kStop = 16 };
  /// Shows a message; `text` joins its lines with CR. Returns when the user has closed it.
  virtual void MessageBox(const std::string& text, const std::string& title, int style) = 0;
  /// The busy state of a run: hourglass and the two big buttons disabled.
  virtual void SetBusy(bool busy) { (void)busy; }
  /// A page is about to be written (for progress shown on a terminal). `pages_done` pages are
  /// complete. A front end may end the run here, before that page, by throwing ProgramEnd.
  virtual void Progress(size_t pages_done, const std::string& dir) { (void)pages_done; (void)dir; }
  virtual void Notice(const RunNotice& notice) { (void)notice; }
};

}  // namespace tamblo
