#include "tags/id3v1.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/text.h"
#include "tags/id3v2.h"

namespace tamblo {
namespace {

constexpr size_t kTagSize = 128;

// Cut at the first NUL, trimmed of blanks, as UTF-8, into `out` (whose room is reused from
// tag to tag).
void Field(std::string& out, std::string_view block, size_t offset, size_t length) {
  out.clear();
  std::string_view f = block.substr(offset, length);
  f = f.substr(0, f.find('\0'));
  const size_t first = f.find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  f = f.substr(first, f.find_last_not_of(' ') - first + 1);
  AppendCp1252AsUtf8(out, f);
}

void Parse(std::string_view block, std::string& title, std::string& artist, std::string& album,
           std::string& year) {
  if (block.size() < kTagSize || block.substr(0, 3) != "TAG") {
    title.clear();
    artist.clear();
    album.clear();
    year.clear();
    return;
  }
  Field(title, block, 3, 30);
  Field(artist, block, 33, 30);
  Field(album, block, 63, 30);
  Field(year, block, 93, 4);
}

}  // namespace

Id3v1Fields ParseId3v1(std::string_view block) {
  Id3v1Fields f;
  Parse(block, f.title, f.artist, f.album, f.year);
  return f;
}

std::optional<FileFacts> ReadMp3Tag(Host& host, const std::string& path, std::string& title,
                                std::string& artist, std::string& album, std::string& year,
                                bool id3v2) {
  Parse(std::string_view(), title, artist, album, year);
  return ReadMp3Tag(OpenMp3(host, path), title, artist, album, year, id3v2);
}

OpenedMp3 OpenMp3(Host& host, const std::string& path) {
  OpenedMp3 opened;
  opened.file = host.OpenRead(path);  // the one error that leaves
  // From here on every failure is ignored: no tag is found.
  try {
    opened.facts = opened.file->Facts();
    if (opened.facts->size >= kTagSize) {
      opened.file->WillRead(opened.facts->size - kTagSize, kTagSize);
    }
  } catch (const RuntimeError&) {
  }
  return opened;
}

void AskForStart(OpenedMp3& opened) {
  if (opened.tail) return;
  // The buffer keeps its NULs where the read fails, and then no tag is found.
  std::array<char, kTagSize>& tail = opened.tail.emplace();
  tail.fill('\0');
  const std::optional<FileFacts>& facts = opened.facts;
  if (!facts) return;
  opened.tail_whole = facts->size < kTagSize ||
                      opened.file->ReadAt(facts->size - kTagSize, kTagSize, tail.data());
  if (std::string_view(tail.data(), 3) != "TAG") AskForId3v2(*opened.file, facts->size);
}

namespace {

// A file whose reads are watched: whether any of them failed.
class Watched : public InputFile {
 public:
  explicit Watched(InputFile& file) : file_(file) {}
  FileFacts Facts() override { return file_.Facts(); }
  bool ReadAt(uint64_t offset, size_t count, char* out) override {
    if (file_.ReadAt(offset, count, out)) return true;
    failed = true;
    return false;
  }
  void WillRead(uint64_t offset, size_t count) override { file_.WillRead(offset, count); }
  const char* InMemory(uint64_t offset, size_t count) override {
    return file_.InMemory(offset, count);
  }
  bool failed = false;

 private:
  InputFile& file_;
};

}  // namespace

std::optional<FileFacts> ReadMp3Tag(OpenedMp3 opened, std::string& title, std::string& artist,
                                std::string& album, std::string& year, bool id3v2,
                                bool* whole) {
  // The buffer keeps its NULs where the read fails, and then no tag is found.
  char buffer[kTagSize] = {};
  const std::optional<FileFacts>& facts = opened.facts;
  bool read_whole = facts.has_value();
  if (opened.tail) {
    std::copy(opened.tail->begin(), opened.tail->end(), buffer);
    read_whole = read_whole && opened.tail_whole;
  } else if (facts && facts->size >= kTagSize) {
    // raises nothing
    read_whole = opened.file->ReadAt(facts->size - kTagSize, kTagSize, buffer);
  }
  Parse(std::string_view(buffer, kTagSize), title, artist, album, year);
  // The start of the file is read only for a file that has no ID3v1 tag.
  if (id3v2 && facts && std::string_view(buffer, 3) != "TAG") {
    if (whole) {
      Watched watched(*opened.file);
      ReadId3v2(watched, facts->size, title, artist, album, year);
      read_whole = read_whole && !watched.failed;
    } else {
      ReadId3v2(*opened.file, facts->size, title, artist, album, year);
    }
  }
  opened.file.reset();
  if (whole) *whole = read_whole;
  return facts;
}

}  // namespace tamblo
