// The section writers of a page, each compared byte for byte with the page layout, in both
// path styles. The cases are written in the Windows style (see InStyle).
#include "page/page.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "tests/expected_page.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

// Runs the section writers of a page against a fake host and compares the bytes they add with the
// expected layout. A test sets up the input, the files on the host and a row or list of
// subfolders, then hands a callable to one helper, which builds a fresh page, lets the callable
// write into it, finishes it and reads it back from the host. The input belongs to the fixture and
// is copied into each page, so a change to it must come before the page is built. Cases run in
// loops over that same input, so each loop resets what an earlier round may have set.
const int64_t kTime = 1700000000;           // 14.11.2023 22:13 UTC, the fake host's local time
// How a row shows kTime: the full moment is 22:13:20, and the seconds are dropped. The two
// constants must be changed together, since files are added with the one and rows are compared
// with the other.
const char kDate[] = "14.11.2023 22:13";

// A new fixture is made for each test and style, so what one test changes in the input or adds to
// the host does not reach the next. Within a test it does stay.
class PageWriterTest : public ::testing::TestWithParam<PathStyle> {
 protected:
  // The style comes first because the host is made from it, and P, used throughout the body, reads
  // it too.
  PageWriterTest() : style_(GetParam()), host_(style_) {
    in_.style = style_;
    // The separator of thousands that the expected sizes rely on: 1234 bytes show as "1.234".
    in_.thousands_separator = ".";
    const std::string program_dir = P("C:\\Programme\\Tamblo\\");
    in_.pictures.mp3 = program_dir + "MP3.gif";
    in_.pictures.playlist = program_dir + "M3U.gif";
    in_.pictures.music = program_dir + "Music.gif";
    in_.pictures.folder = program_dir + "Folder_Blue.gif";
    in_.pictures.background = program_dir + "background.gif";
    // The folder must be on the host before a page is created in it.
    host_.AddDir(P("C:\\Seite"));
    page_ = P("C:\\Seite\\Index.html");
  }

  // Puts a path of the cases into the style under test. Inputs and expected page bytes both pass
  // through it, so one table of cases serves both styles.
  std::string P(const std::string& windows) const { return InStyle(style_, windows); }

  // A gathered row of `name`, its facts left to the row's writer to read.
  static FileRow Row(const std::string& name, const expected::Tag& tag = {}) {
    // No date or size is set, so the writer has to ask the host for them: a test that writes such
    // a row successfully must first add the file under the row's directory.
    FileRow row;
    row.name = name;
    // The kind follows from the name, as "Mix.M3U" becomes a playlist; a test picks the kind of
    // row by its choice of file name.
    row.kind = KindOf(name);
    row.sound.title = tag.title;
    row.sound.artist = tag.artist;
    row.sound.album = tag.album;
    row.sound.year = tag.year;
    return row;
  }

  // Only the full path of each entry is filled in, so a link or text expected from these entries
  // has to come from the path.
  static std::vector<Subfolder> Subfolders(const std::vector<std::string>& paths) {
    std::vector<Subfolder> folders;
    for (const std::string& path : paths) folders.push_back(Subfolder{"", path, {}, {}});
    return folders;
  }

  // Stays in force for later pages of the same test until the root is reset.
  void Autorun(const std::string& chosen) { in_.autorun_root = P(chosen); }

  // Runs `write` on a page that already holds `before`; gives what was added.
  template <typename F>
  std::string Written(F write, const std::string& before = "") {
    // The file exists beforehand with the same text that is then written again. Were the page
    // appended to it instead of started from empty, the text would appear twice and the second
    // copy would show up in the result.
    host_.AddFile(page_, before);
    Page built(host_, in_);
    built.file.Begin(page_);
    // Goes in without a line end of its own, so a caller that wants the section to start on a
    // fresh line passes one, as in "HEAD\r\n".
    built.file.Part(before);
    write(built);
    // Must come before the read: until the page is finished its bytes are gathered in memory or in
    // an unfinished file, and the host still shows the old one.
    built.file.Finish();
    const std::string page = host_.Read(page_);
    EXPECT_EQ(before, page.substr(0, before.size()));
    // The start is capped at the page's length because substr throws when it lies beyond the end;
    // a page that came out too short then fails the check above and gives an empty result.
    return page.substr(std::min(before.size(), page.size()));
  }

