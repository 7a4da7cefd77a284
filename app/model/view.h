// What the main window's model needs of the window itself. The Win32 window implements it;
// the model's tests use a fake. Places and sizes are in twips (1/1440 inch).
#pragma once

#include <string>

namespace tamblo {

/// The three option check boxes, in their order on the window.
enum class Option { kSubdir, kFormat, kAutorun };

class FormView {
 public:
  virtual ~FormView() = default;

  virtual double ScreenWidth() = 0;
  virtual double ScreenHeight() = 0;
  /// The window's outer size.
  virtual double WindowWidth() = 0;
  virtual double WindowHeight() = 0;
  /// Moves the window's outer top left corner; width and height stay.
  virtual void Move(long left, long top) = 0;

  /// Shows a message box (lines joined by CR) and returns when the user has closed it.
  virtual void MessageBox(const std::string& text, const std::string& title, int style) = 0;

  /// Shows a check box's value (0 or 1). A value set here is not reported back as a click.
  virtual void SetCheck(Option box, int value) = 0;

  /// Opens `path` in the directory list and returns the path now open, as the list gives it:
  /// full, with no final separator unless it is a root. Throws RuntimeError 76 when the
  /// directory does not exist (other numbers for other failures).
  virtual std::string OpenDirectory(const std::string& path) = 0;
  /// Opens the current directory of `drive` (a drive list text such as "C:" or "C: [DATEN]")
  /// in the directory list and returns it as OpenDirectory does. Throws RuntimeError when the
  /// drive cannot be read (no medium in it).
  virtual std::string OpenDrive(const std::string& drive) = 0;
  /// Shows `drive` ("C:") as the drive list's choice; not reported back as a change.
  virtual void SetDrive(const std::string& drive) = 0;
  virtual void RefreshDirectories() = 0;
  virtual void RefreshDrives() = 0;

  /// The hourglass pointer over the window, or the default pointer.
  virtual void SetHourglass(bool on) = 0;
  /// Enables or disables "HTML erstellen" and "Ende" together, and with them the controls
  /// whose changes a run must not see: the check boxes, the drive and directory lists.
  virtual void EnableButtons(bool on) = 0;
  /// Gives the focus to "Ende".
  virtual void FocusEndButton() = 0;
};

}  // namespace tamblo
