// Patterns on the names of files and folders, as a shell matches them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamblo {

/// A glob on one name: "*" any text (also none), "?" one character, "[...]" one character of a
/// set: single characters and ranges "a-z", the set turned round by a first "!" or "^", a "]"
/// right after the opening bracket (or its "!") standing for itself. A "[" without its "]" is
/// a character like any other; there is no escape: "[*]" matches a "*". Characters are
/// those of UTF-8; a byte that is not UTF-8 is a character of its own.
class NamePattern {
 public:
  explicit NamePattern(std::string_view pattern);

  /// Whether the whole name matches. `fold_case`: upper and lower case count as equal, as
  /// for the names of Windows (in the Latin, Greek and Cyrillic letters).
  bool Matches(std::string_view name, bool fold_case) const;

 private:
  enum Kind : uint8_t { kChar, kAny, kStar, kSet };
  struct Item {
    explicit Item(Kind k, uint32_t c = 0) : kind(k), ch(c) {}
    Kind kind;
    uint32_t ch;
    bool negated = false;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // of a set
  };
  bool ItemMatches(const Item& item, uint32_t ch, bool fold_case) const;

  std::vector<Item> items_;
};

}  // namespace tamblo
