// Tamblo.exe: the program with its main window.
#include <windows.h>

#include <memory>

#include "app/win32/main_window.h"
#include "platform/host.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // An empty floppy or disc drive gives an error code instead of a system dialog.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::unique_ptr<tamblo::Host> host = tamblo::MakeSystemHost();
  tamblo::MainWindow window(instance, *host);
  return window.Run(show);
}
