// The sound files of a modern page's rows, opened some rows ahead of the row being made.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "page/directory.h"
#include "platform/host.h"
#include "tags/audio_info.h"

namespace tamblo {

/// Opens the files of the next sound rows with the bytes their readers read first asked for
/// (OpenSound), a few rows ahead, so that a disk fetches them while the rows before are made.
/// A file that cannot be opened ahead is opened again at its own row, which meets the error
/// there as without this.
class SoundsAhead {
 public:
  /// `rows` are the rows of directory `dir`, in their order; they outlive this object.
  SoundsAhead(Host& host, const std::string& dir, const std::vector<FileRow>& rows);

  /// The file of row `i`, whose name has an AudioFormat; rows are taken in their order.
  /// RuntimeError when it cannot be opened.
  OpenedSound Take(size_t i);

  static constexpr size_t kAhead = 16;

 private:
  std::string Path(size_t i) const;

  Host& host_;
  const std::string dir_;
  const std::vector<FileRow>& rows_;
  std::deque<std::pair<size_t, OpenedSound>> ahead_;
  size_t next_ = 0;  // the first row not yet looked at for opening ahead
};

}  // namespace tamblo
