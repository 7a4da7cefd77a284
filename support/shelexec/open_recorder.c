/*
 * A stand-in web browser for the launcher's test: registered as the program that opens .html
 * pages, it appends what it was asked to open to a log instead of showing it.
 *
 *   open_recorder.exe LOG ARG...   appends one line "<ARG><ARG>..." to LOG, in UTF-8
 *
 * Each argument is bracketed, so a page that reached it split in two shows as two. A path of
 * an existing file is logged by its long name, so a page handed over by its short (8.3) name
 * shows which file it is.
 */

#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* The long form of a path to an existing file, or the text itself. Tried as it is, and then
   with "\\?\", which Windows wants for a result beyond MAX_PATH. */
static const wchar_t *LongForm(const wchar_t *text) {
  static wchar_t prefixed[32768 + 8];
  static wchar_t found[32768 + 8];
  const DWORD size = sizeof found / sizeof *found;
  DWORD length = GetLongPathNameW(text, found, size);
  if (length > 0 && length < size) return found;
  if (!(text[0] && text[1] == L':' && text[2] == L'\\') || wcslen(text) > 32000) return text;
  swprintf(prefixed, sizeof prefixed / sizeof *prefixed, L"\\\\?\\%ls", text);
  length = GetLongPathNameW(prefixed, found, size);
  if (length == 0 || length >= size) return text;
  return wcsncmp(found, L"\\\\?\\", 4) == 0 ? found + 4 : found;
}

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
    if (used + wcslen(LongForm(argv[i])) + 3 >= sizeof line / sizeof *line) break;
    used += swprintf(line + used, sizeof line / sizeof *line - used, L"<%ls>", LongForm(argv[i]));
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
