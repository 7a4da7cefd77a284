#include "run/name_pattern.h"

#include "platform/text.h"

namespace tamblo {
namespace {

// One character of UTF-8 at `i`, moving `i` past it. A byte that starts no valid sequence
// stands for itself, apart from every code point.
uint32_t NextChar(std::string_view s, size_t& i) {
  uint32_t cp = 0;
  const size_t len = DecodeUtf8(s, i, cp);
  if (len == 0) return 0x110000 + static_cast<unsigned char>(s[i++]);
  i += len;
  return cp;
}

// The lower-case letter of an upper-case one, for the scripts of most names.
uint32_t Folded(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return c + 0x20;                    // Latin-1
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;         // Latin Extended-A
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;     // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                    // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
  std::vector<uint32_t> chars;
  for (size_t i = 0; i < pattern.size();) chars.push_back(NextChar(pattern, i));
  for (size_t i = 0; i < chars.size(); ++i) {
    const uint32_t c = chars[i];
    if (c == '*') {
      if (items_.empty() || items_.back().kind != kStar) items_.push_back(Item(kStar));
      continue;
    }
    if (c == '?') {
      items_.push_back(Item(kAny));
      continue;
    }
    if (c == '[') {
      size_t j = i + 1;
      Item set(kSet);
      if (j < chars.size() && (chars[j] == '!' || chars[j] == '^')) {
        set.negated = true;
        ++j;
      }
      const size_t first = j;
      for (; j < chars.size() && (chars[j] != ']' || j == first); ++j) {
        if (j + 2 < chars.size() && chars[j + 1] == '-' && chars[j + 2] != ']') {
          set.ranges.push_back({chars[j], chars[j + 2]});
          j += 2;
        } else {
          set.ranges.push_back({chars[j], chars[j]});
        }
      }
      if (j < chars.size()) {
        items_.push_back(std::move(set));
        i = j;
        continue;
      }
      // No closing bracket: the "[" is a character of the name.
    }
    items_.push_back(Item(kChar, c));
  }
}

bool NamePattern::ItemMatches(const Item& item, uint32_t ch, bool fold_case) const {
  switch (item.kind) {
    case kAny: return true;
    case kChar: return fold_case ? Folded(item.ch) == Folded(ch) : item.ch == ch;
    case kSet: {
      bool in = false;
      for (const auto& [lo, hi] : item.ranges) {
        in = in || (ch >= lo && ch <= hi) ||
             (fold_case && (Folded(ch) >= Folded(lo) && Folded(ch) <= Folded(hi)));
      }
      return in != item.negated;
    }
    case kStar: return false;
  }
  return false;
}

bool NamePattern::Matches(std::string_view name, bool fold_case) const {
  std::vector<uint32_t> chars;
  chars.reserve(name.size());
  for (size_t i = 0; i < name.size();) chars.push_back(NextChar(name, i));
  // The usual walk with one way back: to the last star, taking one more character into it.
  size_t p = 0, n = 0;
  size_t star = items_.size(), star_n = 0;
  while (n < chars.size()) {
    if (p < items_.size() && items_[p].kind == kStar) {
      star = p++;
      star_n = n;
    } else if (p < items_.size() && ItemMatches(items_[p], chars[n], fold_case)) {
      ++p;
      ++n;
    } else if (star != items_.size()) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < items_.size() && items_[p].kind == kStar) ++p;
  return p == items_.size();
}

}  // namespace tamblo
