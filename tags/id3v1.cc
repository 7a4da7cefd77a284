#include "tags/id3v1.h"

#include "platform/error.h"
#include "platform/text.h"

namespace tamblo {
namespace {

constexpr size_t kTagSize = 128;

// Cut at the first NUL, trimmed of blanks, as UTF-8; views until the one string made.
std::string Field(std::string_view block, size_t offset, size_t length) {
  std::string_view f = block.substr(offset, length);
  f = f.substr(0, f.find('\0'));
  const size_t first = f.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  f = f.substr(first, f.find_last_not_of(' ') - first + 1);
  return Cp1252ToUtf8(f);
}

}  // namespace

Id3v1Fields ParseId3v1(std::string_view block) {
  Id3v1Fields f;
  if (block.size() < kTagSize || block.substr(0, 3) != "TAG") return f;
  f.Title = Field(block, 3, 30);
  f.Artist = Field(block, 33, 30);
  f.Album = Field(block, 63, 30);
  f.Jahr = Field(block, 93, 4);
  return f;
}

std::optional<FileFacts> GetMP3(Host& host, const std::string& Datei, std::string& Title,
                                std::string& Artist, std::string& Album, std::string& Jahr) {
  Title.clear();
  Artist.clear();
  Album.clear();
  Jahr.clear();
  std::unique_ptr<InputFile> file = host.OpenRead(Datei);  // the one error that leaves
  // From here on every failure is ignored: the buffer keeps its NULs and no tag is found.
  char buffer[kTagSize] = {};
  std::optional<FileFacts> facts;
  try {
    facts = file->Facts();
    if (facts->size >= kTagSize) file->ReadAt(facts->size - kTagSize, kTagSize, buffer);
  } catch (const RuntimeError&) {
  }
  file.reset();
  Id3v1Fields fields = ParseId3v1(std::string_view(buffer, kTagSize));
  Title = std::move(fields.Title);
  Artist = std::move(fields.Artist);
  Album = std::move(fields.Album);
  Jahr = std::move(fields.Jahr);
  return facts;
}

}  // namespace tamblo
