/*
 * Converts text between UTF-8 and UTF-16 and rewrites full paths into the literal form for the
 * wide file functions. ApiPath converts first and hands the result to ApiPathWide, which picks the
 * prefix and leaves separators and dots to Resolved, since Windows does not tidy paths behind that
 * prefix. PlainPathWide takes the prefix off again but does not restore the path's first spelling.
 * No state is kept between calls.
 */
#include "platform/win32/utf.h"

#include <windows.h>

#include <vector>

namespace tamblo {

std::string ToUtf8(const wchar_t* wide) {
  return wide ? ToUtf8(std::wstring(wide)) : std::string();
}

std::string ToUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  // This first call only measures. With an explicit length no terminator is counted, and a NUL
  // inside the text is converted like any other character.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n,
                        nullptr, nullptr);
  return out;
}

std::wstring ToWide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

namespace {

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// `rest` split at separators with empty parts and "." dropped and ".." taking away the part
// before it (never the root), joined after `root` with single backslashes.
std::wstring Resolved(const std::wstring& root, const std::wstring& rest) {
  std::vector<std::wstring> parts;
  size_t i = 0;
  // The <= allows a last pass at the very end, whose empty part is dropped. With the root
  // "\\?\C:\", the rest "a//b/../c\" leaves the parts a and c and gives "\\?\C:\a\c\".
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    const std::wstring part = rest.substr(i, j - i);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::wstring out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += L'\\';
    out += parts[k];
  }
  // A final separator names the same directory; keep it, as the caller gave it.
  if (!rest.empty() && IsSep(rest.back()) && !parts.empty()) out += L'\\';
  return out;
}

}  // namespace

std::wstring ApiPathWide(const std::wstring& path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSep(path[2])) {
    return Resolved(L"\\\\?\\" + path.substr(0, 2) + L"\\", path.substr(3));
  }
  // \\server\share\... becomes \\?\UNC\server\share\...; "\\?\" and "\\.\" stay as given.
  if (path.size() >= 3 && IsSep(path[0]) && IsSep(path[1]) && path[2] != L'?' &&
      path[2] != L'.') {
    return Resolved(L"\\\\?\\UNC\\", path.substr(2));
  }
  return path;
}

std::wstring PlainPathWide(const std::wstring& path) {
  // Tested first because the shorter prefix matches these paths too: "\\?\UNC\srv\music" becomes
  // "\\srv\music".
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

bool IsFullPathWide(const std::wstring& path) {
  // "C:x" fails here for want of a separator: it depends on the current directory of that drive.
  return (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSep(path[2])) ||
         (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1]));
}

std::wstring ApiPath(const std::string& utf8) { return ApiPathWide(ToWide(utf8)); }

}  // namespace tamblo
