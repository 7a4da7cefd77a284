/*
 * Keeps a short queue of opened files ahead of the row asked for: each call fills it from a cursor
 * that never goes back, then hands over that row's entry.
 */
#include "run/sounds_ahead.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/path.h"

namespace tamblo {

SoundsAhead::SoundsAhead(Host& host, const std::string& dir, const std::vector<FileRow>& rows)
    : host_(host), dir_(dir), rows_(rows) {}

std::string SoundsAhead::Path(size_t i) const { return JoinPath(host_.style(), dir_, rows_[i].name); }

OpenedSound SoundsAhead::Take(size_t i) {
  next_ = std::max(next_, i);
  while (ahead_.size() < kAhead && next_ < rows_.size()) {
    const size_t k = next_++;
    const AudioFormat format = AudioFormatOf(rows_[k].name);
    if (format == AudioFormat::kNone) continue;
    try {
      ahead_.emplace_back(k, OpenSound(host_, Path(k), format));
    } catch (const RuntimeError&) {
    }
  }
  while (!ahead_.empty() && ahead_.front().first < i) ahead_.pop_front();
  // When the early open failed, the front is a later row or the queue is empty, so the file is
  // opened below.
  if (!ahead_.empty() && ahead_.front().first == i) {
    OpenedSound opened = std::move(ahead_.front().second);
    ahead_.pop_front();
    return opened;
  }
  return OpenSound(host_, Path(i), AudioFormatOf(rows_[i].name));
}

}  // namespace tamblo
