// Text functions: the UTF-8 and windows-1252 codecs, the order of names, number and date forms.
// The core keeps UTF-8; how a page writes a text or an address is page/html_text.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace tamblo {

/// The text up to, not including, its first NUL character.
std::string StripNul(std::string_view text);

/// The text without the space characters (code 32) at both ends.
std::string TrimSpaces(std::string_view text);

/// ASCII letters turned to lower case, every other byte unchanged.
std::string ToLowerAscii(std::string_view text);

/// Whether `text` with its ASCII letters turned to lower case is `lower`. Inline and with no
/// copy, as this runs for every file of a tree.
inline bool EqualsLowerAscii(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

/// The order of names in the file table and the directory list: ignoring the case of ASCII
/// letters first, then by bytes. Inline, so that a sort can inline it.
inline bool FileNameLess(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

/// Decodes the UTF-8 sequence that begins at s[i] into `cp` and gives its length; 0 where no
/// well-formed sequence begins there (a byte that is no UTF-8 there, an overlong form, a
/// surrogate, a number past Unicode, a sequence cut short).
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp);

/// The code point `cp` as UTF-8, appended to `out`.
void AppendUtf8(std::string& out, uint32_t cp);

/// The windows-1252 byte of the code point `cp`, or -1 where there is none (also for U+0080
/// to U+009F, which have no byte of their own in windows-1252).
int Cp1252Byte(uint32_t cp);

/// Bytes read as windows-1252 (undefined bytes as the C1 control of that number), as UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);
/// The same, appended to `out`.
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);

/// "#,##0": digits grouped by three with `separator`; "0" for 0.
std::string FormatSize(uint64_t size, const std::string& separator);
void AppendSize(std::string& out, uint64_t size, std::string_view separator);

/// The calendar date and time of `seconds` counted from 1970-01-01 00:00 (proleptic
/// Gregorian, no leap seconds): UTC for seconds since the epoch, local time for them with the
/// local offset added.
LocalTime CivilTime(int64_t seconds);

/// "dd.mm.yyyy hh:mm".
std::string FormatDateTime(const LocalTime& t);
void AppendDateTime(std::string& out, const LocalTime& t);

}  // namespace tamblo
