// The settings file's format: the keys and values of the POSIX settings store as lines of
// text, written and read back whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamblo {

// The file, one entry per line, every line ending in LF:
//
//   # Tamblo settings 1
//   key "SOFTWARE\\Vorel\\Tamblo"
//     "LastPath" sz "C:\\Music"
//     "Count" dword -5
//     "Blob" type 3 "\x00\xff"
//   end
//
// The first line is exactly the header; "end" is the last line, so a file cut short anywhere
// is seen. Blank lines and lines starting with "#" are skipped. "sz" is type 1 with the quoted
// bytes plus the terminating NUL, "dword" type 4 with its 4 bytes, "type N" any other data as
// it is. Quoted texts escape \\ \" \0 \n \r \t and, as \xHH, other control bytes and bytes that
// are not UTF-8; everything else, non-ASCII UTF-8 included, stands as it is, so names and
// values with line ends, NULs, "=" or quotes keep one line each and the file stays readable.
// Anything else (an unknown line, a bad escape, the same key or value name twice) makes the
// file damaged, and a damaged file holds nothing: guessing at part of it could hand back a
// value that was never written.

struct SettingsValue {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

struct SettingsKey {
  std::string path;  // as first written; compared ignoring ASCII case
  std::vector<SettingsValue> values;
};

struct SettingsFile {
  std::vector<SettingsKey> keys;
};

/// Key paths and value names compare ignoring ASCII case.
SettingsKey* FindKey(SettingsFile& s, const std::string& path);
SettingsValue* FindValue(SettingsKey& k, const std::string& name);

/// A key exists when it is listed or lies above a listed key: creating a key creates its
/// parents, and the file lists only the keys that were asked for.
bool KeyExists(const SettingsFile& s, const std::string& path);

/// Parts separated by single backslashes, none of them empty; the empty path is the root.
bool ValidKeyPath(const std::string& path);

/// The text of the file that holds `s`.
std::string FormatSettingsFile(const SettingsFile& s);

/// Reads a whole file; false, leaving `out` as it was, for anything that is not exactly the
/// format.
bool ParseSettingsFile(const std::string& text, SettingsFile* out);

}  // namespace tamblo
