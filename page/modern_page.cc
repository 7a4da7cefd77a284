/*
 * Renders the HTML page of one directory and writes the style sheet, script and icons that such
 * pages share. RenderModernPage takes its wording from a label table and appends to the caller's
 * string; names pass through AppendText where they are shown and through AppendSegment where they
 * are addresses. The table of sound kinds ties page and assets together, since the page links a
 * kind's picture by the name under which ModernAssets produces it. The script depends on the
 * markup too: it sorts by the `data-v` numbers in the cells. Rendering keeps the order of rows and
 * subfolders it is given; NaturalKey and NaturalLess offer an order for names.
 */
#include "page/modern_page.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/error.h"
#include "platform/text.h"

namespace tamblo {

// Endings are stored in lower case and with their dot, and both matter: ModernSoundKind compares
// them with a name from its last dot on, while ModernAssets drops the first character and turns
// the rest into capitals for the badge.
const SoundKind kModernSoundKinds[15] = {
    {".mp3", "mp3.svg", true, true},     {".m3u", "m3u.svg", false, false},
    {".m3u8", "m3u8.svg", false, false}, {".wav", "wav.svg", true, false},
    {".mid", "mid.svg", false, false},   {".flac", "flac.svg", true, false},
    {".ogg", "ogg.svg", true, false},    {".oga", "oga.svg", true, false},
    {".opus", "opus.svg", true, false},  {".m4a", "m4a.svg", true, false},
    {".m4b", "m4b.svg", true, false},    {".aac", "aac.svg", true, false},
    {".wma", "wma.svg", false, false},   {".aif", "aif.svg", false, false},
    {".aiff", "aiff.svg", false, false},
};

namespace {

// Both tables below fill this struct by position, so a new field must go into both at the same
// place. The strings reach the page without AppendText, some of them inside double-quoted
// attributes, so they must hold no markup characters or double quotes.
struct Labels {
  const char *lang, *folders, *files, *name, *size, *changed, *artist, *title, *album, *year,
      *track, *length, *parent, *search, *path, *cover, *empty, *made_with, *bytes, *filter, *shown;
  const char *file_one, *file_many, *folder_one, *folder_many;
  // `decimal` goes into rounded sizes and `group` into exact byte counts, so 1500 reads "1,5 kB"
  // in German and "1.5 kB" in English.
  char decimal, group;
};

// Some literals are split because a hex escape takes in every hex digit that follows: written in
// one piece, "\x9F" and "e" would become a single, too large escape. The script replaces {n} and
// {m} with its counts, so a translation must keep both marks.
const Labels kGerman = {
    "de", "Ordner", "Dateien", "Name", "Gr\xC3\xB6\xC3\x9F" "e", "Ge\xC3\xA4ndert", "Interpret",
    "Titel", "Album", "Jahr", "Nr.", "Dauer", "\xC3\x9C" "bergeordneter Ordner", "Suche", "Pfad",
    "Titelbild", "Dieser Ordner ist leer.", "Erstellt mit Tamblo", "Bytes", "Filtern",
    "{n} von {m} angezeigt", "Datei", "Dateien", "Ordner", "Ordner", ',', '.'};
const Labels kEnglish = {
    "en", "Folders", "Files", "Name", "Size", "Modified", "Artist", "Title", "Album", "Year",
    "Track", "Length", "Parent folder", "Search", "Path", "Cover", "This folder is empty.",
    "Made with Tamblo", "bytes", "Filter", "{n} of {m} shown", "file", "files", "folder",
    "folders", '.', ','};

// Any language but German gets the English labels. The reference is to a constant that lives as
// long as the program.
const Labels& LabelsOf(PageLanguage lang) {
  return lang == PageLanguage::kGerman ? kGerman : kEnglish;
}

// A literal of the page, without measuring it at every row.
template <size_t N>
void Put(std::string& out, const char (&literal)[N]) {
  // N counts the closing NUL, hence N - 1. This holds for string literals only: a partly filled
  // char array would be appended up to its full size.
  out.append(literal, N - 1);
}

// Text for a page: & < > " as character references; what is no UTF-8, and the controls that
// HTML does not allow, as U+FFFD. A name or tag never becomes markup.
void AppendText(std::string& out, std::string_view s) {
  // Each round either copies a plain stretch or handles one character that needs care, so `i`
  // moves on every time. Single quotes stay as they are, which is why attributes holding this text
  // must be written in double quotes.
  for (size_t i = 0; i < s.size();) {
    // The plain stretch up to the next byte that needs care goes in whole.
    size_t plain = i;
    while (plain < s.size()) {
      // Where char is signed, bytes from 0x80 up would be negative and slip past the comparison
      // with 0x80.
      const unsigned char p = static_cast<unsigned char>(s[plain]);
      if (p >= 0x80 || p < 0x20 || p == 0x7F || p == '&' || p == '<' || p == '>' || p == '"') break;
      ++plain;
    }
    if (plain > i) {
      out.append(s, i, plain - i);
      i = plain;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
          // Tab and newline are the only controls below 0x20 that are kept; carriage return and
          // NUL are replaced too.
          if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            out += "\xEF\xBF\xBD";
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(s, i, cp);
    // A byte that starts no valid sequence is replaced on its own and reading resumes at the next
    // one, so one bad byte does not swallow the text after it. U+0080 to U+009F decode properly
    // but are controls, so their whole sequence becomes one U+FFFD.
    if (n == 0 || (cp >= 0x80 && cp < 0xA0)) {
      out += "\xEF\xBF\xBD";
      i += n == 0 ? 1 : n;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
}

// A name as one segment of an address: every byte but a few plain ASCII ones percent-encoded,
// so that the address names the file byte for byte whatever charset a server declares, and
// no name reads as a scheme (":"), a query ("?"), a fragment ("#") or another segment.
struct PlainBytes {
  bool plain[256] = {};
  PlainBytes() {
    // Starts at 1 because strchr also finds the terminating NUL of its string: byte 0 would
    // otherwise count as plain and go into the address unencoded.
    for (int c = 1; c < 256; ++c) {
      plain[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr("-._~!$'()*+,;=@", c) != nullptr;
    }
  }
};

void AppendSegment(std::string& out, std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  // Built once, at the first call, and only read after that.
  static const PlainBytes kPlain;
  for (const char ch : name) {
    // The byte is an index into a table of 256, so it must not be negative.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (kPlain.plain[c]) {
      out += static_cast<char>(c);
    } else {
      // Two capital hex digits per byte: "a b#.mp3" becomes "a%20b%23.mp3", and a letter of two
      // UTF-8 bytes becomes two such groups. The double quote and "&" are encoded as well, so the
      // result fits a double-quoted attribute without AppendText.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// Numbers are written for every row: into a buffer on the stack, not through a string.
void AppendNumber(std::string& out, uint64_t n) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615.
  char digits[20];
  size_t count = 0;
  // Digits come out lowest first and are then written backwards. The body runs at least once, so 0
  // gives "0" and not an empty string.
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

void AppendSigned(std::string& out, int64_t n) {
  if (n < 0) {
    out += '-';
    // Negated as an unsigned value, since the lowest int64_t has no positive counterpart and -n
    // would overflow.
    AppendNumber(out, 0 - static_cast<uint64_t>(n));
  } else {
    AppendNumber(out, static_cast<uint64_t>(n));
  }
}

// Where a track sorts: by the number it begins with ("3", "03", "3a"), one that begins with
// none ("A1", a side of a record) after all numbers.
uint64_t TrackOrder(std::string_view track) {
  // Stands above every real track number, and still leaves room for one more digit in the loop
  // below without overflow.
  constexpr uint64_t kNoNumber = 1000000000;
  uint64_t n = 0;
  size_t i = 0;
  // Stops at the first character that is no digit, so "3/12" gives 3, and also once n has reached
  // kNoNumber, so a very long run of digits cannot overflow.
  for (; i < track.size() && track[i] >= '0' && track[i] <= '9' && n < kNoNumber; ++i) {
    n = n * 10 + static_cast<uint64_t>(track[i] - '0');
  }
  // Large numbers are capped just below kNoNumber: "12345678901" gives 999999999 and still sorts
  // before "A1". RenderModernPage handles an empty track itself, with -1.
  return i == 0 ? kNoNumber : std::min(n, kNoNumber - 1);
}

// For values from 0 to 99; higher digits are dropped, so 123 would read "23".
void Append2(std::string& out, int n) {
  out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// "2026-12-20T18:05" (the separator `t`) in local time.
void AppendIsoTime(std::string& out, const LocalTime& t, char separator) {
  AppendSigned(out, t.year);
  out += '-';
  Append2(out, t.month);
  out += '-';
  Append2(out, t.day);
  out += separator;
  Append2(out, t.hour);
  out += ':';
  Append2(out, t.minute);
}

// "3:07" or "1:02:03".
void AppendDuration(std::string& out, uint64_t ms) {
  // Rounds to the nearest second before splitting, so the parts carry correctly: 3599500 ms
  // becomes 3600 s and reads "1:00:00", not "59:60". Minutes are padded to two digits only when an
  // hour stands before them.
  const uint64_t s = (ms + 500) / 1000;
  if (s >= 3600) {
    out += std::to_string(s / 3600);
    out += ':';
    Append2(out, static_cast<int>(s / 60 % 60));
  } else {
    out += std::to_string(s / 60);
  }
  out += ':';
  Append2(out, static_cast<int>(s % 60));
}

// "3 Dateien, 1 Ordner".
void AppendCount(std::string& out, size_t n, const char* one, const char* many) {
  out += std::to_string(n);
  out += ' ';
  out += n == 1 ? one : many;
}

// Folds a code point for the natural order: ASCII and the common Latin, Greek and Cyrillic
// capitals to lower case, Latin letters with accents to their base letters.
void AppendFolded(std::string& out, uint32_t cp) {
  // ASCII is settled first, as the bulk of ordinary names; characters other than capitals pass
  // unchanged.
  if (cp < 0x80) {
    out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
    return;
  }
  if (cp >= 0xC0 && cp <= 0x17F) {
    // Latin-1 Supplement and Latin Extended-A from U+00C0, each its base letter(s).
    static const char* const kBase[] = {
        "a",  "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // C0
        "d",  "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss", // D0
        "a",  "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // E0
        "d",  "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",  // F0
        "a",  "a", "a", "a", "a", "a", "c",  "c", "c", "c", "c", "c", "c", "c", "d", "d",   // 100
        "d",  "d", "e", "e", "e", "e", "e",  "e", "e", "e", "e", "e", "g", "g", "g", "g",   // 110
        "g",  "g", "g", "g", "h", "h", "h",  "h", "i", "i", "i", "i", "i", "i", "i", "i",   // 120
        "i",  "i", "ij", "ij", "j", "j", "k", "k", "k", "l", "l", "l", "l", "l", "l", "l",  // 130
        "l",  "l", "l", "n", "n", "n", "n",  "n", "n", "n", "n", "n", "o", "o", "o", "o",   // 140
        "o",  "o", "oe", "oe", "r", "r", "r", "r", "r", "r", "s", "s", "s", "s", "s", "s",  // 150
        "s",  "s", "t", "t", "t", "t", "t",  "t", "u", "u", "u", "u", "u", "u", "u", "u",   // 160
        "u",  "u", "u", "u", "w", "w", "y",  "y", "y", "z", "z", "z", "z", "z", "z", "s",   // 170
    };
    const char* base = kBase[cp - 0xC0];
    // The two empty entries are the signs U+00D7 and U+00F7, which have no base letter and are
    // written as themselves below. The table has 192 entries, one for each code point of the
    // range, so range and table must change together.
    if (*base) {
      out += base;
      return;
    }
  }
  // Small letters lie 0x20 above these Greek and Cyrillic capitals, but 0x50 above the capitals
  // U+0400 to U+040F. Whatever matches no range is kept as it is.
  if ((cp >= 0x391 && cp <= 0x3A9) || (cp >= 0x410 && cp <= 0x42F)) {
    cp += 0x20;
  } else if (cp >= 0x400 && cp <= 0x40F) {
    cp += 0x50;
  }
  AppendUtf8(out, cp);
}

}  // namespace

const SoundKind* ModernSoundKind(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A name without a dot, or whose only dot is its first character, has no ending here: ".mp3" is
  // no sound file.
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  // The ending is compared whole, so ".m3u" and ".m3u8" do not match each other. The result points
  // into the constant table and must not be freed.
  const std::string_view ending = name.substr(dot);
  for (const SoundKind& k : kModernSoundKinds) {
    if (EqualsLowerAscii(ending, k.ending)) return &k;
  }
  return nullptr;
}

// Builds a string whose plain byte order is the natural order of names. It is meant for comparing
// only: case, accents and leading zeros are lost, so different names can share a key.
std::string NaturalKey(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (c >= '0' && c <= '9') {
      // A run of digits by its value: leading zeros dropped, then its length, then itself.
      size_t end = i;
      while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
      // At least one digit always stays, so "000" becomes "0".
      size_t start = i;
      while (start + 1 < end && name[start] == '0') ++start;
      // The '0' in front makes a number sort against other characters as a digit does, whatever
      // its length.
      key += '0';
      // The length byte makes shorter numbers smaller: "track 7" gives "track 017" and "track 12"
      // gives "track 0212", and '1' sorts before '2'. The cap of 0xCF keeps the sum within one
      // byte, so runs longer than 207 digits share a length byte and compare digit by digit.
      key += static_cast<char>(std::min<size_t>(end - start, 0xCF) + 0x30);
      key.append(name, start, end - start);
      i = end;
      continue;
    }
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(name, i, cp);
    if (n == 0) {
      // An invalid byte goes in raw, so names that are not UTF-8 still get a fixed place in the
      // order.
      key += c;  // no UTF-8: as it is
      ++i;
      continue;
    }
    AppendFolded(key, cp);
    i += n;
  }
  return key;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  const std::string ka = NaturalKey(a), kb = NaturalKey(b);
  // Names with equal keys, such as "07.mp3" and "7.mp3", fall back to their raw bytes, so two
  // different names never tie and the order does not depend on the input. Both keys are built anew
  // on every call; for many comparisons, keys from NaturalKey can be kept instead.
  if (ka != kb) return ka < kb;
  return a < b;
}

std::string HumanSize(uint64_t size, PageLanguage lang) {
  std::string out;
  AppendHumanSize(out, size, lang);
  return out;
}

void AppendHumanSize(std::string& out, uint64_t size, PageLanguage lang) {
  // Below 1000 the size is exact, so it has no decimal.
  if (size < 1000) {
    AppendNumber(out, size);
    out += " B";
    return;
  }
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  // size / d, rounded half up, without overflow (d is even).
  auto rounded = [size](uint64_t d) { return size / d + (size % d >= d / 2 ? 1 : 0); };
  uint64_t unit = 1000;
  size_t u = 0;
  // Tests the rounded value, not the raw one: 999500 bytes would round to "1000 kB", so the loop
  // moves on and the result is "1.0 MB". The second condition stops at the last unit, where 10 to
  // the 18th still fits in 64 bits.
  while (rounded(unit) >= 1000 && u + 1 < sizeof kUnits / sizeof kUnits[0]) {
    unit *= 1000;
    ++u;
  }
  // One decimal below 100 of the unit, as it rounds; none from there.
  const uint64_t tenths = rounded(unit / 10);
  // 99949 bytes give 999 tenths and read "99.9 kB"; 99950 give 1000 tenths and read "100 kB".
  // Deciding on the rounded tenths avoids a "100.0 kB" between the two.
  if (tenths < 1000) {
    AppendNumber(out, tenths / 10);
    out += LabelsOf(lang).decimal;
    out += static_cast<char>('0' + tenths % 10);
  } else {
    AppendNumber(out, rounded(unit));
  }
  out += ' ';
  out += kUnits[u];
}

// Appends one whole page to `out` without clearing it first. `dir.path` must be `in.root` or lie
// below it, as depth and relative links are worked out from the difference.
void RenderModernPage(const Directory& dir, const ModernPageInput& in, std::string& out) {
  const Labels& l = LabelsOf(in.lang);
  const char sep = in.style.separator;

  // The folders from the chosen directory down to this one, and the way up to it.
  std::vector<std::string> parts;
  const std::string& root = in.root;
  // A root ending in a separator has no last folder name to show, so its drive ("C:" from "C:\")
  // or the root itself stands in as the first part.
  const bool root_is_drive = !root.empty() && root.back() == sep;
  if (root_is_drive) {
    parts.push_back(in.style.has_drive ? root.substr(0, 2) : root);
  } else {
    // Without a separator rfind returns npos, and npos + 1 is 0, so the whole string is taken.
    parts.push_back(root.substr(root.rfind(sep) + 1));
  }
  if (dir.path.size() > root.size()) {
    const std::string below = SubPath(in.style, root, dir.path);
    size_t start = 1;
    // Cuts `below` at the separators, starting after its first character. Empty stretches are
    // skipped, so a doubled separator adds no folder and does not deepen the links.
    while (start <= below.size()) {
      size_t end = below.find(sep, start);
      if (end == std::string::npos) end = below.size();
      if (end > start) parts.push_back(below.substr(start, end - start));
      start = end + 1;
    }
  }
  // The number of folders between this page and the root. At depth 2 the assets are reached
  // through "../../", so the pages work from a disk or under any address as long as the tree stays
  // together.
  const size_t depth = parts.size() - 1;
  std::string up;
  for (size_t i = 0; i < depth; ++i) up += "../";
  const std::string assets = up + kAssetFolder + "/";

  Put(out, "<!DOCTYPE html>\n<html lang=\"");
  out += l.lang;
  Put(out, "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"generator\" content=\"Tamblo\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  AppendText(out, parts.back());
  if (depth > 0) {
    Put(out, " \xE2\x80\x93 ");
    AppendText(out, parts.front());
  }
  Put(out, "</title>\n<link rel=\"stylesheet\" href=\"");
  out += assets;
  Put(out, "style.css\">\n<script src=\"");
  out += assets;
  Put(out, "page.js\" defer></script>\n</head>\n<body>\n<header>\n<nav aria-label=\"");
  out += l.path;
  Put(out, "\"><ol class=\"crumbs\">");
  // A page deep down names the chosen directory, an ellipsis that leads to the nearest folder
  // left out, and the last folders above it: each page stays small however deep the tree, and
  // every folder above it is still reached by its links.
  const size_t n = parts.size();
  const bool shortened = n > kCrumbsAtMost;
  // The first crumb and the ellipsis take two places, the last folders the rest. Were
  // kCrumbsAtMost 5 and n 8, `tail` would be 5: part 0, an ellipsis linking to part 4, then parts
  // 5, 6 and 7.
  const size_t tail = shortened ? n - (kCrumbsAtMost - 2) : 0;  // the first folder shown after it
  // Part i lies depth - i levels up, hence one "../" for each. The title is given only for the
  // ellipsis, whose text does not tell which folder it opens.
  auto link = [&](size_t i, std::string_view text, const std::string* title) {
    Put(out, "<li><a href=\"");
    for (size_t k = i; k < depth; ++k) Put(out, "../");
    Put(out, "Index.html\"");
    if (title) {
      Put(out, " title=\"");
      AppendText(out, *title);
      Put(out, "\"");
    }
    Put(out, ">");
    AppendText(out, text);
    Put(out, "</a></li>");
  };
  for (size_t i = 0; i < n; ++i) {
    // The last part is this page itself, so it is marked as current and not linked.
    if (i + 1 == n) {
      Put(out, "<li aria-current=\"page\">");
      AppendText(out, parts[i]);
      Put(out, "</li>");
      break;
    }
    if (shortened && i > 0 && i < tail) {
      if (i + 1 == tail) link(i, "\xE2\x80\xA6", &parts[i]);
      continue;
    }
    link(i, parts[i], nullptr);
  }
  Put(out, "</ol></nav>\n");
  // At the root without a search page there would be nothing inside, so the paragraph is left out.
  if (depth > 0 || in.search) {
    Put(out, "<p class=\"tools\">");
    if (depth > 0) {
      Put(out, "<a href=\"../Index.html\" rel=\"up\">\xE2\x86\x91 ");
      out += l.parent;
      Put(out, "</a>");
    }
    // The one place where a page links to the search page of a whole-tree run.
    if (in.search) {
      Put(out, "<a href=\"");
      out += assets;
      Put(out, "search.html\">");
      out += l.search;
      Put(out, "</a>");
    }
    Put(out, "</p>\n");
  }
  Put(out, "<h1>");
  AppendText(out, parts.back());
  Put(out, "</h1>\n</header>\n<main data-filter=\"");
  out += l.filter;
  Put(out, "\" data-shown=\"");
  out += l.shown;
  Put(out, "\">\n");

  // A cover picture of the folder, small at the top.
  static const char* const kCovers[] = {"cover", "folder", "front"};
  const FileRow* cover = nullptr;
  // The base names are the outer loop, so their order decides before that of the rows: "cover.png"
  // wins over a "folder.jpg" that stands earlier. Among files of the same base name, the first row
  // wins.
  for (const char* base : kCovers) {
    for (const FileRow& r : dir.rows) {
      const size_t dot = r.name.rfind('.');
      if (dot == std::string::npos || !EqualsLowerAscii(r.name.substr(0, dot), base)) continue;
      const std::string ending = r.name.substr(dot);
      if (EqualsLowerAscii(ending, ".jpg") || EqualsLowerAscii(ending, ".jpeg") ||
          EqualsLowerAscii(ending, ".png")) {
        // Points into dir.rows, which is not changed while the page is written.
        cover = &r;
        break;
      }
    }
    if (cover) break;
  }
  if (cover) {
    Put(out, "<img class=\"cover\" src=\"");
    AppendSegment(out, cover->name);
    Put(out, "\" alt=\"");
    out += l.cover;
    Put(out, "\" loading=\"lazy\">\n");
  }

  if (!dir.subfolders.empty()) {
    Put(out, "<h2>");
    out += l.folders;
    Put(out, "</h2>\n<ul class=\"folders\">\n");
    for (const Subfolder& f : dir.subfolders) {
      Put(out, "<li><a href=\"");
      AppendSegment(out, f.name);
      Put(out, "/Index.html\"><img src=\"");
      out += assets;
      Put(out, "folder.svg\" alt=\"\" width=\"20\" height=\"16\">");
      AppendText(out, f.name);
      Put(out, "</a>");
      // Either count may be unknown, and without both no note is written.
      if (f.files || f.folders) {
        Put(out, " <small>");
        bool first = true;
        if (f.files) {
          AppendCount(out, *f.files, l.file_one, l.file_many);
          first = false;
        }
        // Zero folders are mentioned only when there is no file count: 3 files and 0 folders read
        // "3 files", but an unknown file count and 0 folders read "0 folders".
        if (f.folders && (*f.folders > 0 || first)) {
          if (!first) Put(out, ", ");
          AppendCount(out, *f.folders, l.folder_one, l.folder_many);
        }
        Put(out, "</small>");
      }
      Put(out, "</li>\n");
    }
    Put(out, "</ul>\n");
  }

  if (!dir.rows.empty()) {
    // A first pass finds which columns the table needs, because the head is written before any
    // row. The tag columns depend on a file's ending, track and length on values that are present.
    bool sound = false, tracks = false, lengths = false;
    for (const FileRow& r : dir.rows) {
      if (ModernSoundKind(r.name)) sound = true;
      if (!r.sound.track.empty()) tracks = true;
      if (r.sound.duration_ms) lengths = true;
    }
    Put(out, "<h2>");
    out += l.files;
    Put(out, "</h2>\n<table id=\"files\">\n<thead><tr><th scope=\"col\">");
    out += l.name;
    Put(out, "</th><th scope=\"col\" class=\"n\">");
    out += l.size;
    Put(out, "</th><th scope=\"col\" class=\"n\">");
    out += l.changed;
    Put(out, "</th>");
    if (sound) {
      // The same order as the cells written for each row below. The script finds a cell by its
      // column number, so head and rows must agree in order and count.
      for (const char* h : {l.artist, l.title, l.album, l.year}) {
        Put(out, "<th scope=\"col\">");
        out += h;
        Put(out, "</th>");
      }
    }
    if (tracks) {
      Put(out, "<th scope=\"col\" class=\"n\">");
      out += l.track;
      Put(out, "</th>");
    }
    if (lengths) {
      Put(out, "<th scope=\"col\" class=\"n\">");
      out += l.length;
      Put(out, "</th>");
    }
    Put(out, "</tr></thead>\n<tbody>\n");
    // Reused for all rows to save allocations. The encoded name serves twice, for the link and for
    // the player.
    std::string href;
    for (const FileRow& r : dir.rows) {
      const SoundKind* kind = ModernSoundKind(r.name);
      href.clear();
      AppendSegment(href, r.name);
      Put(out, "<tr><td><a href=\"");
      out += href;
      Put(out, "\">");
      if (kind) {
        Put(out, "<img src=\"");
        out += assets;
        out += kind->picture;
        Put(out, "\" alt=\"\" width=\"32\" height=\"16\">");
      }
      AppendText(out, r.name);
      Put(out, "</a>");
      if (kind && kind->playable) {
        Put(out, "<audio controls preload=\"none\" src=\"");
        out += href;
        Put(out, "\"></audio>");
      }
      Put(out, "</td>");
      if (r.facts) {
        // `data-v` holds the raw number by which the script sorts; the visible text is rounded and
        // would sort wrongly, "1.5 kB" before "900 B".
        Put(out, "<td data-v=\"");
        AppendNumber(out, r.facts->size);
        Put(out, "\" title=\"");
        AppendSize(out, r.facts->size, std::string_view(&l.group, 1));
        out += ' ';
        out += l.bytes;
        Put(out, "\">");
        AppendHumanSize(out, r.facts->size, in.lang);
        // Without a conversion from the caller, the time is broken down by CivilTime. `data-v`
        // holds the unconverted mtime either way, so sorting does not depend on the time zone.
        const LocalTime t = in.local_time ? in.local_time(r.facts->mtime) : CivilTime(r.facts->mtime);
        Put(out, "</td><td data-v=\"");
        AppendSigned(out, r.facts->mtime);
        Put(out, "\"><time datetime=\"");
        AppendIsoTime(out, t, 'T');
        Put(out, "\">");
        AppendIsoTime(out, t, ' ');
        Put(out, "</time></td>");
      } else {
        // Both cells are written even without facts, or later cells would slip under the wrong
        // heads. With -1 an unknown size sorts below an empty file of 0 bytes.
        Put(out, "<td data-v=\"-1\"></td><td data-v=\"-1\"></td>");
      }
      // Decided for the whole table, not for this row: a text file beside songs gets empty cells
      // here.
      if (sound) {
        for (const std::string* v : {&r.sound.artist, &r.sound.title, &r.sound.album,
                                     &r.sound.year}) {
          Put(out, "<td>");
          AppendText(out, *v);
          Put(out, "</td>");
        }
      }
      if (tracks) {
        if (r.sound.track.empty()) {
          Put(out, "<td data-v=\"-1\"></td>");
        } else {
          Put(out, "<td data-v=\"");
          // The cell sorts by number but shows the tag as it is: "03" has the value 3, "A1" the
          // value 1000000000.
          AppendNumber(out, TrackOrder(r.sound.track));
          Put(out, "\">");
          AppendText(out, r.sound.track);
          Put(out, "</td>");
        }
      }
      if (lengths) {
        if (r.sound.duration_ms) {
          Put(out, "<td data-v=\"");
          AppendNumber(out, *r.sound.duration_ms);
          Put(out, "\">");
          AppendDuration(out, *r.sound.duration_ms);
          Put(out, "</td>");
        } else {
          Put(out, "<td data-v=\"-1\"></td>");
        }
      }
      Put(out, "</tr>\n");
    }
    Put(out, "</tbody>\n</table>\n");
  }
  if (dir.rows.empty() && dir.subfolders.empty()) {
    Put(out, "<p>");
    out += l.empty;
    Put(out, "</p>\n");
  }
  Put(out, "</main>\n<footer>");
  out += l.made_with;
  Put(out, "</footer>\n</body>\n</html>\n");
}

namespace {

// On narrow screens the table becomes blocks and `td:empty` drops cells without content, which
// relies on unknown values being written as cells with nothing inside, not even a space. Class
// names match those written by RenderModernPage and by the script.
const char kStyle[] = R"CSS(:root{color-scheme:light dark;--bg:#fdfcfa;--fg:#1d1d1f;--dim:#5b5b63;--line:#e3e1dc;--accent:#0b57d0;--row:#f3f1ec}
@media (prefers-color-scheme:dark){:root{--bg:#16171a;--fg:#ececee;--dim:#a9a9b2;--line:#34363c;--accent:#8ab4f8;--row:#202226}}
*{box-sizing:border-box}
body{margin:0 auto;max-width:80rem;padding:1rem;background:var(--bg);color:var(--fg);font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;overflow-wrap:anywhere}
a{color:var(--accent)}
a:focus-visible,button:focus-visible,input:focus-visible{outline:2px solid var(--accent);outline-offset:2px}
h1{font-size:1.6rem;margin:.3rem 0 1rem}
h2{font-size:1.1rem;margin:1.5rem 0 .5rem;color:var(--dim)}
.crumbs{list-style:none;margin:0;padding:0;display:flex;flex-wrap:wrap;color:var(--dim)}
.crumbs li+li::before{content:"\203A";padding:0 .4rem}
.tools{display:flex;flex-wrap:wrap;gap:1rem;margin:.4rem 0}
.cover{display:block;max-width:10rem;height:auto;border-radius:4px}
.folders{list-style:none;padding:0;margin:0;display:grid;grid-template-columns:repeat(auto-fill,minmax(16rem,1fr));gap:.25rem 1rem}
.folders small{color:var(--dim)}
img{vertical-align:middle;margin-right:.4rem}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:.35rem .5rem;border-bottom:1px solid var(--line);vertical-align:top}
th{font-weight:600;white-space:nowrap}
th button{font:inherit;color:inherit;background:none;border:0;padding:0;cursor:pointer}
th[aria-sort=ascending] button::after{content:" \25B2"}
th[aria-sort=descending] button::after{content:" \25BC"}
td[data-v]{white-space:nowrap}
tbody tr:hover{background:var(--row)}
audio{display:block;height:2rem;width:100%;max-width:18rem;margin-top:.25rem}
.filter{display:flex;gap:.5rem;align-items:center;margin:1rem 0}
.filter input{font:inherit;padding:.3rem .5rem;border:1px solid var(--line);border-radius:4px;background:var(--bg);color:var(--fg);min-width:0;flex:0 1 20rem}
.filter output{color:var(--dim)}
footer{margin-top:2rem;color:var(--dim);font-size:.85rem}
@media (max-width:40rem){body{padding:.6rem}
table,tbody,tr,td{display:block}
thead tr{display:flex;flex-wrap:wrap;gap:.2rem .8rem}
thead th{border:0;padding:.2rem 0}
tbody tr{border-bottom:1px solid var(--line);padding:.4rem 0}
td{border:0;padding:0;display:inline-block;max-width:100%;margin-right:.8rem;color:var(--dim);font-size:.9rem}
td:first-child{display:block;color:inherit;font-size:1rem}
td:empty{display:none}}
@media print{body{max-width:none;color:#000;background:#fff}a{color:#000;text-decoration:none}audio,.filter,.tools,th button::after{display:none}}
)CSS";

// Column 0 sorts by each row's original position, which also breaks ties elsewhere; a second click
// on the current column reverses the order. Cells with `data-v` compare as numbers, others as text
// in the page's language. The head buttons and the filter box are created here, so a page without
// scripts shows no dead controls. The filter strips accents and case from both sides, so "bjork"
// finds "Björk", and the box appears only when there is more than one folder or file.
const char kScript[] = R"JS(// Sorting and filtering of a Tamblo page; without this script the page is whole, in name order.
(function () {
  'use strict';
  var main = document.querySelector('main');
  var table = document.getElementById('files');
  var lang = document.documentElement.lang;
  var collator = new Intl.Collator(lang, { numeric: true, sensitivity: 'base' });
  var fold = function (s) {
    return s.normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  };
  var rows = table ? Array.prototype.slice.call(table.tBodies[0].rows) : [];
  rows.forEach(function (r, i) { r.dataset.i = i; });
  var items = Array.prototype.slice.call(document.querySelectorAll('.folders li'));

  if (table) {
    var heads = table.tHead.rows[0].cells;
    var current = 0, down = false;
    var keyOf = function (row, col) {
      var c = row.cells[col];
      return c.hasAttribute('data-v') ? Number(c.getAttribute('data-v')) : c.textContent;
    };
    var sortBy = function (col) {
      down = col === current ? !down : false;
      current = col;
      var sorted = rows.slice().sort(function (a, b) {
        var d = 0;
        if (col > 0) {
          var x = keyOf(a, col), y = keyOf(b, col);
          d = typeof x === 'number' ? x - y : collator.compare(x, y);
        }
        return d || a.dataset.i - b.dataset.i;
      });
      if (down) sorted.reverse();
      var body = table.tBodies[0];
      sorted.forEach(function (r) { body.appendChild(r); });
      Array.prototype.forEach.call(heads, function (th, k) {
        if (k === col) th.setAttribute('aria-sort', down ? 'descending' : 'ascending');
        else th.removeAttribute('aria-sort');
      });
    };
    Array.prototype.forEach.call(heads, function (th, col) {
      var b = document.createElement('button');
      b.type = 'button';
      while (th.firstChild) b.appendChild(th.firstChild);
      th.appendChild(b);
      b.addEventListener('click', function () { sortBy(col); });
    });
    heads[0].setAttribute('aria-sort', 'ascending');
  }

  if (rows.length + items.length > 1) {
    var box = document.createElement('div');
    box.className = 'filter';
    box.setAttribute('role', 'search');
    var input = document.createElement('input');
    input.type = 'search';
    input.id = 'filter';
    input.setAttribute('aria-label', main.dataset.filter);
    input.placeholder = main.dataset.filter;
    var count = document.createElement('output');
    count.setAttribute('aria-live', 'polite');
    count.htmlFor = 'filter';
    box.appendChild(input);
    box.appendChild(count);
    var first = main.querySelector('h2');
    main.insertBefore(box, first);
    var all = items.concat(rows);
    input.addEventListener('input', function () {
      var q = fold(input.value.trim());
      var shown = 0;
      all.forEach(function (el) {
        var hide = q !== '' && fold(el.textContent).indexOf(q) < 0;
        el.hidden = hide;
        if (!hide) shown++;
      });
      count.textContent = q === '' ? '' :
        main.dataset.shown.replace('{n}', shown).replace('{m}', all.length);
    });
  }
})();
)JS";

// A picture of a sound kind: its name on a badge of its family's colour.
std::string KindPicture(const std::string& label, const char* colour) {
  // Labels longer than three characters get a smaller font to fit the badge: "FLAC" is set at 8,
  // "MP3" at 9.5. Label and colour go in unescaped, which suits the fixed values passed by
  // ModernAssets but not arbitrary text.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"16\" viewBox=\"0 0 32 "
         "16\"><rect x=\".5\" y=\".5\" width=\"31\" height=\"15\" rx=\"3\" fill=\"" +
         std::string(colour) +
         "\"/><text x=\"16\" y=\"11.5\" font-family=\"Arial,Helvetica,sans-serif\" "
         "font-size=\"" +
         (label.size() > 3 ? std::string("8") : std::string("9.5")) +
         "\" font-weight=\"bold\" fill=\"#fff\" text-anchor=\"middle\">" + label +
         "</text></svg>\n";
}

// Its 20 by 16 size is repeated on the `img` in RenderModernPage, which reserves the space before
// the picture loads.
const char kFolderPicture[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"16\" viewBox=\"0 0 20 16\">"
    "<path d=\"M1 3a1.5 1.5 0 0 1 1.5-1.5h5l2 2h8A1.5 1.5 0 0 1 19 5v8.5a1.5 1.5 0 0 1-1.5 1.5h-15"
    "A1.5 1.5 0 0 1 1 13.5z\" fill=\"#e8a92c\" stroke=\"#a86f0c\"/></svg>\n";

}  // namespace

// The list is built at the first call and shared from then on, so the reference stays valid. Each
// entry of the kind table yields one picture, so a kind added there gets its icon without a change
// here.
const std::vector<ModernAsset>& ModernAssets() {
  static const std::vector<ModernAsset> assets = [] {
    std::vector<ModernAsset> a;
    a.push_back({"style.css", kStyle});
    a.push_back({"page.js", kScript});
    a.push_back({"folder.svg", kFolderPicture});
    for (const SoundKind& k : kModernSoundKinds) {
      // Skips the dot: ".m3u8" becomes "M3U8". The prefix test for the colour then covers both
      // playlist kinds.
      std::string label = k.ending + 1;
      for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Playlists blue, MIDI green, what a browser plays red, the rest grey.
      const char* colour = label.rfind("M3U", 0) == 0 ? "#2f5fb3"
                           : label == "MID"           ? "#2e7d32"
                           : k.playable               ? "#b3261e"
                                                      : "#5f6368";
      a.push_back({k.picture, KindPicture(label, colour)});
    }
    return a;
  }();
  return assets;
}

// Creates the asset folder below `root` if needed and brings each asset up to date. Running it
// again over unchanged files writes nothing.
void WriteModernAssets(Host& host, const std::string& root) {
  const PathStyle style = host.style();
  const std::string folder = WithTrailingSeparator(style, root) + kAssetFolder;
  ConcerningPath(folder, [&] {
    // Tested before the folder is looked up, so that a link in its place is refused rather than
    // followed to write somewhere else.
    if (host.IsLink(folder)) throw RuntimeError(kErrPathFileAccess);
    if (!host.DirectoryExists(folder)) {
      // Something is there but is no directory, such as a file of that name; it is reported, not
      // replaced.
      if (host.Attributes(folder) != kInvalidAttributes) throw RuntimeError(kErrPathFileAccess);
      host.MakeDirectory(folder);
    }
  });
  for (const ModernAsset& asset : ModernAssets()) {
    const std::string path = JoinPath(style, folder, asset.name);
    ConcerningPath(path, [&] {
      // An asset that is there already, byte for byte, stays untouched.
      if (host.Attributes(path) != kInvalidAttributes && !host.IsLink(path)) {
        // Failing to read the old file is no error in itself: the asset then counts as different
        // and is written anew. Errors from Create and Write below lie outside this try and do
        // reach the caller.
        try {
          const std::unique_ptr<InputFile> in = host.OpenRead(path);
          // The size comes first, so a file of another length is not read at all.
          if (in->Facts().size == asset.bytes.size()) {
            std::string there(asset.bytes.size(), '\0');
            // An empty asset matches without a read. The return leaves only this asset's lambda,
            // and the loop goes on with the next one.
            if (there.empty() || (in->ReadAt(0, there.size(), &there[0]) && there == asset.bytes)) {
              return;
            }
          }
        } catch (const RuntimeError&) {
        }
      }
      // By now `in` has been destroyed at the end of the try block, so this function no longer
      // holds the old file when it is replaced.
      const std::unique_ptr<OutputFile> out = host.Create(path);
      out->Write(asset.bytes);
      // Closed explicitly rather than by the destructor, so that an error thrown while closing
      // still passes through ConcerningPath.
      out->Close();
    });
  }
}

}  // namespace tamblo