  // Declared before the host on purpose: members are initialised in the order of their
  // declaration, and the host's constructor takes this value.
  PathStyle style_;
  FakeHost host_;
  PageInput in_;
  std::string page_;
};

// In autorun mode the heading comes from the directory with the root cut off, not from the shown
// path: with the root "C:\CD", the directory "C:\CD\Music" gives "\Music", and the root itself
// gives "\". A root that already ends in a separator, "C:\", still leaves "\Music" with its
// leading one.
TEST_P(PageWriterTest, HeadShowsTheShownPathOrTheSubPathInAutorunMode) {
  struct Case {
    const char* name;
    const char* chosen;  // autorun mode when set
    const char* shown_path;
    const char* dir;
    const char* heading;  // page bytes
  } cases[] = {
      {"shown path as passed", nullptr, "\\Music\\Rock", "C:\\Music\\Rock", "\\Music\\Rock"},
      {"root", nullptr, "\\", "C:\\", "\\"},
      {"shown path with markup", nullptr, "\\Rock & <Pop>", "C:\\Rock & <Pop>",
       "\\Rock &amp; &lt;Pop&gt;"},
      {"shown path outside windows-1252", nullptr, "\\\xCE\xA9 \xC3\xBC", "C:\\x", "\\&#937; \xFC"},
      {"autorun, the chosen directory", "C:\\CD", "\\CD", "C:\\CD", "\\"},
      {"autorun, below it", "C:\\CD", "\\CD\\Music", "C:\\CD\\Music", "\\Music"},
      {"autorun, below a root", "C:\\", "\\Music", "C:\\Music", "\\Music"},
      {"autorun, the root", "C:\\", "\\", "C:\\", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a case with no chosen directory would inherit the root of the case before it.
    in_.autorun_root.reset();
    if (c.chosen) Autorun(c.chosen);
    const std::string got =
        Written([&](Page& page) { WritePageHead(page, P(c.shown_path), P(c.dir)); });
    const std::string want = expected::Head(P(c.heading), in_.pictures.background);
    EXPECT_EQ(want, got) << ShowDifference(want, got);
  }
}

TEST_P(PageWriterTest, HeadEscapesTheBackground) {
  // An ampersand and double quotes would break the attribute that holds the address, so they have
  // to arrive as entities.
  in_.pictures.background = P("C:\\Programme & \"Co\"\\background.gif");
  const std::string got = Written([&](Page& page) { WritePageHead(page, P("\\x"), P("C:\\x")); });
  const std::string want =
      expected::Head(P("\\x"), P("C:\\Programme &amp; &quot;Co&quot;\\background.gif"));
  EXPECT_EQ(want, got) << ShowDifference(want, got);
}

// A blank or empty first entry ends the matter: no link is written, not even for the valid "C:\A"
// after it. In autorun mode both the link and its text lose the root, so "C:\CD\Music" gives
// "\Music\Index.html" and "\Music".
TEST_P(PageWriterTest, SubdirectoryLinks) {
  struct Case {
    const char* name;
    const char* chosen;  // autorun mode when set
    std::vector<std::string> paths;
    std::vector<expected::DirLink> links;  // page bytes
  } cases[] = {
      {"none", nullptr, {}, {}},
      {"first entry blank", nullptr, {"   ", "C:\\A"}, {}},
      {"first entry empty", nullptr, {"", "C:\\A"}, {}},
      {"full paths outside autorun mode",
       nullptr,
       {"C:\\A", "C:\\B"},
       {{"C:\\A\\Index.html", "C:\\A"}, {"C:\\B\\Index.html", "C:\\B"}}},
      {"below a root", nullptr, {"C:\\Music"}, {{"C:\\Music\\Index.html", "C:\\Music"}}},
      {"ampersand in link and text",
       nullptr,
       {"C:\\Rock & Pop"},
       {{"C:\\Rock &amp; Pop\\Index.html", "C:\\Rock &amp; Pop"}}},
      {"markup and letters outside windows-1252",
       nullptr,
       {"C:\\<\"\xCE\xA9\">"},
       {{"C:\\&lt;&quot;&#937;&quot;&gt;\\Index.html", "C:\\&lt;&quot;&#937;&quot;&gt;"}}},
      // Relative to the chosen directory, the root of the disc, so that the link works there.
      {"autorun mode",
       "C:\\CD",
       {"C:\\CD\\Music", "C:\\CD\\Pop"},
       {{"\\Music\\Index.html", "\\Music"}, {"\\Pop\\Index.html", "\\Pop"}}},
      {"autorun mode below a root",
       "C:\\",
       {"C:\\Music"},
       {{"\\Music\\Index.html", "\\Music"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_.autorun_root.reset();
    if (c.chosen) Autorun(c.chosen);
    std::vector<std::string> paths;
    for (const std::string& e : c.paths) paths.push_back(P(e));
    std::vector<expected::DirLink> links;
    for (const expected::DirLink& l : c.links) links.push_back({P(l.link), P(l.shown)});
    // The same directory, "C:\x", is passed in every case although it is not the parent of the
    // entries; the expected links depend on the entries' own paths.
    const std::string got =
        Written([&](Page& page) { WriteSubfolderLinks(page, Subfolders(paths), P("C:\\x")); },
                "HEAD\r\n");
    const std::string want = expected::Subdirs(links, in_.pictures.folder);
    EXPECT_EQ(want, got) << ShowDifference(want, got);
  }
}

TEST_P(PageWriterTest, FooterAndTable) {
  EXPECT_EQ(expected::Footer(), Written([&](Page& page) { WritePageFoot(page); }));
  EXPECT_EQ(expected::TableOpen(), Written([&](Page& page) { OpenFileTable(page); }, "x\r\n"));
  EXPECT_EQ(expected::TableClose(), Written([&](Page& page) { CloseFileTable(page); }, "x\r\n"));
}

TEST_P(PageWriterTest, Mp3RowForEveryTag) {
  // Some literals of the cases are split, as in "\xDF" "e": a hex escape takes in every hex digit
  // that follows, so an "e" directly after it would become part of the number.
  struct Case {
    const char* name;
    expected::Tag tag;      // as passed
    expected::Tag shown;    // page bytes
    // The line ends depend on which fields are filled. An album with a year, "Al (1999)", ends its
    // line, an album alone runs straight on into the closing FONT, and a year alone is preceded by
    // an empty line end. A field of blanks counts as empty here.
    std::string lines;      // the tag's physical lines, between the picture and the Courier end
  } cases[] = {
      {"all four", {"T", "A", "Al", "1999"}, {"T", "A", "Al", "1999"},
       "Artist : A<br>\r\n&nbsp;&nbsp;&nbsp;Titel&nbsp; : T<br>\r\n"
       "&nbsp;&nbsp;&nbsp;Album&nbsp; : Al (1999)\r\n   </FONT>\r\n"},
      {"none", {}, {}, "   </FONT>\r\n"},
      {"album without year", {"", "", "Al", ""}, {"", "", "Al", ""},
       "&nbsp;&nbsp;&nbsp;Album&nbsp; : Al   </FONT>\r\n"},
      {"year without album", {"", "", "", "1999"}, {"", "", "", "1999"},
       "\r\n&nbsp;&nbsp;&nbsp;Jahr&nbsp;&nbsp; : 1999\r\n   </FONT>\r\n"},
      {"blank album counts as empty", {"", "", "   ", "99"}, {"", "", "   ", "99"},
       "\r\n&nbsp;&nbsp;&nbsp;Jahr&nbsp;&nbsp; : 99\r\n   </FONT>\r\n"},
      {"blank year counts as empty", {"", "", "Al", "  "}, {"", "", "Al", "  "},
       "&nbsp;&nbsp;&nbsp;Album&nbsp; : Al   </FONT>\r\n"},
      {"title alone", {"T", "", "", ""}, {"T", "", "", ""},
       "&nbsp;&nbsp;&nbsp;Titel&nbsp; : T<br>\r\n   </FONT>\r\n"},
      {"artist alone", {"", "A", "", ""}, {"", "A", "", ""}, "Artist : A<br>\r\n   </FONT>\r\n"},
      {"blanks inside a field are kept", {" T  x ", "", "", ""}, {" T  x ", "", "", ""},
       "&nbsp;&nbsp;&nbsp;Titel&nbsp; :  T  x <br>\r\n   </FONT>\r\n"},
      {"markup in the fields",
       {"<b>", "A & B", "\"x\"", ">"},
       {"&lt;b&gt;", "A &amp; B", "&quot;x&quot;", "&gt;"},
       "Artist : A &amp; B<br>\r\n&nbsp;&nbsp;&nbsp;Titel&nbsp; : &lt;b&gt;<br>\r\n"
       "&nbsp;&nbsp;&nbsp;Album&nbsp; : &quot;x&quot; (&gt;)\r\n   </FONT>\r\n"},
      {"letters of windows-1252 and beyond",
       {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "\xCE\xA9", "\xE6\x97\xA5", ""},
       {"Gr\xFC\xDF" "e \x80", "&#937;", "&#26085;", ""},
       "Artist : &#937;<br>\r\n&nbsp;&nbsp;&nbsp;Titel&nbsp; : Gr\xFC\xDF" "e \x80<br>\r\n"
       "&nbsp;&nbsp;&nbsp;Album&nbsp; : &#26085;   </FONT>\r\n"},
  };
  // The 1234 bytes give the size "1.234" and the time gives kDate in each row below.
  host_.AddFile(P("C:\\Musik\\a.mp3"), std::string(1234, 'x'), kTime);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = Written([&](Page& page) {
      WriteSoundRow(page, P("C:\\Musik"), P("C:\\Musik"), Row("a.mp3", c.tag));
    });
    // The whole row is compared first; the search further down then pins the lines of the tag
    // literally.
    const std::string want = expected::Mp3Row(P("C:\\Musik\\a.mp3"), "a.mp3", in_.pictures.mp3,
                                              c.shown, kDate, "1.234");
    EXPECT_EQ(want, got) << ShowDifference(want, got);
    // The id stands without quotes because this folder holds no character that calls for them; the
    // next test covers the ones that do.
    const std::string icon_line = "     <IMG id=" + in_.pictures.mp3 + " HEIGHT=15 WIDTH=15 SRC=\"" +
                                  in_.pictures.mp3 +
                                  "\"  VSPACE=0 HSPACE=0 ALIGN=TOP BORDER=0  ALT=\"" +
                                  in_.pictures.mp3 + "\" >\r\n";
    // Picture line and tag lines are searched as one string, so nothing may stand between them.
    EXPECT_NE(std::string::npos, got.find(icon_line + c.lines)) << got;
  }
}

// An unquoted attribute value ends at a blank or tab, and an apostrophe, equals sign or backtick
// is not allowed in it, so these bring quotes. A double quote in the path does not, since it is
// already written as an entity.
TEST_P(PageWriterTest, SoundPictureIdQuotedWhereAnUnquotedValueWouldEnd) {
  const struct {
    const char* name;
    const char* folder;  // of the pictures
    const char* id;      // as written, for MP3.gif, without the quotes
    bool quoted;
  } cases[] = {
      {"plain path", "C:\\Programme\\Tamblo\\", "C:\\Programme\\Tamblo\\MP3.gif", false},
      {"on a disc", "\\Autorun\\", "\\Autorun\\MP3.gif", false},
      {"an ampersand", "C:\\A&B\\", "C:\\A&amp;B\\MP3.gif", false},
      {"a double quote, escaped", "C:\\\"x\"\\", "C:\\&quot;x&quot;\\MP3.gif", false},
      {"a letter beyond windows-1252", "C:\\\xCE\xA9\\", "C:\\&#937;\\MP3.gif", false},
      {"a blank", "C:\\Program Files\\Tamblo\\", "C:\\Program Files\\Tamblo\\MP3.gif", true},
      {"a tab", "C:\\a\tb\\", "C:\\a\tb\\MP3.gif", true},
      {"an apostrophe", "C:\\it's\\", "C:\\it's\\MP3.gif", true},
      {"an equals sign", "C:\\a=b\\", "C:\\a=b\\MP3.gif", true},
      {"a backtick", "C:\\a`b\\", "C:\\a`b\\MP3.gif", true},
  };
  host_.AddFile(P("C:\\Musik\\a.mp3"), "x", kTime);
  host_.AddFile(P("C:\\Musik\\b.m3u"), "x", kTime);
  host_.AddFile(P("C:\\Musik\\c.wav"), "x", kTime);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = P(c.folder);
    in_.pictures.mp3 = folder + "MP3.gif";
    in_.pictures.playlist = folder + "M3U.gif";
    in_.pictures.music = folder + "Music.gif";
    const std::string got = Written([&](Page& page) {
      // All three rows go onto one page, so an icon line kept from one row and wrongly used for
      // the next would leave a picture missing from the result.
      for (const char* f : {"a.mp3", "b.m3u", "c.wav"}) {
        WriteSoundRow(page, P("C:\\Musik"), P("C:\\Musik"), Row(f));
      }
    });
    // The same rule for the three pictures; SRC and ALT are quoted always.
    const std::string id = c.quoted ? "\"" + P(c.id) + "\"" : P(c.id);
    for (const char* picture : {"MP3.gif", "M3U.gif", "Music.gif"}) {
      // The expected id is derived by swapping the 7 characters of the file name, so each id in
      // the cases must contain "MP3.gif". The quotes around it, if any, stay in place.
      std::string want = id;
      want.replace(want.find("MP3.gif"), 7, picture);
      // The search runs on past the id to the next attributes, so a missing or surplus closing
      // quote is caught as well.
      EXPECT_NE(std::string::npos, got.find("     <IMG id=" + want + " HEIGHT=15 WIDTH=15 SRC=\""))
          << picture << "\n" << got;
    }
  }
}

TEST_P(PageWriterTest, RowOfEachKindWithItsLink) {
  // The tag values passed with a playlist or a sound file are never shown.
  const expected::Tag ignored{"T", "A", "Al", "1999"};
  // Each case is run with each kind of file. The facts are read through `dir` while the link is
  // made from `link_dir`: with the root "C:\CD" and the link folder "\CD\Music", the link to
  // "a.wav" is "\Music\a.wav".
  struct Case {
    const char* name;
    const char* chosen;  // autorun mode when set
    const char* dir;
    const char* link_dir;
    const char* file;
    const char* link;  // page bytes
  } cases[] = {
      {"outside autorun mode, through the link folder", nullptr, "C:\\Music", "C:\\Music", "", "C:\\Music\\"},
      {"drive-less link folder", nullptr, "C:\\Music", "\\Music", "", "\\Music\\"},
      {"autorun, the chosen directory", "C:\\CD", "C:\\CD", "\\CD", "", "\\"},
      {"autorun, below it", "C:\\CD", "C:\\CD\\Music", "\\CD\\Music", "", "\\Music\\"},
      {"autorun, below a root", "C:\\", "C:\\Music", "\\Music", "", "\\Music\\"},
      // The facts are read through the path with two separators, which reaches the same file.
      {"autorun, the chosen directory with a final separator", "C:\\CD", "C:\\CD\\", "\\CD\\",
       "", "\\"},
  };
  struct Kind {
    const char* name;  // of the file
    // A plain function pointer, which a lambda converts to only when it captures nothing; the
    // pictures are therefore passed in as an argument.
    std::string (*want)(const std::string& link, const std::string& name,
                        const Pictures& s);
  } kinds[] = {
      {"readme.txt",
       [](const std::string& link, const std::string& name, const Pictures&) {
         return expected::PlainRow(link, name, kDate, "1.000");
       }},
      {"Mix.M3U",
       [](const std::string& link, const std::string& name, const Pictures& s) {
         return expected::PlaylistRow(link, name, s.playlist, kDate, "1.000");
       }},
      {"a.wav",
       [](const std::string& link, const std::string& name, const Pictures& s) {
         return expected::SoundRow(link, name, s.music, "WAV", kDate, "1.000");
       }},
      {"b.Mid",
       [](const std::string& link, const std::string& name, const Pictures& s) {
         return expected::SoundRow(link, name, s.music, "MID", kDate, "1.000");
       }},
  };
  for (const Case& c : cases) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(c.name) + ": " + k.name);
      in_.autorun_root.reset();
      if (c.chosen) Autorun(c.chosen);
      host_.AddFile(P(c.dir) + P("\\") + k.name, std::string(1000, 'x'), kTime);
      const std::string got = Written([&](Page& page) {
        // The test chooses the writer itself, as the row writers are called directly here and not
        // through the file section.
        if (std::string(k.name) == "readme.txt") {
          WriteFileRow(page, P(c.dir), P(c.link_dir), Row(k.name));
        } else {
          WriteSoundRow(page, P(c.dir), P(c.link_dir), Row(k.name, ignored));
        }
      });
      const std::string want = k.want(P(c.link) + k.name, k.name, in_.pictures);
      EXPECT_EQ(want, got) << ShowDifference(want, got);
    }
  }
}

