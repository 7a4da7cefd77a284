/*
 * A stand-in web browser for the launcher's test: registered as the program that opens .html
 * pages, it appends what it was asked to open to a log instead of showing it.
 *
 *   open_recorder.exe LOG ARG...   appends one line "<ARG><ARG>..." to LOG, in UTF-8
 *
 * Each argument is bracketed, so a page that reached it split in two shows as two.
 */

#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv) {
  if (argc < 2) {
    fputs("usage: open_recorder LOG ARG...\n", stderr);
    return 2;
  }
  HANDLE log = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (log == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "open_recorder: cannot open the log (error %lu)\n", GetLastError());
    return 1;
  }
  static wchar_t line[65536];
  size_t used = 0;
  for (int i = 2; i < argc; ++i) {
    if (used + wcslen(argv[i]) + 3 >= sizeof line / sizeof *line) break;
    used += swprintf(line + used, sizeof line / sizeof *line - used, L"<%ls>", argv[i]);
  }
  line[used++] = L'\n';
  static char bytes[4 * 65536];
  int length = WideCharToMultiByte(CP_UTF8, 0, line, (int)used, bytes, sizeof bytes, NULL, NULL);
  DWORD written = 0;
  int ok = length > 0 && WriteFile(log, bytes, (DWORD)length, &written, NULL) &&
           written == (DWORD)length;
  CloseHandle(log);
  return ok ? 0 : 1;
}
