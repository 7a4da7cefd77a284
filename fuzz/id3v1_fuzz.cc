// The ID3v1 reader on arbitrary bytes: as a tag block, and as a whole file read through an
// in-memory host whose reads may fail.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/error.h"
#include "platform/text.h"
#include "tags/id3v1.h"
#include "tests/testing.h"

namespace {

using namespace tamblo;

// A field comes out as UTF-8 of at most its width, with no NUL and no blank at either end.
void CheckField(const std::string& f, size_t width) {
  FUZZ_CHECK(ValidUtf8(f, width), "field is UTF-8 within its width");
  FUZZ_CHECK(f.find('\0') == std::string::npos, "no NUL in a field");
  FUZZ_CHECK(f.empty() || (f.front() != ' ' && f.back() != ' '), "field trimmed");
}

void CheckFields(const Id3v1Fields& f, std::string_view block) {
  CheckField(f.title, 30);
  CheckField(f.artist, 30);
  CheckField(f.album, 30);
  CheckField(f.year, 4);
  if (block.size() < 128 || block.substr(0, 3) != "TAG") {
    FUZZ_CHECK(f.title.empty() && f.artist.empty() && f.album.empty() && f.year.empty(),
               "no tag, no fields");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks faults of the host; the rest is the file.
  const uint8_t mode = data[0];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

  const Id3v1Fields direct = ParseId3v1(file);
  CheckFields(direct, file);

  FakeHost host(PathStyle::Posix());
  host.AddFile("/m/a.mp3", file, 1234);
  host.fail = [mode](const std::string& op, const std::string&) {
    if ((mode & 1) && op == "open") throw RuntimeError(kErrPermissionDenied);
    if ((mode & 2) && op == "facts") throw RuntimeError(kErrDeviceIo);
  };
  std::string title = "x", artist = "x", album = "x", year = "x";
  try {
    const std::optional<FileFacts> facts = ReadMp3Tag(host, "/m/a.mp3", title, artist, album, year);
    FUZZ_CHECK(!(mode & 1), "a failed open is passed on");
    const std::string_view tail =
        file.size() >= 128 ? std::string_view(file).substr(file.size() - 128) : std::string_view();
    if (mode & 2) {
      FUZZ_CHECK(!facts, "no facts when they cannot be read");
      FUZZ_CHECK(title.empty() && artist.empty() && album.empty() && year.empty(),
                 "read failure leaves the fields empty");
    } else {
      FUZZ_CHECK(facts && facts->size == file.size() && facts->mtime == 1234, "facts of the file");
      const Id3v1Fields expected = ParseId3v1(tail);
      FUZZ_CHECK(title == expected.title && artist == expected.artist &&
                     album == expected.album && year == expected.year,
                 "the tag is the last 128 bytes");
    }
  } catch (const RuntimeError& e) {
    FUZZ_CHECK((mode & 1) && e.number() == kErrPermissionDenied, "only the open fails");
    FUZZ_CHECK(title.empty() && artist.empty() && album.empty() && year.empty(),
               "outputs set afresh before the open");
  }
  return 0;
}