TEST_P(PageWriterTest, ARowOfAMissingFileWritesNothing) {
  // The folder exists and only the file is absent, so the error expected is the one for a missing
  // file.
  host_.AddDir(P("C:\\Musik"));
  for (const char* name : {"weg.txt", "weg.wav"}) {
    SCOPED_TRACE(name);
    const std::string got = Written(
        [&](Page& page) {
          // Caught inside the callable so that the page is still finished and can be read. Any
          // part of a row gathered before the error would then be in the file, and the result
          // would not be empty.
          try {
            if (std::string(name) == "weg.txt") {
              WriteFileRow(page, P("C:\\Musik"), P("C:\\Musik"), Row(name));
            } else {
              WriteSoundRow(page, P("C:\\Musik"), P("C:\\Musik"), Row(name));
            }
            ADD_FAILURE() << "no error";
          } catch (const RuntimeError& e) {
            EXPECT_EQ(kErrFileNotFound, e.number());
          }
        },
        "table\r\n");
    EXPECT_EQ("", got);
  }
}

TEST_P(PageWriterTest, FileSectionOfAGatheredDirectory) {
  // The rows in their order, those of other files left out where the page shows sound files
  // only; an error met while gathering is raised at its row, after the rows before it.
  const std::string d = P("C:\\Musik");
  for (const char* name : {"a.mp3", "b.txt", "c.wav"}) {
    host_.AddFile(d + P("\\") + name, std::string(1000, 'x'), kTime);
  }
  Directory dir;
  dir.path = d;
  dir.rows = {Row("a.mp3", {"T", "A", "Al", "1999"}), Row("b.txt"), Row("c.wav")};
  // The names include "b.txt" whatever the page shows, so they are not a list of the rows written.
  EXPECT_EQ((std::vector<std::string>{"a.mp3", "b.txt", "c.wav"}), TableNames(dir));
  for (const bool sound_only : {false, true}) {
    SCOPED_TRACE(sound_only);
    in_.sound_only = sound_only;
    size_t rows = 0;
    const std::string got = Written([&](Page& page) { rows = WriteFileSection(page, dir, d); });
    // Built with the row writers themselves, so this checks which parts are written and in what
    // order; their bytes are checked by the tests above.
    const std::string want = Written([&](Page& page) {
      WriteFileBanner(page);
      OpenFileTable(page);
      WriteSoundRow(page, d, d, dir.rows[0]);
      if (!sound_only) WriteFileRow(page, d, d, dir.rows[1]);
      WriteSoundRow(page, d, d, dir.rows[2]);
      CloseFileTable(page);
    });
    EXPECT_EQ(want, got) << ShowDifference(want, got);
    // The count is of rows written, not of rows in the directory: leaving out "b.txt" turns 3 into
    // 2.
    EXPECT_EQ(sound_only ? 2u : 3u, rows);
  }
  // The loop above ends with sound files only, which would drop "b.txt" from the pages below.
  in_.sound_only = false;
  // An error before the first row, one between rows, and one after the last, where the position
  // equals the number of rows.
  for (const size_t at : {size_t{0}, size_t{2}, size_t{3}}) {
    SCOPED_TRACE(at);
    // A copy, so the directory itself stays free of errors and its rows can be used for the
    // expected page.
    Directory failing = dir;
    failing.error = GatherError{at, kErrDeviceIo, d, std::make_exception_ptr(RuntimeError(kErrDeviceIo))};
    const std::string got = Written([&](Page& page) {
      try {
        WriteFileSection(page, failing, d);
        ADD_FAILURE() << "no error";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(kErrDeviceIo, e.number());
      }
    });
    // The table is opened even when the error stands at row 0, and it is not closed, because the
    // error leaves the section first. At 2, the rows of "a.mp3" and "b.txt" are there and "c.wav"
    // is not.
    const std::string want = Written([&](Page& page) {
      WriteFileBanner(page);
      OpenFileTable(page);
      if (at > 0) WriteSoundRow(page, d, d, dir.rows[0]);
      if (at > 1) WriteFileRow(page, d, d, dir.rows[1]);
      if (at > 2) WriteSoundRow(page, d, d, dir.rows[2]);
    });
    EXPECT_EQ(want, got) << ShowDifference(want, got);
  }
}

// Runs every test above once in each style. The names given by the last argument become part of
// the test names, so they must differ and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Styles, PageWriterTest,
                         ::testing::Values(PathStyle::Windows(), PathStyle::Posix()),
                         [](const ::testing::TestParamInfo<PathStyle>& i) {
                           return StyleName(i.param);
                         });

}  // namespace
}  // namespace tamblo
