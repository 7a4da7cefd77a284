// The ID3v2 reader on arbitrary bytes at the start of a file: what it gives is UTF-8, trimmed
// and taken from the tag alone, however the tag lies; its reads stay within the tag; behind an
// ID3v1 tag it is not asked at all; and a file asked for ahead of its row gives the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/check.h"
#include "tags/id3v1.h"
#include "tags/id3v2.h"
#include "tests/testing.h"

namespace {

using namespace tamblo;

struct Fields {
  std::string title, artist, album, year;
  bool operator==(const Fields& o) const {
    return title == o.title && artist == o.artist && album == o.album && year == o.year;
  }
};

void CheckField(const std::string& f, size_t max_chars) {
  FUZZ_CHECK(ValidUtf8(f, max_chars), "field is UTF-8");
  FUZZ_CHECK(f.find('\0') == std::string::npos, "no NUL in a field");
  FUZZ_CHECK(f.empty() || (f.front() != ' ' && f.back() != ' '), "field trimmed");
}

Fields Read(MemoryFile& file, uint64_t size) {
  Fields f{"x", "x", "x", "x"};
  ReadId3v2(file, size, f.title, f.artist, f.album, f.year);
  CheckField(f.title, static_cast<size_t>(-1));
  CheckField(f.artist, static_cast<size_t>(-1));
  CheckField(f.album, static_cast<size_t>(-1));
  CheckField(f.year, 4);
  return f;
}

// Where the tag ends by its header (the header's ten bytes and its size); 0 when the bytes
// begin with no header.
uint64_t TagEnd(const std::string& file) {
  if (file.size() < 10 || file.compare(0, 3, "ID3") != 0) return 0;
  uint64_t size = 0;
  for (size_t i = 6; i < 10; ++i) {
    size = (size << 7) | (static_cast<unsigned char>(file[i]) & 0x7F);
  }
  return 10 + size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the file misbehaves: reads that fail from the n-th on, a length
  // that claims more than the bytes hold. The rest is the file.
  const uint8_t mode = data[0];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint64_t claimed =
      (mode & 0x80) ? file.size() + (static_cast<uint64_t>(mode & 0x0F) << 12) : file.size();

  MemoryFile f(file, claimed);
  if (mode & 0x40) f.fail_from = (mode >> 4) & 0x03;
  const Fields got = Read(f, claimed);

  // Every read after the first, of the file's start, lies within the tag.
  const uint64_t end = TagEnd(file);
  for (size_t i = 1; i < f.reads.size(); ++i) {
    FUZZ_CHECK(f.reads[i].first >= 10 && f.reads[i].first + f.reads[i].second <= end,
               "a read within the tag");
  }
  if (!f.reads.empty()) {
    FUZZ_CHECK(f.reads[0].first == 0 && f.reads[0].second <= 4096, "a small first read");
  }

  // Nothing after the tag is taken: other bytes there give the same fields, and so does a
  // second reading (the reader keeps nothing between calls).
  if (end > 0 && end < file.size() && !(mode & 0x40)) {
    std::string other = file;
    for (size_t i = static_cast<size_t>(end); i < other.size(); ++i) other[i] ^= 0x5A;
    MemoryFile g(other, claimed);
    FUZZ_CHECK(Read(g, claimed) == got, "bytes after the tag change nothing");
  }
  if (!(mode & 0x40)) {
    MemoryFile again(file, claimed);
    FUZZ_CHECK(Read(again, claimed) == got, "the same file gives the same fields");
  }

  // Through the tag reader of a row: an ID3v1 tag at the end wins over the ID3v2 tag.
  FakeHost host(PathStyle::Posix());
  host.AddFile("/m/a.mp3", file, 1234);
  Fields row;
  ReadMp3Tag(host, "/m/a.mp3", row.title, row.artist, row.album, row.year, true);
  if (file.size() >= 128 && file.compare(file.size() - 128, 3, "TAG") == 0) {
    const Id3v1Fields v1 = ParseId3v1(std::string_view(file).substr(file.size() - 128));
    FUZZ_CHECK(row.title == v1.title && row.artist == v1.artist && row.album == v1.album &&
                   row.year == v1.year,
               "the ID3v1 tag wins");
  } else if (!(mode & 0xC0)) {
    FUZZ_CHECK(row == got, "no ID3v1 tag: the ID3v2 tag's fields");
  }
  // Asked for ahead of its row, the file gives the same row.
  OpenedMp3 opened = OpenMp3(host, "/m/a.mp3");
  AskForStart(opened);
  Fields ahead;
  ReadMp3Tag(std::move(opened), ahead.title, ahead.artist, ahead.album, ahead.year, true);
  FUZZ_CHECK(ahead == row, "asked ahead, the same fields");
  return 0;
}
