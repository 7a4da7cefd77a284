/*
 * Builds the names of temporary files and recognises them again. TemporaryName joins the parts
 * around kMark and kEnd; IsTemporaryOf finds the same parts and has Digits check both numbers. A
 * change to the form has to be made on both sides.
 */
#include "platform/temporary.h"

namespace tamblo {
namespace {

const char kMark[] = ".tamblo-";
const char kEnd[] = ".tmp";

bool Digits(const std::string& s, size_t from, size_t to, uint64_t* value) {
  // As TemporaryName writes them: no sign, no leading zero.
  if (from >= to || to - from > 19 || (s[from] == '0' && to - from > 1)) return false;
  // At most 19 digits get here, and 10^19 - 1 is below 2^64, so v cannot overflow.
  uint64_t v = 0;
  for (size_t i = from; i < to; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  *value = v;
  return true;
}

}  // namespace

std::string TemporaryName(const std::string& name, uint64_t process, uint64_t serial) {
  return "." + name + kMark + std::to_string(process) + "-" + std::to_string(serial) + kEnd;
}

bool IsTemporaryOf(const std::string& entry, const std::string& name, uint64_t* process) {
  const size_t end_size = sizeof kEnd - 1;
  if (entry.size() < 2 || entry[0] != '.' || entry.size() <= end_size ||
      entry.compare(entry.size() - end_size, end_size, kEnd) != 0) {
    return false;
  }
  // The mark that ends the file's own name: the last, as the name may hold one too.
  const size_t mark = entry.rfind(kMark);
  // For "a.txt" the entry ".a.txt.tamblo-12-3.tmp" has its mark at 6, the name's 5 characters plus
  // the leading dot.
  if (mark == std::string::npos || mark == 0 ||
      (!name.empty() && (mark != name.size() + 1 || entry.compare(1, name.size(), name) != 0))) {
    return false;
  }
  const size_t digits = mark + sizeof kMark - 1;
  const size_t dash = entry.find('-', digits);
  const size_t end = entry.size() - end_size;
  uint64_t serial = 0;
  // process is written before the serial is checked, so it counts only when the result is true.
  return dash != std::string::npos && dash < end && Digits(entry, digits, dash, process) &&
         Digits(entry, dash + 1, end, &serial);
}

}  // namespace tamblo
