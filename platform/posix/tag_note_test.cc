// The tags a page keeps of its folder's MP3 files (its note, in an extended attribute), on the
// real file system: a re-run takes a file's tags from there only while the file is the one
// they were read from, and only from a page of its own; whatever was done to the files or the
// note, the pages are those of a run that never saw a note.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/host.h"
#include "platform/posix/scan_pages_testing.h"
#include "run/tag_note.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

constexpr const char* kNote = "user.tamblo.note";

std::string Mp3(const std::string& title, const std::string& artist = "Anna") {
  return std::string(400, 'x') + Id3v1Tag(title, artist, "Album", "1999");
}

std::string NoteOf(const std::string& page) {
  std::string note(1 << 16, '\0');
  const ssize_t n = ::getxattr(page.c_str(), kNote, &note[0], note.size());
  note.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return note;
}

void SetNote(const std::string& page, const std::string& note) {
  ASSERT_EQ(0, ::setxattr(page.c_str(), kNote, note.data(), note.size(), 0)) << page;
}

// A note that says of `mp3` (as it stands) that its title is `title`.
std::string ForgedNote(const std::string& mp3, const std::string& title) {
  std::unique_ptr<Host> host = MakeSystemHost();
  TagNoteWriter w;
  w.Begin(false);
  w.Add(mp3.substr(mp3.rfind('/') + 1), host->Facts(mp3), title, "Anna", "Album", "1999");
  return w.Finish();
}

// The note's check made to hold again after `note` was changed.
void Recheck(std::string& note) {
  note.resize(note.size() - 8);
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : note) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
  for (int k = 0; k < 8; ++k) note.push_back(static_cast<char>(h >> (8 * k)));
}

void Rename(const std::string& from, const std::string& to) {
  ASSERT_EQ(0, ::rename(from.c_str(), to.c_str()));
}

TEST(TagNotePagesTest, ARerunGivesThePagesOfARunWithoutNotes) {
  ScopedEnvironment lc_all("LC_ALL", "C");
  struct Case {
    const char* what;
    std::function<void(ScratchDir&)> change;
    bool id3v2 = false;  // the re-run reads ID3v2 tags where there is no ID3v1 tag
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](ScratchDir&) {}},
      {"a tag rewritten, the time of last change set back",
       [](ScratchDir& s) { s.WriteFile("M/a/1.mp3", Mp3("Neu")); }},
      {"a file replaced by another of its size and times",
       [](ScratchDir& s) {
         s.WriteFile("M/a/new", Mp3("Ander"));
         Rename(s / "M/a/new", s / "M/a/2.mp3");
       }},
      {"two files swapping names",
       [](ScratchDir& s) {
         Rename(s / "M/a/1.mp3", s / "M/a/x");
         Rename(s / "M/a/3.mp3", s / "M/a/1.mp3");
         Rename(s / "M/a/x", s / "M/a/3.mp3");
       }},
      {"a tag removed", [](ScratchDir& s) { s.WriteFile("M/a/3.mp3", std::string(528, 'x')); }},
      {"the note garbled",
       [](ScratchDir& s) {
         std::string note = NoteOf(s / "M/a/Index.html");
         note[note.size() / 2] ^= 0x20;
         SetNote(s / "M/a/Index.html", note);
         s.WriteFile("M/a/1.mp3", Mp3("Neu"));
       }},
      {"the note cut short",
       [](ScratchDir& s) {
         std::string note = NoteOf(s / "M/a/Index.html");
         note.pop_back();
         SetNote(s / "M/a/Index.html", note);
       }},
      {"a note of another version, claiming another title",
       [](ScratchDir& s) {
         std::string note = ForgedNote(s / "M/a/1.mp3", "Falsch");
         note[3] = 2;
         Recheck(note);
         SetNote(s / "M/a/Index.html", note);
         s.WriteFile("M/a/1.mp3", Mp3("Neu"));
       }},
      {"a claiming note on a page with a second name",
       [](ScratchDir& s) {
         SetNote(s / "M/a/Index.html", ForgedNote(s / "M/a/1.mp3", "Falsch"));
         ASSERT_EQ(0, ::link((s / "M/a/Index.html").c_str(), (s / "second").c_str()));
       }},
      {"a claiming note on a page of another user",
       [](ScratchDir& s) {
         SetNote(s / "M/a/Index.html", ForgedNote(s / "M/a/1.mp3", "Falsch"));
         if (::geteuid() == 0) {
           ASSERT_EQ(0, ::chown((s / "M/a/Index.html").c_str(), 65534, 65534));
         } else {
           ASSERT_EQ(0, ::unlink((s / "M/a/Index.html").c_str()));  // nothing planted to test
         }
       }},
      {"a note made without ID3v2 tags, the re-run with them", [](ScratchDir&) {}, true},
  };
  for (const char* jobs : {"1", "4"})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", -j " + jobs);
    ScratchDir scratch;
    scratch.MakeDir("config");
    ScopedEnvironment config("XDG_CONFIG_HOME", scratch / "config");
    auto run_once = [&](bool id3v2) {
      std::vector<std::string> args = {"-r", "-j", jobs, "--program-dir", scratch / "P"};
      if (id3v2) args.push_back("--id3v2");
      args.push_back(scratch / "M");
      std::unique_ptr<Host> host = MakeSystemHost();
      const CommandOutcome o = RunCaptured(args, *host);
      EXPECT_EQ(0, o.status) << o.err;
    };
    // Three files of one size, so that one may stand for another.
    scratch.WriteFile("M/a/1.mp3", Mp3("Eins"));
    scratch.WriteFile("M/a/2.mp3", Mp3("Zwei"));
    scratch.WriteFile("M/a/3.mp3", Mp3("Drei"));
    scratch.WriteFile("M/a/liner.txt", "notes");
    scratch.WriteFile("M/b/v2.mp3", Id3v2Tag(3, Id3v2Frame(3, "TIT2", std::string("\0Zwo", 4))) +
                                         std::string(300, 'y'));
    run_once(false);
    ASSERT_FALSE(NoteOf(scratch / "M/a/Index.html").empty());  // else nothing is tested
    c.change(scratch);
    run_once(c.id3v2);
    std::map<std::string, PageState> noted, fresh;
    size_t others = 0;
    ScanPages(scratch / "M", noted, others);
    for (const auto& page : noted) ASSERT_EQ(0, ::unlink(page.first.c_str()));
    run_once(c.id3v2);
    ScanPages(scratch / "M", fresh, others);
    ASSERT_EQ(fresh.size(), noted.size());
    for (const auto& [path, page] : fresh) {
      const std::string& older = noted[path].bytes;
      EXPECT_EQ(page.bytes, older) << path << "\n" << ShowDifference(page.bytes, older);
    }
  }
}

