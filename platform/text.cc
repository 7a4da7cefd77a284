/*
 * Converts between bytes, code points and display forms without keeping any state. Windows-1252
 * bytes go through kCp1252High to a code point and from there through AppendUtf8, while Cp1252Byte
 * searches the same table the other way. The Append functions add to a caller's string, and the
 * functions that return a new string for the same job are built on them. CivilTime turns a count
 * of seconds into the fields that AppendDateTime writes.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstdio>

namespace tamblo {
namespace {

// windows-1252 bytes 0x80 to 0x9F; 0 where the byte is undefined.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

int Cp1252Byte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  if (cp < 0xA0) return -1;  // C1 controls have no byte of their own in windows-1252
  // cp is above 0xFF by now, so the zeros that mark undefined bytes cannot match. 0x20AC is found
  // at index 0 and gives 0x80.
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == cp) return 0x80 + i;
  }
  return -1;
}

// i must be below s.size(). On a result of 0, cp may already hold a partial value, so the length
// has to be tested first.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: C0 AF would decode to 0x2F, which is below 0x80 and belongs in one
  // byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Does not check cp: the caller keeps it within 0x10FFFF and outside the surrogates.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

LocalTime CivilTime(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 need a step back: -1 gives day 0 and rest
  // -1, which become day -1 and 86399, or 23:59.
  if (rest < 0) rest += 86400, --days;
  // Counts days from 0000-03-01 instead. With years that begin in March, a leap day is the last
  // day of its year and shifts no month.
  days += 719468;
  // An era is 400 years, or 146097 days; the subtraction makes the division round down for
  // negative days.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // Takes the leap days out before dividing by 365. For 1970-01-01, doe is 135080, yoe 369 and doy
  // 306.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them in a row from there have 153 days: doy 306
  // gives mp 10, which is January, and d 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February end a year that began the March before, hence the 1 added: 369 + 1600 + 1
  // is 1970.
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  return LocalTime{y, m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60)};
}

std::string StripNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

std::string TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  AppendCp1252AsUtf8(out, bytes);
  return out;
}

void AppendCp1252AsUtf8(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    uint32_t cp = b;
    // An undefined byte keeps its own number: 0x81 becomes U+0081.
    if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) cp = kCp1252High[b - 0x80];
    AppendUtf8(out, cp);
  }
}

std::string FormatSize(uint64_t size, const std::string& separator) {
  std::string out;
  AppendSize(out, size, separator);
  return out;
}

void AppendSize(std::string& out, uint64_t size, std::string_view separator) {
  char digits[20];  // 2^64 has 20 digits
  size_t n = 0;
  // Fills the buffer from its end, lowest digit first; testing after the step gives 0 its one
  // digit.
  do {
    digits[sizeof digits - ++n] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size > 0);
  const char* d = digits + sizeof digits - n;
  for (size_t i = 0; i < n; ++i) {
    // Separates where the digits left are a multiple of three: 1234567 has 7, so before the second
    // and the fifth.
    if (i > 0 && (n - i) % 3 == 0) out.append(separator.data(), separator.size());
    out += d[i];
  }
}

std::string FormatDateTime(const LocalTime& t) {
  std::string out;
  AppendDateTime(out, t);
  return out;
}

void AppendDateTime(std::string& out, const LocalTime& t) {
  // Written digit by digit: this runs for every row, and snprintf took a tenth of a run.
  const auto two = [](int v) { return v >= 0 && v <= 99; };
  if (two(t.day) && two(t.month) && two(t.hour) && two(t.minute) && t.year >= 0 &&
      t.year <= 9999) {
    const char text[16] = {
        static_cast<char>('0' + t.day / 10),    static_cast<char>('0' + t.day % 10),    '.',
        static_cast<char>('0' + t.month / 10),  static_cast<char>('0' + t.month % 10),  '.',
        static_cast<char>('0' + t.year / 1000), static_cast<char>('0' + t.year / 100 % 10),
        static_cast<char>('0' + t.year / 10 % 10), static_cast<char>('0' + t.year % 10), ' ',
        static_cast<char>('0' + t.hour / 10),   static_cast<char>('0' + t.hour % 10),   ':',
        static_cast<char>('0' + t.minute / 10), static_cast<char>('0' + t.minute % 10)};
    // text has no NUL at its end, so its size must be passed.
    out.append(text, sizeof text);
    return;
  }
  char buf[64];
  // Takes fields outside the fixed widths. Five ints of up to 11 characters, four separators and
  // the NUL need 60 bytes, which fit.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", t.day, t.month, t.year, t.hour,
                t.minute);
  out += buf;
}

}  // namespace tamblo
