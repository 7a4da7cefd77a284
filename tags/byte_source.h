// The bytes of one sound file as its reader sees them: the file's length and reads at a
// position, bounded so that no damaged or lying file costs more than a few reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host.h"

namespace tamblo {

class ByteSource {
 public:
  /// `file` is read, `size` is its length as its facts give it. At most `max_reads` reads of
  /// the file are made; after that, or after one failed, every read fails.
  ByteSource(InputFile& file, uint64_t size, int max_reads = kMaxReads)
      : file_(file), size_(size), reads_left_(max_reads) {}

  uint64_t size() const { return size_; }
  InputFile& file() { return file_; }
  /// Whether a read failed or the budget of reads ran out.
  bool failed() const { return failed_; }

  /// The `n` bytes at `at` in `out`; false (and `out` empty) where they do not all lie within
  /// the file or cannot be read.
  bool Read(uint64_t at, size_t n, std::string& out);
  /// Up to `n` bytes at `at`: fewer where the file ends first.
  bool ReadUpTo(uint64_t at, size_t n, std::string& out);

  /// One read of the file fetches at least this much, so that the many small reads of headers
  /// that lie together cost one read of the file.
  static constexpr size_t kChunk = 4096;
  /// The most bytes that one Read gives: no tag's text is longer, and a lying size costs no
  /// more.
  static constexpr size_t kMaxRead = size_t{1} << 20;
  static constexpr int kMaxReads = 1024;

 private:
  InputFile& file_;
  uint64_t size_;
  int reads_left_;
  bool failed_ = false;
  // The file's bytes from chunk_at_: chunk_size_ of them, in a buffer of chunk_room_ that
  // is not cleared before each read.
  std::unique_ptr<char[]> chunk_;
  size_t chunk_size_ = 0, chunk_room_ = 0;
  uint64_t chunk_at_ = 0;
};

/// A stretch of a source read from its start on, one piece after another: a block of a file,
/// or a packet that runs across the pages of a stream.
class SequentialBytes {
 public:
  virtual ~SequentialBytes() = default;
  /// The next `n` bytes (at most ByteSource::kMaxRead); false where fewer remain or a read fails.
  virtual bool Read(size_t n, std::string& out) = 0;
  /// Passes over the next `n` bytes, by position where it can; false where fewer remain.
  virtual bool Skip(uint64_t n) = 0;
};

/// The `size` bytes of `source` from `at` on (as far as the file holds them).
class RangeBytes : public SequentialBytes {
 public:
  RangeBytes(ByteSource& source, uint64_t at, uint64_t size)
      : source_(source), pos_(at), end_(size > source.size() - std::min(at, source.size())
                                             ? source.size()
                                             : at + size) {}
  bool Read(size_t n, std::string& out) override;
  bool Skip(uint64_t n) override;

 private:
  ByteSource& source_;
  uint64_t pos_, end_;
};

/// The `size` bytes of `source` from `offset` on, as a file of its own: for an ID3v2 tag at a
/// file's start or in one of its chunks, whose reader reads it as if it were a whole file. Its
/// reads go through `source`, so that bytes read already are not read again and the source's
/// budget of reads holds for them too.
class SourcePart : public InputFile {
 public:
  SourcePart(ByteSource& source, uint64_t offset, uint64_t size)
      : source_(source), offset_(offset), size_(size) {}
  FileFacts Facts() override { return FileFacts{size_, 0}; }
  bool ReadAt(uint64_t offset, size_t count, char* out) override;
  void WillRead(uint64_t offset, size_t count) override {
    source_.file().WillRead(offset_ + offset, count);
  }

 private:
  ByteSource& source_;
  uint64_t offset_, size_;
  std::string bytes_;
};

/// Integers in the two byte orders, from `n` bytes at `at` of `b` (which holds them).
uint64_t BigEndianAt(const std::string& b, size_t at, size_t n);
uint64_t LittleEndianAt(const std::string& b, size_t at, size_t n);

/// `count` units at `per_second` units a second, in milliseconds, without overflow; nothing
/// where `per_second` is 0.
std::optional<uint64_t> Milliseconds(uint64_t count, uint64_t per_second);

}  // namespace tamblo