// The other side of the cases above: a note on the run's own page is what the re-run takes,
// without looking at the file's bytes (a note that claims another title shows it), and the
// page written anew carries the tags it showed.
TEST(TagNotePagesTest, ANoteOfTheOwnPageStandsForTheFilesTags) {
  ScopedEnvironment lc_all("LC_ALL", "C");
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    ScratchDir scratch;
    scratch.MakeDir("config");
    ScopedEnvironment config("XDG_CONFIG_HOME", scratch / "config");
    const std::vector<std::string> args = {"-r", "-j", jobs, "--program-dir", scratch / "P",
                                           scratch / "M"};
    scratch.WriteFile("M/a/1.mp3", Mp3("Eins"));
    scratch.WriteFile("M/a/2.mp3", Mp3("Zwei"));
    std::unique_ptr<Host> host = MakeSystemHost();
    ASSERT_EQ(0, RunCaptured(args, *host).status);
    const std::string page = scratch / "M/a/Index.html";
    SetNote(page, ForgedNote(scratch / "M/a/1.mp3", "Vermerkt"));
    host = MakeSystemHost();
    ASSERT_EQ(0, RunCaptured(args, *host).status);
    const std::string bytes = scratch.ReadFile("M/a/Index.html");
    EXPECT_NE(std::string::npos, bytes.find("Vermerkt"));
    EXPECT_EQ(std::string::npos, bytes.find("Eins"));
    EXPECT_NE(std::string::npos, bytes.find("Zwei"));  // read from its file, as not noted
    // The new page's note holds both, the noted title as it was shown.
    TagNote note;
    note.Parse(NoteOf(page), false);
    ASSERT_NE(nullptr, note.Find("1.mp3"));
    EXPECT_EQ("Vermerkt", note.Find("1.mp3")->title);
    ASSERT_NE(nullptr, note.Find("2.mp3"));
    EXPECT_EQ("Zwei", note.Find("2.mp3")->title);
  }
}

}  // namespace
}  // namespace tamblo
