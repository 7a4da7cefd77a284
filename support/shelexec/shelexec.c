/*
 * shelexec.exe: the launcher that a Tamblo disc's "Autorun.inf" starts
 * ("open=autorun\shelexec.exe .\Index.html").
 *
 * It opens the one HTML page named by its argument in the user's default web browser. The page
 * is handed to the shell as a document to open; it is never run as a program and never goes
 * through a command interpreter, so whatever the argument says, only an existing .html or .htm
 * file is opened. A relative page is taken relative to the root of the disc, the folder above
 * the launcher's own folder "Autorun", because autorun does not promise a current directory.
 * A launcher that is not in a folder named "Autorun" takes its own folder instead.
 *
 * Every failure is shown in a message box, since there is no console to report to, and gives a
 * non-zero exit status.
 */

#include <windows.h>
#include <shellapi.h>
#include <objbase.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

enum {
  EXIT_OPENED = 0,
  EXIT_MISSING = 1,   /* the page does not exist */
  EXIT_USAGE = 2,     /* not exactly one argument */
  EXIT_REFUSED = 3,   /* not an HTML page */
  EXIT_SHELL = 4,     /* the shell could not open it */
  EXIT_INTERNAL = 5,  /* out of memory, own path unknown */
};

/* Longest path the wide API handles. */
#define PATH_LIMIT 32768

static const wchar_t kTitle[] = L"Tamblo";

static void Show(const wchar_t *text) {
  MessageBoxW(NULL, text, kTitle, MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

/* Joins up to four pieces; NULL pieces are left out. Returns NULL when memory runs out. */
static wchar_t *Join(const wchar_t *a, const wchar_t *b, const wchar_t *c, const wchar_t *d) {
  const wchar_t *parts[4] = {a, b, c, d};
  size_t length = 1;
  for (int i = 0; i < 4; ++i) {
    if (parts[i]) length += wcslen(parts[i]);
  }
  wchar_t *text = malloc(length * sizeof *text);
  if (!text) return NULL;
  text[0] = L'\0';
  for (int i = 0; i < 4; ++i) {
    if (parts[i]) wcscat(text, parts[i]);
  }
  return text;
}

/* A message about one page: before, the path in German quotation marks, after, and a further
   line when there is one. */
static void ShowAboutPage(const wchar_t *before, const wchar_t *page, const wchar_t *after,
                          const wchar_t *more) {
  wchar_t *quoted = Join(L"\u201E", page, L"\u201C", NULL);
  wchar_t *text = quoted ? Join(before, quoted, after, more) : NULL;
  Show(text ? text : L"Die Seite kann nicht ge\u00F6ffnet werden.");
  free(text);
  free(quoted);
}

/* The system's text for an error number, or NULL; free with free(). It is fetched with its
   inserts left alone (FormatMessage would otherwise read arguments it has not been given);
   each insert ("%1", "%2!s!") is then filled in here with the page in quotation marks, since
   the system's texts about a file name the file there. The line end is cut off. */
static wchar_t *SystemText(DWORD error, const wchar_t *page) {
  wchar_t *raw = NULL;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                NULL, error, 0, (LPWSTR)&raw, 0, NULL);
  if (length == 0) return NULL;
  while (length > 0 && (raw[length - 1] == L'\r' || raw[length - 1] == L'\n')) --length;
  const size_t insert_length = wcslen(page) + 2;
  size_t inserts = 0;
  for (DWORD i = 0; i < length; ++i) {
    if (raw[i] == L'%') ++inserts;
  }
  wchar_t *text = malloc((length + inserts * insert_length + 1) * sizeof *text);
  if (text) {
    size_t out = 0;
    for (DWORD i = 0; i < length;) {
      if (raw[i] == L'%' && i + 1 < length && raw[i + 1] >= L'1' && raw[i + 1] <= L'9') {
        i += 2;
        if (i < length && raw[i] >= L'0' && raw[i] <= L'9') ++i;  /* up to %99 */
        if (i < length && raw[i] == L'!') {                        /* a format: "!s!" */
          DWORD end = i + 1;
          while (end < length && raw[end] != L'!') ++end;
          if (end < length) i = end + 1;
        }
        text[out++] = L'\u201E';
        wcscpy(text + out, page);
        out += wcslen(page);
        text[out++] = L'\u201C';
      } else if (raw[i] == L'%' && i + 1 < length && raw[i + 1] == L'%') {
        text[out++] = L'%';  /* an escaped percent sign */
        i += 2;
      } else {
        text[out++] = raw[i++];
      }
    }
    text[out] = L'\0';
  }
  LocalFree(raw);
  return text;
}

static int IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

static int IsDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

/* Length of the root of a full path: "C:" or "\\server\share" (with or without "\\?\"). */
static size_t RootLength(const wchar_t *path) {
  size_t start = 0;
  int unc = 0;
  if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
    start = 8;
    unc = 1;
  } else if (wcsncmp(path, L"\\\\?\\", 4) == 0) {
    start = 4;
  } else if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    start = 2;
    unc = 1;
  }
  if (!unc) return IsDriveLetter(path[start]) && path[start + 1] == L':' ? start + 2 : 0;
  size_t i = start;
  for (int names = 0; names < 2; ++names) {  /* server, then share */
    while (path[i] && !IsSeparator(path[i])) ++i;
    if (names == 0 && path[i]) ++i;
  }
  return i;
}

