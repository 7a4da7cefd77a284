// The Win32 window of MainForm. It lays the controls out, forwards each event to the model and
// does what the model asks of it; the handlers themselves live in app/model.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/model/dir_tree.h"
#include "app/model/form.h"
#include "app/model/view.h"
#include "platform/host.h"
#include "run/run.h"

namespace tamblo {

class MainWindow : public FormView {
 public:
  MainWindow(HINSTANCE instance, Host& host);
  ~MainWindow() override;

  /// Creates the window, runs start-up, shows the window and runs its message loop.
  /// Returns the program's exit status.
  int Run(int show);

  // FormView
  double ScreenWidth() override;
  double ScreenHeight() override;
  double WindowWidth() override;
  double WindowHeight() override;
  void Move(long left, long top) override;
  void MessageBox(const std::string& text, const std::string& title, int style) override;
  void SetCheck(Option box, int value) override;
  std::string OpenDirectory(const std::string& path) override;
  std::string OpenDrive(const std::string& drive) override;
  void SetDrive(const std::string& drive) override;
  void RefreshDirectories() override;
  void RefreshDrives() override;
  void SetHourglass(bool on) override;
  void EnableButtons(bool on) override;
  void FocusEndButton() override;

 private:
  // What the run shows, from the run's thread: a message box is shown by the window's thread,
  // which the run waits for; progress and the request to stop pass through atomics.
  class RunUi : public Ui {
   public:
    explicit RunUi(MainWindow& window) : window_(window) {}
    void MessageBox(const std::string& text, const std::string& title, int style) override;
    /// Counts the pages; when the window has been closed, ends the run before the next page.
    void Progress(size_t pages_done, const std::string& dir) override;
    void Notice(const RunNotice& notice) override;

   private:
    MainWindow& window_;
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);

  void OnCreate();
  void OnCommand(int id, int code, HWND control);
  void OnMeasureItem(MEASUREITEMSTRUCT* mis);
  void OnDrawItem(const DRAWITEMSTRUCT* dis);
  /// Runs a handler of the model; when the program is to end, the window goes.
  void Handle(const std::function<void()>& handler);

  /// "HTML erstellen": the busy state, then the run on a thread of its own.
  void StartRun();
  static unsigned __stdcall RunThread(void* self);
  /// Back on the window's thread when the run's thread has ended.
  void OnRunEnded();
  void ShowProgress();
  /// The caption after a run, for some seconds: the pages written, the folders left out.
  void ShowRunDone(size_t pages, size_t left_out);

  int PixelsX(long twips) const { return static_cast<int>(twips * dpi_x_ / 1440); }
  int PixelsY(long twips) const { return static_cast<int>(twips * dpi_y_ / 1440); }
  HWND ControlOf(Option box) const;
  /// Lists `path` (full) into the directory list.
  void ShowDirectory(const std::string& path);
  /// Opens the row that is highlighted in the directory list, as a double click does.
  void OpenHighlightedRow();
  void FillDrives();
  std::string DriveText(int index) const;

  HINSTANCE instance_;
  Host& host_;
  MainForm form_;
  HWND hwnd_ = nullptr;
  HWND ende_ = nullptr, convert_ = nullptr, drive_ = nullptr, dir_ = nullptr;
  HWND subdir_ = nullptr, format_ = nullptr, autorun_ = nullptr, info_ = nullptr;
  HWND frame_ = nullptr, focus_ = nullptr;
  HFONT font_ = nullptr, big_font_ = nullptr, info_font_ = nullptr;
  HBRUSH grey_ = nullptr;
  int dpi_x_ = 96, dpi_y_ = 96;
  bool busy_ = false;
  int drive_index_ = -1;
  std::string open_path_;
  std::vector<DirRow> rows_;

  // The run. Only the run's thread touches run_options_, run_result_ and run_error_ until it has posted its
  // end; the window's thread reads them after that. run_window_ is the window the run's
  // thread talks to, set before the thread starts.
  HANDLE run_thread_ = nullptr;
  HWND run_window_ = nullptr;
  RunUi run_ui_{*this};
  RunOptions run_options_;
  RunResult run_result_;
  std::exception_ptr run_error_;
  std::atomic<size_t> pages_done_{0};
  std::atomic<size_t> pages_left_alone_{0};  ///< other programs' pages, which stay
  std::atomic<bool> stop_{false};
  bool running_ = false;
  size_t pages_shown_ = static_cast<size_t>(-1);
};

}  // namespace tamblo
