// The command line: tamblo [-r] [-s] [-a] [--program-dir DIR] [-L] DIRECTORY
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace tamblo {

/// Runs the command line with its arguments (without the program name) on `host`, showing
/// messages through `ui`. Returns the exit status.
int RunCommandLine(const std::vector<std::string>& args, Host& host, Ui& ui);

/// The command line's user interface: messages and progress on standard error.
class ConsoleUi : public Ui {
 public:
  void MessageBox(const std::string& text, const std::string& title, int style) override;
  void SetBusy(bool busy) override;
  void Progress(size_t pages_done, const std::string& dir) override;
  /// Names another program's page that was left alone.
  void Notice(const RunNotice& notice) override;

 private:
  bool shown_progress_ = false;
};

}  // namespace tamblo
