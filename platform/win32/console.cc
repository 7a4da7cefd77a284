#include "platform/console.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/utf.h"

namespace tamblo {
namespace {

HANDLE StdHandle(Stream s) {
  return ::GetStdHandle(s == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool IsTerminal(Stream s) {
  DWORD mode;
  return ::GetConsoleMode(StdHandle(s), &mode) != 0;
}

void WriteText(Stream s, const std::string& utf8) {
  HANDLE h = StdHandle(s);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  DWORD mode;
  if (::GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 whatever its code page; bytes would be read in the OEM page.
    const std::wstring w = ToWide(utf8);
    size_t done = 0;
    while (done < w.size()) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(w.size() - done, 8192));
      // Never split a surrogate pair between two writes.
      if (done + want < w.size() && IS_HIGH_SURROGATE(w[done + want - 1])) --want;
      DWORD wrote = 0;
      if (!::WriteConsoleW(h, w.data() + done, want, &wrote, nullptr) || wrote == 0) return;
      done += wrote;
    }
    return;
  }
  // A pipe or a file receives the UTF-8 bytes as they are.
  size_t done = 0;
  while (done < utf8.size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(utf8.size() - done, 1u << 20));
    DWORD wrote = 0;
    if (!::WriteFile(h, utf8.data() + done, want, &wrote, nullptr) || wrote == 0) return;
    done += wrote;
  }
}

bool SystemLanguageIsGerman() {
  return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_GERMAN;
}

}  // namespace tamblo
