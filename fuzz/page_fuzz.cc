// Whole runs over an in-memory tree whose names and tag texts are fuzzed: every page must keep
// its frame, no name or tag text may leave its attribute or element, every link must lead to
// the file or page it names, and every text must read back as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "platform/error.h"
#include "platform/text.h"
#include "run/run.h"
#include "tests/browser_reading.h"
#include "tests/testing.h"

namespace {

using namespace tamblo;

std::vector<std::string> Lines(const std::string& page) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = page.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(page.substr(from, at - from));
  }
  FUZZ_CHECK(from == page.size(), "the page ends with a line end");
  return lines;
}

// Lines that every page holds, in this order, whatever the tree.
const char* const kFrame[] = {
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 FINAL//EN\">",
    "<HTML>",
    "<HEAD>",
    "   <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">",
    "   <TITLE>",
    "</HEAD>",
    "<BODY>",
    "         <h1 style=\"font-size:20pt\">",
    "         </h1>",
    "<hr noshade size= 1 >",
    "<!--Hier werden jetzt die im Verzeichnis befindlichen Files aufgelistet-->",
    "<p style=\"font-size:12pt\">",
    "<HR noshade size=\"1\">",
    "</B>",
    "   <HR noshade size=\"1\">",
};

// A name the fuzzer proposes, made fit for a file system of the style: no NUL, no separator.
std::string Name(FuzzedDataProvider& in, const PathStyle& style) {
  std::string n = in.ConsumeRandomLengthString(24);
  std::string out;
  for (char c : n) {
    if (c != '\0' && c != '/' && c != style.separator) out += c;
  }
  if (out.empty() || out == "." || out == "..") out = "n";
  return out;
}

std::string TagField(FuzzedDataProvider& in, size_t width) {
  std::string f = in.ConsumeBytesAsString(width);
  f.resize(width, ' ');
  return f;
}

// The text of a tag field as a browser shows it: its bytes up to a NUL, trimmed, as windows-1252.
std::string ShownTag(const std::string& field) {
  return browser::ToUtf8(browser::FromPageBytes(TrimSpaces(StripNul(field))));
}

struct Anchor {
  std::string href, text;
};

// Every <A HREF="...">...</A> of the page; the address must end at its own quote and the text
// must hold no tag.
std::vector<Anchor> Anchors(const std::string& page) {
  std::vector<Anchor> out;
  const std::string open = "<A HREF=\"";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    const size_t href_from = at + open.size();
    const size_t quote = page.find('"', href_from);
    FUZZ_CHECK(quote != std::string::npos && page.compare(quote, 2, "\">") == 0,
               "the address ends at its quote and the tag right after it");
    const size_t close = page.find("</A>", quote);
    FUZZ_CHECK(close != std::string::npos, "the link is closed");
    const std::string text = page.substr(quote + 2, close - quote - 2);
    FUZZ_CHECK(text.find_first_of("<>\"") == std::string::npos, "no markup in a link text");
    out.push_back({page.substr(href_from, quote - href_from), text});
  }
  return out;
}

// A path as the browser's file path names it: "/" for the separator.
std::string AsAddress(std::string path, const PathStyle& style) {
  if (style.has_drive) path = path.substr(2);
  for (char& c : path) {
    if (c == style.separator) c = '/';
  }
  return path;
}

