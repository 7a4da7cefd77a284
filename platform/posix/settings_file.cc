/*
 * Converts settings between an in-memory list of keys, each with its values, and their text form,
 * and looks up entries in that list. FormatSettingsFile quotes texts through AppendQuoted;
 * ParseSettingsFile cuts the text at each LF, reads key and value lines through LineParser, and
 * refuses repeats by asking FindKey and FindValue. Writer and reader must change together, since
 * an escape or type word that only the writer knows makes its own output unreadable. The writer
 * checks neither paths nor repeated names, so a list that breaks those rules gives text the parser
 * rejects.
 */
#include "platform/posix/settings_file.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/registry.h"
#include "platform/text.h"

namespace tamblo {
namespace {

constexpr char kHeader[] = "# Tamblo settings 1";

void AppendQuoted(std::string& out, const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      uint32_t cp;
      // A result of 0 falls through to the switch, which escapes this one byte; decoding then
      // starts afresh at the next.
      if (const size_t n = DecodeUtf8(bytes, i, cp)) {
        out.append(bytes, i, n);
        i += n;
        continue;
      }
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Always two digits, so a following hex letter stays text: byte 0x1F and then "a" gives
        // \x1fa, read back as the same two bytes.
        if (c < 0x20 || c >= 0x7F) {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

// Reads one line of the file from its start; false on anything that is not exactly the format.
class LineParser {
 public:
  // Keeps a reference, so the line must outlive the parser.
  explicit LineParser(const std::string& line) : line_(line) {}

  // A mismatch leaves pos_ where it was, which lets ParseValueLine try one type word after
  // another.
  bool Literal(const char* text) {
    const size_t n = std::strlen(text);
    if (line_.compare(pos_, n, text) != 0) return false;
    pos_ += n;
    return true;
  }

  // On false, `out` may hold part of the text and pos_ has moved, so callers give up on the whole
  // line.
  bool Quoted(std::string* out) {
    if (!Literal("\"")) return false;
    out->clear();
    while (pos_ < line_.size()) {
      const char c = line_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= line_.size()) return false;
      switch (line_[pos_++]) {
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case '0': out->push_back('\0'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'x': {
          int hi, lo;
          // The length is tested before either digit is read. For "ff" both digits are 15, giving
          // 15 * 16 + 15 = 255.
          if (pos_ + 2 > line_.size() || (hi = HexDigit(line_[pos_])) < 0 ||
              (lo = HexDigit(line_[pos_ + 1])) < 0) {
            return false;
          }
          out->push_back(static_cast<char>(hi * 16 + lo));
          pos_ += 2;
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool Number(long long min, long long max, long long* out) {
    const size_t start = pos_;
    if (pos_ < line_.size() && line_[pos_] == '-') ++pos_;
    const size_t digits = pos_;
    while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') ++pos_;
    // Ten digits are enough for UINT32_MAX (4294967295) and too few to overflow strtoll, so the
    // range check below sees the true number.
    if (pos_ == digits || pos_ - digits > 10) return false;
    *out = std::strtoll(line_.c_str() + start, nullptr, 10);
    return *out >= min && *out <= max;
  }

  bool AtEnd() const { return pos_ == line_.size(); }

 private:
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  const std::string& line_;
  size_t pos_ = 0;
};

bool ParseValueLine(const std::string& line, SettingsValue* v) {
  LineParser p(line);
  if (!p.Literal("  ") || !p.Quoted(&v->name)) return false;
  long long n;
  if (p.Literal(" sz ")) {
    if (!p.Quoted(&v->data)) return false;
    v->type = Registry::kTypeSz;
    // Puts back the NUL that FormatSettingsFile leaves out of the "sz" form.
    v->data.push_back('\0');
  } else if (p.Literal(" dword ")) {
    if (!p.Number(INT32_MIN, INT32_MAX, &n)) return false;
    v->type = Registry::kTypeDword;
    const int32_t i = static_cast<int32_t>(n);
    v->data.assign(4, '\0');
    // Copied in the machine's own byte order, as FormatSettingsFile does in reverse; the file
    // itself holds only decimal text.
    std::memcpy(&v->data[0], &i, 4);
  } else if (p.Literal(" type ")) {
    if (!p.Number(0, UINT32_MAX, &n) || !p.Literal(" ") || !p.Quoted(&v->data)) return false;
    v->type = static_cast<uint32_t>(n);
  } else {
    return false;
  }
  return p.AtEnd();
}

}  // namespace

// The pointer goes into s.keys, so adding or removing keys can invalidate it.
SettingsKey* FindKey(SettingsFile& s, const std::string& path) {
  const std::string lower = ToLowerAscii(path);
  for (SettingsKey& k : s.keys) {
    if (EqualsLowerAscii(k.path, lower)) return &k;
  }
  return nullptr;
}

SettingsValue* FindValue(SettingsKey& k, const std::string& name) {
  const std::string lower = ToLowerAscii(name);
  for (SettingsValue& v : k.values) {
    if (EqualsLowerAscii(v.name, lower)) return &v;
  }
  return nullptr;
}

bool KeyExists(const SettingsFile& s, const std::string& path) {
  if (path.empty()) return true;
  const std::string lower = ToLowerAscii(path);
  for (const SettingsKey& k : s.keys) {
    const std::string other = ToLowerAscii(k.path);
    if (other == lower) return true;
    // The longer size makes the index below valid, and the backslash test keeps to whole parts: a
    // listed "A\B" makes "a" exist, while "AB\C" does not.
    if (other.size() > lower.size() && other.compare(0, lower.size(), lower) == 0 &&
        other[lower.size()] == '\\') {
      return true;
    }
  }
  return false;
}

bool ValidKeyPath(const std::string& path) {
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('\\', start);
    // The first test catches a leading or doubled backslash, the second a trailing one: for "A\"
    // start becomes 2, the path's size.
    if (end == start || start == path.size()) return false;  // empty part
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string FormatSettingsFile(const SettingsFile& s) {
  std::string out = kHeader;
  out += '\n';
  for (const SettingsKey& k : s.keys) {
    out += "key ";
    AppendQuoted(out, k.path);
    out += '\n';
    for (const SettingsValue& v : k.values) {
      out += "  ";
      AppendQuoted(out, v.name);
      // Just one NUL is dropped, so earlier ones survive as \0. Type 1 data without a final NUL,
      // like a dword not 4 bytes long, takes the "type" form and keeps its exact bytes.
      if (v.type == Registry::kTypeSz && !v.data.empty() && v.data.back() == '\0') {
        out += " sz ";
        AppendQuoted(out, v.data.substr(0, v.data.size() - 1));
      } else if (v.type == Registry::kTypeDword && v.data.size() == 4) {
        int32_t n;
        std::memcpy(&n, v.data.data(), 4);
        out += " dword " + std::to_string(n);
      } else {
        out += " type " + std::to_string(v.type) + " ";
        AppendQuoted(out, v.data);
      }
      out += '\n';
    }
  }
  out += "end\n";
  return out;
}

bool ParseSettingsFile(const std::string& text, SettingsFile* out) {
  // Filled apart from `out`, which is assigned only once the whole text has passed.
  SettingsFile s;
  size_t pos = 0;
  bool header = false, ended = false;
  while (pos < text.size()) {
    const size_t eol = text.find('\n', pos);
    if (eol == std::string::npos || ended) return false;  // cut short, or text after "end"
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (!header) {
      // Compared before comments are skipped, as the header itself starts with "#".
      if (line != kHeader) return false;
      header = true;
    } else if (line.empty() || line[0] == '#') {
    } else if (line == "end") {
      ended = true;
    } else if (line.compare(0, 4, "key ") == 0) {
      LineParser p(line);
      SettingsKey k;
      if (!p.Literal("key ") || !p.Quoted(&k.path) || !p.AtEnd() || !ValidKeyPath(k.path) ||
          FindKey(s, k.path)) {
        return false;
      }
      s.keys.push_back(std::move(k));
    } else {
      SettingsValue v;
      // The empty test must come first: a value line before any key has no back() to belong to.
      if (s.keys.empty() || !ParseValueLine(line, &v) || FindValue(s.keys.back(), v.name)) {
        return false;
      }
      s.keys.back().values.push_back(std::move(v));
    }
  }
  // Also refuses empty text, for which the loop never runs.
  if (!ended) return false;
  *out = std::move(s);
  return true;
}

}  // namespace tamblo
