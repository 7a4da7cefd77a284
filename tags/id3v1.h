// The ID3v1 tag at the end of an MP3 file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace tamblo {

struct Id3v1Fields {
  std::string title, artist, album, year;
};

/// The four fields of a 128-byte tag block, or empty fields when it does not begin with "TAG".
/// Each field is cut at its first NUL and trimmed of blanks; its windows-1252 bytes are given
/// as UTF-8.
Id3v1Fields ParseId3v1(std::string_view block);

/// Reads the tag of the file `path`. All four outputs are set afresh; only a failure to open
/// the file raises an error (RuntimeError), every later failure leaves them empty.
/// With `id3v2`, a file with no ID3v1 tag gives the fields of its ID3v2 tag instead.
/// Gives the file's length and time as read through the open file, so that its row need not
/// read them again; nothing when they could not be read.
std::optional<FileFacts> ReadMp3Tag(Host& host, const std::string& path, std::string& title,
                                std::string& artist, std::string& album, std::string& year,
                                bool id3v2 = false);

/// An MP3 file opened for ReadMp3Tag with its length and time read and its tag asked for, so that
/// the disk can fetch it while other rows are made.
struct OpenedMp3 {
  std::unique_ptr<InputFile> file;
  std::optional<FileFacts> facts;  ///< nothing when they could not be read
  /// The last 128 bytes once AskForStart has read them (NULs where the read failed).
  std::optional<std::array<char, 128>> tail;
  /// Whether AskForStart read the tail whole.
  bool tail_whole = false;
};

/// The first half of ReadMp3Tag: opens `path` (RuntimeError when it cannot be opened; nothing
/// else raises).
OpenedMp3 OpenMp3(Host& host, const std::string& path);

/// Between the two halves, for a file whose ID3v2 tag is shown where it has no ID3v1 tag:
/// reads its ID3v1 tag now, some rows after OpenMp3 asked for it, and where there is none asks
/// for the file's start in turn, so that the disk fetches that too ahead of the file's row.
/// Raises nothing; a second call does nothing.
void AskForStart(OpenedMp3& opened);

/// The second half: reads the tag of a file opened by OpenMp3 and closes it. `whole`, where
/// given: whether the facts were read and every read of the file gave what it asked for, so
/// that the tags are those of the file as its facts describe it.
std::optional<FileFacts> ReadMp3Tag(OpenedMp3 opened, std::string& title, std::string& artist,
                                std::string& album, std::string& year, bool id3v2 = false,
                                bool* whole = nullptr);

}  // namespace tamblo
