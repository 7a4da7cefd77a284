// The tags a page's run read from its folder's MP3 files, kept with the page as its note
// (OutputFile::AddNote), so that a later run takes a file's tags from there rather than from
// the file, as long as the file is the one whose tags they are: same name, inode, length, time
// of last change and time of last status change, to the nanosecond.
//
// The note, version 1, in bytes (numbers as LEB128 varints; times as zigzag varints):
//   "TBN" 0x01                      what it is and its version
//   flags                           one byte: 1 = read with ID3v2 where no ID3v1 tag was
//   count                           entries that follow
//   per entry, in the rows' order:
//     shared, rest, bytes           the name: its first `shared` bytes are the entry before's,
//                                   then `rest` bytes
//     inode, size, mtime, mtime_ns, ctime, ctime_ns
//     title, artist, album, year    each 0 (the entry before's, empty for the first) or
//                                   length + 1 followed by the UTF-8 bytes
//   check                           8 bytes: FNV-1a (64 bits, little-endian) of all before it
// and nothing after that. A note is at most kMostBytes long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host.h"

namespace tamblo {

/// One file's tags as a note keeps them.
struct NotedTags {
  std::string name;
  FileFacts facts;
  std::string title, artist, album, year;
};

/// A note read back: its entries by name.
class TagNote {
 public:
  /// Takes the entries of `bytes` when it is a whole note of this version made with the same
  /// `id3v2`; anything else (empty, cut short, another version, a name twice, a text that is
  /// not UTF-8, a check that does not hold, ...) leaves it empty. Safe on any bytes.
  void Parse(std::string_view bytes, bool id3v2);
  void Clear();
  bool empty() const { return entries_.empty(); }
  /// The entry of the file `name`, when the note has one; null otherwise.
  const NotedTags* Find(const std::string& name) const;
  const std::vector<NotedTags>& entries() const { return entries_; }

 private:
  std::vector<NotedTags> entries_;
  std::unordered_map<std::string_view, size_t> by_name_;  // into entries_' names
};

/// Makes a note, entry by entry.
class TagNoteWriter {
 public:
  /// The most bytes a note holds: what a volume keeps in one attribute of a small file (ext4
  /// keeps one block of them). Entries beyond it are left out: their files' tags are read.
  static constexpr size_t kMostBytes = 3968;
  /// The longest name and text noted; longer ones are left out.
  static constexpr size_t kMostText = 4096;

  void Begin(bool id3v2);
  /// Notes a file with its facts (as the tags were read through it) and tags; a file whose
  /// facts are not identified, or that would make the note too long, is left out.
  void Add(const std::string& name, const FileFacts& facts, const std::string& title,
           const std::string& artist, const std::string& album, const std::string& year);
  /// The note: empty when no file was noted.
  std::string Finish();

 private:
  std::string bytes_;  // the entries
  size_t count_ = 0;
  bool id3v2_ = false;
  std::string last_name_, last_[4];
};

}  // namespace tamblo
