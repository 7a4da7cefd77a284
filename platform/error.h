// Numbered run-time errors, the one failure type of the system.
#pragma once

#include <stdexcept>
#include <string>

namespace tamblo {

/// Error numbers used by the system.
enum ErrorNumber : int {
  kErrInvalidCall = 5,
  kErrOutOfMemory = 7,
  kErrTypeMismatch = 13,
  kErrBadFileName = 52,
  kErrFileNotFound = 53,
  kErrFileAlreadyOpen = 55,
  kErrDeviceIo = 57,
  kErrFileExists = 58,
  kErrDiskFull = 61,
  kErrTooManyFiles = 67,
  kErrDeviceUnavailable = 68,
  kErrPermissionDenied = 70,
  kErrDiskNotReady = 71,
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
};

/// The German description of an error number ("Pfad nicht gefunden"); a generic text for
/// numbers without one of their own.
std::string ErrorDescription(int number);

/// The English description of an error number ("path not found"), for the command line.
std::string EnglishErrorDescription(int number);

/// A numbered run-time error with its German description, and the file or directory it
/// concerns where that is known (the window's texts do not show it; the command line does).
class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(int number) : RuntimeError(number, ErrorDescription(number)) {}
  RuntimeError(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }
  std::string description() const { return what(); }
  const std::string& path() const { return path_; }
  /// Names the file or directory concerned, unless a more precise one was named already.
  void NamePath(const std::string& path) {
    if (path_.empty()) path_ = path;
  }
  /// Whether the file is in use: another program holds it open and shares it with no one.
  /// The number stays what it is (70, access denied); the command line names the cause.
  bool in_use() const { return in_use_; }
  void MarkInUse() { in_use_ = true; }

 private:
  int number_;
  std::string path_;
  bool in_use_ = false;
};

/// Runs `f`; a RuntimeError leaving it that names no path gets `path`.
template <typename F>
decltype(auto) ConcerningPath(const std::string& path, F&& f) {
  try {
    return f();
  } catch (RuntimeError& e) {
    e.NamePath(path);
    throw;
  }
}

/// Thrown after a handler has shown its message and the program is to end at once
/// (close all files, unload the window, end). Front ends end with `exit_status`.
struct ProgramEnd {
  int exit_status = 1;
};

/// The lines of the standard report of an error that ends the program.
/// Title "Tamblo"; joined with CR in a message box, one per line on a console.
std::string StandardReport(const RuntimeError& e);

}  // namespace tamblo