/* The launcher's own folder, ending in "\". NULL on failure. */
static wchar_t *OwnFolder(void) {
  for (DWORD size = MAX_PATH; size <= PATH_LIMIT * 2; size *= 2) {
    wchar_t *path = malloc(size * sizeof *path);
    if (!path) return NULL;
    DWORD length = GetModuleFileNameW(NULL, path, size);
    if (length == 0) {
      free(path);
      return NULL;
    }
    if (length < size) {  /* not cut short */
      wchar_t *slash = wcsrchr(path, L'\\');
      if (!slash) {
        free(path);
        return NULL;
      }
      slash[1] = L'\0';
      return path;
    }
    free(path);
  }
  return NULL;
}

/* The root of the disc: the folder above "Autorun\" when the launcher sits in one, else the
   launcher's own folder. Both end in "\". */
static void StripAutorunFolder(wchar_t *folder) {
  size_t length = wcslen(folder);
  size_t root = RootLength(folder);
  if (length < 2) return;
  size_t start = length - 1;  /* the final "\" */
  while (start > root && folder[start - 1] != L'\\') --start;
  if (start <= root) return;  /* the folder is a root itself */
  if (CompareStringOrdinal(folder + start, (int)(length - 1 - start), L"Autorun", -1, TRUE) ==
      CSTR_EQUAL) {
    folder[start] = L'\0';
  }
}

/* A plain full path from a "\\?\" one, so that the path functions parse it. */
static void DropLongPrefix(wchar_t *path) {
  if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
    memmove(path + 2, path + 8, (wcslen(path + 8) + 1) * sizeof *path);
  } else if (wcsncmp(path, L"\\\\?\\", 4) == 0 && IsDriveLetter(path[4]) && path[5] == L':') {
    memmove(path, path + 4, (wcslen(path + 4) + 1) * sizeof *path);
  }
}

/* The page as a full, normalised path; NULL when memory runs out or the path is unusable. */
static wchar_t *ResolvePage(const wchar_t *page, const wchar_t *root) {
  wchar_t *joined;
  if ((IsDriveLetter(page[0]) && page[1] == L':') ||
      (IsSeparator(page[0]) && IsSeparator(page[1]))) {
    joined = Join(page, NULL, NULL, NULL);  /* names its drive or server itself */
  } else if (IsSeparator(page[0])) {
    wchar_t *drive = Join(root, NULL, NULL, NULL);  /* "\x.html": on the disc's drive */
    if (!drive) return NULL;
    drive[RootLength(drive)] = L'\0';
    joined = Join(drive, page, NULL, NULL);
    free(drive);
  } else {
    joined = Join(root, page, NULL, NULL);
  }
  if (!joined) return NULL;

  DWORD size = GetFullPathNameW(joined, 0, NULL, NULL);
  wchar_t *full = size ? malloc(size * sizeof *full) : NULL;
  if (full) {
    DWORD length = GetFullPathNameW(joined, size, full, NULL);
    if (length == 0 || length >= size) {
      free(full);
      full = NULL;
    }
  }
  free(joined);
  return full;
}

/* Whether the full path names an .html or .htm file and nothing else: no stream (":") and no
   wildcard after the root. */
static int IsHtmlPage(const wchar_t *full) {
  const wchar_t *rest = full + RootLength(full);
  if (wcspbrk(rest, L":*?\"<>|")) return 0;
  const wchar_t *name = wcsrchr(rest, L'\\');
  name = name ? name + 1 : rest;
  const wchar_t *dot = wcsrchr(name, L'.');
  if (!dot || dot == name) return 0;
  return CompareStringOrdinal(dot, -1, L".html", -1, TRUE) == CSTR_EQUAL ||
         CompareStringOrdinal(dot, -1, L".htm", -1, TRUE) == CSTR_EQUAL;
}

