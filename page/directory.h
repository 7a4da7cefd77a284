// One directory as its page shows it: gathered once, on the run's thread or ahead of it on a
// worker, then handed to a page style that renders it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace tamblo {

/// What the tags and the stream of a sound file say; every field may be empty.
struct SoundInfo {
  std::string artist, title, album, year, track;
  /// How long the piece plays, in milliseconds; nothing where it cannot be known.
  std::optional<uint64_t> duration_ms;
};

/// A subfolder that the page links to.
struct Subfolder {
  std::string name;  ///< its name in its parent
  std::string path;  ///< its full path
  /// What it holds, where its listing was at hand when the directory was gathered.
  std::optional<size_t> files, folders;
};

/// The kind of a file on the classic page, by the ending of its name: it decides its row
/// and its picture.
enum class FileKind { kMp3, kPlaylist, kSound, kOther };

/// A row of the file table.
struct FileRow {
  std::string name;
  FileKind kind = FileKind::kOther;  ///< on the classic page
  /// The file's length and time, where they were read while gathering.
  std::optional<FileFacts> facts;
  /// Its tags and length, where the page style shows them for its kind.
  SoundInfo sound;
};

/// Where gathering stopped with an error: the rows before `row` are whole, and the error is
/// raised when the page reaches that row (or, with `row` past the last row, after the table).
struct GatherError {
  size_t row = 0;
  int number = 0;
  std::string path;  ///< the file or directory it concerns
  /// The error itself, raised again where the page reaches it: the page then ends as it
  /// would have, had it met the error there.
  std::exception_ptr raised;
};

/// One directory, as gathered.
struct Directory {
  std::string path;        ///< full path
  std::string shown_path;  ///< as the heading shows it
  bool listed = true;      ///< false when the directory could not be listed
  std::vector<Subfolder> subfolders;  ///< in the order the page shows them
  std::vector<FileRow> rows;          ///< in the order the page shows them
  std::optional<GatherError> error;
};

}  // namespace tamblo
