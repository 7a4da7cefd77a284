#include "page/html_text.h"

#include <algorithm>

#include "platform/text.h"

namespace tamblo {
namespace {

void AppendPercent(std::string& out, unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// In an address the browser drops tabs and line breaks, trims blanks and controls at both ends,
// reads "\\" as "/" and "|" after a drive-like name as ":", and turns "&#128;" to "&#159;" into
// windows-1252 characters: such bytes are written as %XX so that the address names the file.
bool UrlEscapedByte(unsigned char b, char separator) {
  return b < 0x20 || b == 0x7F || b == '%' || b == '#' || b == '?' || b == '|' ||
         (b == '\\' && separator != '\\');
}

// The bytes that stand for themselves in the output: ASCII other than & < > " and, in an
// address, other than what is escaped there. Names and paths are mostly such bytes.
struct PlainBytes {
  bool is[256] = {};
};

void MakePlainBytes(PlainBytes& set, bool url, char separator) {
  for (unsigned char b = 0; b < 128; ++b) {
    set.is[b] = !(b == '&' || b == '<' || b == '>' || b == '"') &&
                !(url && UrlEscapedByte(b, separator));
  }
}

// The set for a value; nullptr for an address with a separator of no host's.
const PlainBytes* PlainBytesFor(bool url, char separator) {
  struct Sets {
    PlainBytes text, posix, windows;
    Sets() {
      MakePlainBytes(text, false, 0);
      MakePlainBytes(posix, true, '/');
      MakePlainBytes(windows, true, '\\');
    }
  };
  static const Sets sets;
  if (!url) return &sets.text;
  if (separator == '/') return &sets.posix;
  if (separator == '\\') return &sets.windows;
  return nullptr;
}

// Encodes the characters of `s` that begin in [from, to). `s` is the whole value, so that the
// rules for its ends see them; `to` must not fall inside a character.
void EncodeRange(std::string& out, std::string_view s, size_t from, size_t to, bool url,
                 char separator, const PlainBytes& plain) {
  // A blank at either end of an address is escaped below, so no run of plain bytes holds it.
  const size_t run_end =
      std::min(to, url && !s.empty() && s.back() == ' ' ? s.size() - 1 : s.size());
  for (size_t i = from; i < to;) {
    // Runs of plain bytes are copied whole; the rest goes byte by byte below.
    size_t run = i;
    if (!(url && i == 0 && s[0] == ' ')) {
      while (run < run_end && plain.is[static_cast<unsigned char>(s[run])]) ++run;
    }
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    const char c = s[i];
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      default:
        break;
    }
    if (url && (UrlEscapedByte(static_cast<unsigned char>(c), separator) ||
                (c == ' ' && (i == 0 || i + 1 == s.size())))) {
      AppendPercent(out, static_cast<unsigned char>(c));
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t len = DecodeUtf8(s, i, cp);
    if (len == 0) {
      if (url) {
        AppendPercent(out, static_cast<unsigned char>(c));
      } else {
        out += "&#65533;";
      }
      ++i;
      continue;
    }
    if (url && cp >= 0x80 && cp < 0xA0) {
      for (size_t k = 0; k < len; ++k) AppendPercent(out, static_cast<unsigned char>(s[i + k]));
      i += len;
      continue;
    }
    const int byte = Cp1252Byte(cp);
    if (byte >= 0) {
      out += static_cast<char>(byte);
    } else {
      out += "&#";
      out += std::to_string(cp);
      out += ';';
    }
    i += len;
  }
}

// The set of plain bytes for a value, built here only for an unusual separator: clearing 256
// flags costs more than most values.
template <typename F>
void WithPlainBytes(bool url, char separator, F encode) {
  if (const PlainBytes* set = PlainBytesFor(url, separator)) {
    encode(*set);
    return;
  }
  PlainBytes other;
  MakePlainBytes(other, true, separator);
  encode(other);
}

void Encode(std::string& out, std::string_view s, bool url, char separator = 0) {
  WithPlainBytes(url, separator, [&](const PlainBytes& plain) {
    out.reserve(out.size() + s.size() + 8);
    EncodeRange(out, s, 0, s.size(), url, separator, plain);
  });
}

}  // namespace

std::string HtmlText(std::string_view utf8) {
  std::string out;
  AppendHtmlText(out, utf8);
  return out;
}

std::string HtmlUrl(std::string_view utf8, const PathStyle& style) {
  std::string out;
  AppendHtmlUrl(out, utf8, style);
  return out;
}

void AppendHtmlText(std::string& out, std::string_view utf8) { Encode(out, utf8, false); }

void AppendHtmlUrl(std::string& out, std::string_view utf8, const PathStyle& style) {
  Encode(out, utf8, true, style.separator);
}

void UrlEncoder::Append(std::string& out, std::string_view s, const PathStyle& style) {
  const char separator = style.separator;
  const size_t cut = separator > 0 ? s.rfind(separator) : std::string_view::npos;
  if (cut == std::string_view::npos) {
    Encode(out, s, true, separator);
    return;
  }
  WithPlainBytes(true, separator, [&](const PlainBytes& plain) {
    // The last separator is an ASCII byte that no character spans.
    const std::string_view head = s.substr(0, cut + 1);
    if (separator_ != separator || head_ != head) {
      separator_ = separator;
      head_.assign(head.data(), head.size());
      encoded_.clear();
      EncodeRange(encoded_, s, 0, head.size(), true, separator, plain);
    }
    out.reserve(out.size() + encoded_.size() + (s.size() - head.size()) + 8);
    out += encoded_;
    EncodeRange(out, s, head.size(), s.size(), true, separator, plain);
  });
}

}  // namespace tamblo