/* A full path with the "\\?\" prefix that lets the file functions take it beyond MAX_PATH. */
static wchar_t *WithLongPrefix(const wchar_t *full) {
  if (wcsncmp(full, L"\\\\?\\", 4) == 0) return Join(full, NULL, NULL, NULL);
  if (IsSeparator(full[0]) && IsSeparator(full[1])) {
    return Join(L"\\\\?\\UNC\\", full + 2, NULL, NULL);
  }
  return Join(L"\\\\?\\", full, NULL, NULL);
}

/* File attributes of a full path of any length. */
static DWORD Attributes(const wchar_t *full) {
  wchar_t *longer = WithLongPrefix(full);
  if (!longer) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = GetFileAttributesW(longer);
  DWORD error = GetLastError();
  free(longer);
  SetLastError(error);
  return attributes;
}

/* The shell and many browsers take no path of MAX_PATH characters or more. Such a page is handed
   over by its short (8.3) name where the volume has one; NULL where it has none. */
static wchar_t *ShortPath(const wchar_t *full) {
  wchar_t *longer = WithLongPrefix(full);
  if (!longer) return NULL;
  wchar_t *brief = NULL;
  DWORD size = GetShortPathNameW(longer, NULL, 0);
  if (size) brief = malloc(size * sizeof *brief);
  if (brief) {
    DWORD length = GetShortPathNameW(longer, brief, size);
    if (length == 0 || length >= size) {
      free(brief);
      brief = NULL;
    }
  }
  free(longer);
  if (!brief) return NULL;
  DropLongPrefix(brief);
  if (wcslen(brief) >= MAX_PATH) {
    free(brief);
    return NULL;
  }
  return brief;
}

static int Open(const wchar_t *page) {
  if (page[0] == L'\0') {
    Show(L"Es wurde keine Seite angegeben.");
    return EXIT_USAGE;
  }
  wchar_t *root = OwnFolder();
  if (!root) {
    Show(L"Der Ordner des Programms wurde nicht gefunden.");
    return EXIT_INTERNAL;
  }
  DropLongPrefix(root);
  StripAutorunFolder(root);
  wchar_t *full = ResolvePage(page, root);
  free(root);
  if (!full) {
    ShowAboutPage(L"Die Seite ", page, L" wurde nicht gefunden.", NULL);
    return EXIT_MISSING;
  }

  int status = EXIT_OPENED;
  if (!IsHtmlPage(full)) {
    ShowAboutPage(L"Die Datei ", full, L" ist keine HTML-Seite und wird nicht ge\u00F6ffnet.",
                  NULL);
    status = EXIT_REFUSED;
  } else {
    DWORD attributes = Attributes(full);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ShowAboutPage(L"Die Seite ", full, L" wurde nicht gefunden.", NULL);
      status = EXIT_MISSING;
    } else {
      wchar_t *brief = wcslen(full) >= MAX_PATH ? ShortPath(full) : NULL;
      const wchar_t *target = brief ? brief : full;
      /* The page's folder, with its final "\", as the browser's working folder. */
      wchar_t *folder = Join(target, NULL, NULL, NULL);
      if (folder) wcsrchr(folder, L'\\')[1] = L'\0';
      SHELLEXECUTEINFOW info;
      ZeroMemory(&info, sizeof info);
      info.cbSize = sizeof info;
      /* NOASYNC: the launcher ends right after the call. NO_UI: failures get our own message. */
      info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
      info.lpVerb = L"open";
      info.lpFile = target;
      info.lpDirectory = folder;
      info.nShow = SW_SHOWNORMAL;
      if (!ShellExecuteExW(&info)) {
        wchar_t *reason = SystemText(GetLastError(), full);
        ShowAboutPage(L"Die Seite ", full,
                      reason ? L" konnte nicht ge\u00F6ffnet werden:\r\r"
                             : L" konnte nicht ge\u00F6ffnet werden.",
                      reason);
        free(reason);
        status = EXIT_SHELL;
      }
      free(folder);
      free(brief);
    }
  }
  free(full);
  return status;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)instance;
  (void)previous;
  (void)command_line;
  (void)show;

  int count = 0;
  wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count != 2) {
    Show(L"Aufruf: shelexec.exe Seite.html\r\r\u00D6ffnet die HTML-Seite im Webbrowser. Eine "
         L"relative Seite gilt vom Hauptordner der CD aus.");
    LocalFree(args);
    return EXIT_USAGE;
  }
  /* The shell may hand the page to a handler that uses COM. */
  HRESULT com = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  int status = Open(args[1]);
  if (SUCCEEDED(com)) CoUninitialize();
  LocalFree(args);
  return status;
}