// Names that would stand where the run puts its own files: they end a run with an error
// (a folder "Autorun.inf"), which the fault tests cover.
bool Reserved(const std::string& name, bool dir) {
  const std::string n = ToLowerAscii(name);
  return n == "index.html" || n == "autorun.inf" || (!dir && n == "autorun");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool windows = in.ConsumeBool();
  const PathStyle style = windows ? PathStyle::Windows() : PathStyle::Posix();
  const char sep = style.separator;
  FakeHost host(style);
  const std::string root = windows ? "C:\\m" : "/m";
  const std::string prog = windows ? "C:\\prog\\" : "/prog/";
  host.AddDir(root);
  for (const char* f : {"shelexec.exe", "MP3.gif", "M3U.gif", "Folder_Blue.gif", "background.gif",
                        "Music.gif"}) {
    host.AddFile(prog + f, "x");
  }

  // A small tree: up to three directories, each under the root or an earlier one, and files.
  std::vector<std::string> dirs = {root};
  std::set<std::string> taken;  // lower-case keys, as the Windows host compares names
  auto add_name = [&](const std::string& parent, const std::string& name) -> std::string {
    const std::string path = parent + sep + name;
    if (!taken.insert(ToLowerAscii(path)).second || host.Exists(path)) return "";
    return path;
  };
  const int ndirs = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < ndirs; ++i) {
    const std::string parent = dirs[in.ConsumeIntegralInRange<size_t>(0, dirs.size() - 1)];
    const std::string name = Name(in, style);
    if (Reserved(name, true)) continue;
    const std::string path = add_name(parent, name);
    if (path.empty()) continue;
    host.AddDir(path);
    dirs.push_back(path);
  }
  struct Tag {
    std::string title, artist, album, year;
  };
  std::vector<std::pair<std::string, Tag>> tags;
  const int nfiles = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < nfiles; ++i) {
    const std::string parent = dirs[in.ConsumeIntegralInRange<size_t>(0, dirs.size() - 1)];
    std::string name = Name(in, style);
    if (in.ConsumeBool()) name += ".mp3";
    if (Reserved(name, false)) continue;
    const std::string path = add_name(parent, name);
    if (path.empty()) continue;
    std::string file = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 8));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0 && in.ConsumeBool()) {
      Tag t{TagField(in, 30), TagField(in, 30), TagField(in, 30), TagField(in, 4)};
      file += Id3v1Tag(t.title, t.artist, t.album, t.year);
      tags.push_back({path, t});
    }
    host.AddFile(path, file, in.ConsumeIntegral<uint32_t>());
  }

  RunOptions options;
  options.chosen_directory = root;
  options.program_dir = prog;
  options.whole_tree = in.ConsumeBool();
  options.sound_only = in.ConsumeBool();
  options.autorun = in.ConsumeBool();
  RecordingUi ui;
  RunResult result;
  try {
    ConversionRun(options, host, ui, result);
  } catch (const RuntimeError& e) {
    std::fprintf(stderr, "error %d\n", e.number());
    FUZZ_CHECK(false, "a run over a sound tree ends without an error");
  } catch (const ProgramEnd&) {
    FUZZ_CHECK(false, "a run over a sound tree ends without a message");
  }
  FUZZ_CHECK(ui.messages.empty(), "no message");

  const std::vector<std::string> paged =
      options.whole_tree ? result.directories.Paths() : std::vector<std::string>{root};
  for (const std::string& dir : paged) {
    const std::string page = host.Read(JoinPath(style, dir, "Index.html"));
    FUZZ_CHECK(host.Exists(JoinPath(style, dir, "Index.html")), "every listed directory has a page");
    const std::vector<std::string> lines = Lines(page);
    size_t at = 0;
    for (const char* frame : kFrame) {
      while (at < lines.size() && lines[at] != frame) ++at;
      FUZZ_CHECK(at < lines.size(), frame);
      ++at;
    }
    FUZZ_CHECK(page.find("Diese Indexdatei wurde mit Tamblo Version ") != std::string::npos,
               "the footer is there");
    const std::string shown = options.autorun ? SubPath(style, root, dir)
                                                   : DrivelessPath(style, dir);
    const size_t heading = page.find("Inhalt von: ") + 12;
    const size_t heading_end = page.find("\r\n         </h1>", heading);
    FUZZ_CHECK(heading_end != std::string::npos, "the heading ends before its tag");
    if (browser::PlainUtf8(shown)) {
      FUZZ_CHECK(browser::Text(page.substr(heading, heading_end - heading)) == shown,
                 "the heading reads back as the directory's path");
    }

    for (const Anchor& a : Anchors(page)) {
      std::string target = browser::AddressPath(a.href);
      if (options.autorun) target = AsAddress(root, style) + target;
      // Back to a path of the host: the separator for "/", the drive in front.
      // A row of the whole-tree mode on Windows links the full path, drive and all.
      const bool has_drive = windows && target.size() >= 2 && target[1] == ':';
      std::string path = windows && !has_drive ? "C:" : "";
      for (char c : target) path += c == '/' ? sep : c;
      const std::string leaf = path.substr(path.find_last_of(sep) + 1);
      // Without the whole tree only the chosen directory gets a page: a link to the page of
      // a subdirectory must lead at least into that directory.
      const bool reached = host.Exists(path) ||
                           (!options.whole_tree && leaf == "Index.html" &&
                            host.DirectoryExists(path.substr(0, path.find_last_of(sep))));
      if (!reached) {
        std::fprintf(stderr, "page of %s: link \"%s\" leads to %s\n", dir.c_str(),
                     a.href.c_str(), path.c_str());
      }
      FUZZ_CHECK(reached, "every link leads to a file or page of the tree");
      if (leaf != "Index.html" && browser::PlainUtf8(leaf)) {
        FUZZ_CHECK(browser::Text(a.text) == leaf, "a file's link shows its name");
      }
    }
  }

  // Each tag text that a page shows reads back as the tag's bytes in windows-1252.
  for (const auto& [path, t] : tags) {
    const std::string dir = path.substr(0, path.find_last_of(sep));
    const std::string page = host.Read(JoinPath(style, dir, "Index.html"));
    const std::string artist = ShownTag(t.artist);
    if (artist.empty() || page.empty()) continue;
    const size_t at = page.find("Artist : ");
    FUZZ_CHECK(at != std::string::npos, "the artist is shown");
    // The first row with an artist need not be this file's: look for this one among them.
    bool found = false;
    for (size_t a = at; a != std::string::npos; a = page.find("Artist : ", a + 1)) {
      const size_t end = page.find("<br>", a);
      FUZZ_CHECK(end != std::string::npos, "the artist line ends with <br>");
      if (browser::Text(page.substr(a + 9, end - a - 9)) == artist) found = true;
    }
    FUZZ_CHECK(found, "the artist reads back as the tag holds it");
  }
  return 0;
}
