// How a browser reads the bytes of one of our pages: windows-1252 (the page declares
// ISO-8859-1, which browsers take as windows-1252), then character references, then for an
// address the URL parser's rules for a file path and percent-decoding. Tests and fuzzers use it
// to see whether a name or a tag text comes back whole and whether a link names its file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tamblo {
namespace browser {

// windows-1252 0x80 to 0x9F; the five bytes it leaves undefined stay the C1 control of that
// number, as the Encoding standard says. HTML maps "&#128;" to "&#159;" by the same table.
inline uint32_t Cp1252High(unsigned b) {
  static const uint16_t kTable[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return kTable[b - 0x80];
}

inline std::u32string FromPageBytes(std::string_view bytes) {
  std::u32string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += b >= 0x80 && b < 0xA0 ? Cp1252High(b) : b;
  }
  return out;
}

/// Character references as HTML reads them; the named ones are those our pages use.
inline std::u32string ResolveReferences(const std::u32string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t semi = s.find(';', i);
    if (semi == std::u32string::npos || semi - i > 12) {
      out += s[i];
      continue;
    }
    const std::u32string name = s.substr(i + 1, semi - i - 1);
    auto is = [&](const char* n) { return name == std::u32string(n, n + std::char_traits<char>::length(n)); };
    char32_t c = 0;
    if (is("amp")) c = '&';
    else if (is("lt")) c = '<';
    else if (is("gt")) c = '>';
    else if (is("quot")) c = '"';
    else if (is("nbsp")) c = 0xA0;
    else if (is("copy")) c = 0xA9;
    else if (name.size() >= 2 && name[0] == '#' && name.find_first_not_of(U"0123456789", 1) == std::u32string::npos) {
      uint64_t n = 0;
      for (size_t k = 1; k < name.size() && n <= 0x10FFFF; ++k) n = n * 10 + (name[k] - '0');
      if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) c = 0xFFFD;
      else if (n >= 0x80 && n < 0xA0) c = Cp1252High(static_cast<unsigned>(n));
      else c = static_cast<char32_t>(n);
    } else {
      out += s[i];
      continue;
    }
    out += c;
    i = semi;
  }
  return out;
}

/// Code points as UTF-8, by the encoding's general rule: the low six bits of a code point go
/// into each continuation byte from the last one back, and the lead byte carries as many high
/// bits set as the sequence has bytes.
inline std::string ToUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const int n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    char bytes[4];
    for (int k = n - 1; k > 0; --k, cp >>= 6) bytes[k] = static_cast<char>(0x80 | (cp & 0x3F));
    bytes[0] = static_cast<char>(((0xFF00 >> n) & 0xFF) | cp);
    out.append(bytes, n);
  }
  return out;
}

/// Whether `s` is UTF-8 throughout and free of U+0080 to U+009F, which a page cannot show as
/// they are: such a name or text must read back unchanged.
inline bool PlainUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3
                       : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x80 && cp < 0xA0) return false;
    i += len;
  }
  return true;
}

/// A text of the page (between tags or an attribute value) as the reader sees it, in UTF-8.
inline std::string Text(std::string_view page_bytes) {
  return ToUtf8(ResolveReferences(FromPageBytes(page_bytes)));
}

/// The file path that an address of the page leads to, as bytes, for a path-absolute address
/// on a file: page: blanks and controls trimmed at both ends, tabs and line breaks dropped,
/// "\" read as "/", cut at "#" or "?", the rest taken as UTF-8 and percent-decoded.
inline std::string AddressPath(std::string_view attribute_bytes) {
  std::u32string s = ResolveReferences(FromPageBytes(attribute_bytes));
  size_t from = 0, to = s.size();
  while (from < to && s[from] <= 0x20) ++from;
  while (to > from && s[to - 1] <= 0x20) --to;
  std::u32string kept;
  for (size_t i = from; i < to; ++i) {
    if (s[i] == '\t' || s[i] == '\n' || s[i] == '\r') continue;
    if (s[i] == '#' || s[i] == '?') break;  // fragment or query: no longer the path
    kept += s[i] == '\\' ? U'/' : s[i];
  }
  const std::string utf8 = ToUtf8(kept);
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '%' && i + 2 < utf8.size() && hex(utf8[i + 1]) >= 0 && hex(utf8[i + 2]) >= 0) {
      out += static_cast<char>(hex(utf8[i + 1]) * 16 + hex(utf8[i + 2]));
      i += 2;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

}  // namespace browser
}  // namespace tamblo
