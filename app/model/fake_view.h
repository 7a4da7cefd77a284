// Test fixtures of the window model: a view that records what the model asks of it and can
// be told to fail, and a host whose current directory can fail.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/model/form.h"
#include "platform/error.h"
#include "tests/testing.h"

namespace tamblo {

/// A window in memory. Directories exist when the host has them.
class FakeView : public FormView {
 public:
  explicit FakeView(FakeHost& host) : host_(host) {}

  double screen_width = 19200, screen_height = 14400;
  double window_width = 8388, window_height = 3600;
  /// Operation name ("move", "message", "open", "drive", ...) -> error number raised once.
  std::map<std::string, int> fail;
  /// The current directory of each drive, by its letter and colon in upper case.
  std::map<std::string, std::string> drive_directory;
  /// "move L T", "message TITLE", "check N V", "open P", "open-drive D", "drive D",
  /// "refresh directories", "refresh drives", "hourglass 0/1", "buttons 0/1", "focus Ende".
  std::vector<std::string> log;
  std::vector<RecordingUi::Message> messages;

  double ScreenWidth() override { return screen_width; }
  double ScreenHeight() override { return screen_height; }
  double WindowWidth() override { return window_width; }
  double WindowHeight() override { return window_height; }
  void Move(long left, long top) override {
    Do("move", "move " + std::to_string(left) + " " + std::to_string(top));
  }
  void MessageBox(const std::string& text, const std::string& title, int style) override {
    Do("message", "message " + title);
    messages.push_back({text, title, style});
  }
  void SetCheck(Option box, int value) override {
    static const char* const kNames[] = {"Subdir", "Format", "Autorun"};
    Do("check", std::string("check ") + kNames[static_cast<int>(box)] + " " +
                    std::to_string(value));
  }
  std::string OpenDirectory(const std::string& path) override {
    Do("open", "open " + path);
    if (!host_.DirectoryExists(path)) throw RuntimeError(kErrPathNotFound);
    return host_.Normalize(path);
  }
  std::string OpenDrive(const std::string& drive) override {
    Do("open-drive", "open-drive " + drive);
    const auto it = drive_directory.find(drive.substr(0, 2));
    if (it == drive_directory.end()) throw RuntimeError(kErrDiskNotReady);
    return it->second;
  }
  void SetDrive(const std::string& drive) override { Do("drive", "drive " + drive); }
  void RefreshDirectories() override { Do("refresh", "refresh directories"); }
  void RefreshDrives() override { Do("refresh-drives", "refresh drives"); }
  void SetHourglass(bool on) override { Do("hourglass", "hourglass " + std::to_string(on)); }
  void EnableButtons(bool on) override { Do("buttons", "buttons " + std::to_string(on)); }
  void FocusEndButton() override { Do("focus", "focus Ende"); }

 private:
  void Do(const std::string& op, const std::string& entry) {
    log.push_back(entry);
    const auto it = fail.find(op);
    if (it == fail.end()) return;
    const int number = it->second;
    fail.erase(it);
    throw RuntimeError(number);
  }
  FakeHost& host_;
};

/// A Windows-style host whose current directory can be made unreadable.
class RecordingHost : public FakeHost {
 public:
  RecordingHost() : FakeHost(PathStyle::Windows()) {}
  std::string CurrentDirectory() override {
    if (current_directory_error) {
      const int number = current_directory_error;
      current_directory_error = 0;
      throw RuntimeError(number);
    }
    return current_directory;
  }
  int current_directory_error = 0;  ///< raised once by the next CurrentDirectory
};

}  // namespace tamblo
