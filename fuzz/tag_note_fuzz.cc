// The reader of a page's note of tags on arbitrary bytes: as they come (the check rejects
// nearly all), and with the check made to hold, so that the entries themselves are read.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "run/tag_note.h"

namespace {

using namespace tamblo;

bool Within(const std::string& s) { return s.size() <= TagNoteWriter::kMostText && ValidUtf8(s); }

void CheckNote(const std::string& bytes, bool id3v2) {
  TagNote note;
  note.Parse(bytes, id3v2);
  if (note.empty()) return;
  TagNote other;
  other.Parse(bytes, !id3v2);
  FUZZ_CHECK(other.empty(), "read only with the choice of tags it was made with");
  // What it gives is what a note may hold, and written again it reads back the same.
  TagNoteWriter w;
  w.Begin(id3v2);
  for (const NotedTags& e : note.entries()) {
    FUZZ_CHECK(note.Find(e.name) == &e, "each entry found by its name");
    FUZZ_CHECK(!e.name.empty() && Within(e.name), "a name is UTF-8 within its bound");
    FUZZ_CHECK(Within(e.title) && Within(e.artist) && Within(e.album) && Within(e.year),
               "texts are UTF-8 within their bound");
    FUZZ_CHECK(e.facts.identified && e.facts.mtime_ns < 1000000000u &&
                   e.facts.ctime_ns < 1000000000u,
               "facts as a file has them");
    w.Add(e.name, e.facts, e.title, e.artist, e.album, e.year);
  }
  TagNote again;
  again.Parse(w.Finish(), id3v2);
  for (const NotedTags& e : again.entries()) {
    const NotedTags* was = note.Find(e.name);
    FUZZ_CHECK(was && was->facts.SameFileAs(e.facts) && was->title == e.title &&
                   was->artist == e.artist && was->album == e.album && was->year == e.year,
               "written again, it reads back the same");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string checked = bytes;
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : checked) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
  for (int k = 0; k < 8; ++k) checked.push_back(static_cast<char>(h >> (8 * k)));
  for (const bool id3v2 : {false, true}) {
    CheckNote(bytes, id3v2);
    CheckNote(checked, id3v2);
  }
  return 0;
}
