// The search index byte for byte on small trees, in both path styles, and the files of the
// search as a run leaves them.
#include "page/search_index.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/temporary.h"
#include "platform/text.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

// A row without facts still yields a FACTS record: a lone U+001F between an empty size and an
// empty time. That is the "\x1f" many expectations below contain.
FileRow Row(const std::string& name, std::optional<FileFacts> facts = std::nullopt,
            SoundInfo sound = {}) {
  FileRow r;
  r.name = name;
  r.facts = facts;
  r.sound = std::move(sound);
  return r;
}

Directory Dir(const std::string& path, std::vector<FileRow> rows = {}) {
  Directory d;
  d.path = path;
  d.rows = std::move(rows);
  return d;
}

// A fixed conversion in place of the host's local time, so the expected minutes do not depend on
// the time zone of the machine running the test.
LocalTime Utc(int64_t t) { return CivilTime(t); }

class SearchIndexTest : public ::testing::TestWithParam<PathStyle> {
 protected:
  // Tests spell paths the Windows way; this turns them into the style under test, so one
  // expectation serves both.
  std::string P(const std::string& windows) const { return InStyle(GetParam(), windows); }
  // Runs the whole life of an index: construct, add in the given order, finish. No bytes are taken
  // in between, so the result holds everything from the opening "var" to the closing "]};".
  std::string Bytes(const std::vector<Directory>& dirs, const std::string& root = "C:\\Musik") {
    SearchIndex index(GetParam(), P(root), Utc);
    for (const Directory& d : dirs) index.Add(d);
    index.Finish();
    return index.bytes();
  }
};

INSTANTIATE_TEST_SUITE_P(Styles, SearchIndexTest,
                         ::testing::Values(PathStyle::Windows(), PathStyle::Posix()),
                         [](const auto& info) { return StyleName(info.param); });

TEST_P(SearchIndexTest, FoldersOnceFilesInTheirOrderWithFactsAndTags) {
  SoundInfo song;
  song.artist = "Bj\xC3\xB6rk";
  song.title = "Caf\xC3\xA9 del Mar";
  song.year = "1999";
  // The last millisecond count that still rounds to 61 seconds: (61499 + 500) / 1000 = 61, which
  // is 1 * 36 + 25, written "1p".
  song.duration_ms = 61499;
  // Only the last of the three tag fields is set. Fields are told apart by position, so the empty
  // artist and title must keep their separators: three U+001F stand between name and album.
  SoundInfo album_only;
  album_only.album = "Erste T\xC3\xB6ne";
  const std::string bytes = Bytes({
      // 14.11.2023 22:13 UTC is 28,335,973 minutes from 1970: "gva51" in base 36.
      Dir(P("C:\\Musik"), {Row("a.mp3", FileFacts{1296, 1700000000}, song),
                           Row("b.txt", FileFacts{0, 1700000000})}),
      Dir(P("C:\\Musik\\Anna & Ben")),
      Dir(P("C:\\Musik\\Anna & Ben\\Erste T\xC3\xB6ne"),
          {Row("x.mp3", std::nullopt, album_only)}),
      Dir(P("C:\\Musik\\Zweiter")),
  });
  // Literals are split after an escape such as "\x1f" where a hex digit follows, since the
  // compiler would otherwise read "\x1fB" as one longer escape. Size 1296 is 36 * 36, hence "100",
  // and size 0 still gives the digit "0". The third folder names position 1 as its parent and so
  // writes just its own part; "Zweiter" goes back to position 0.
  EXPECT_EQ(bytes,
            "var tambloIndex={v:1,root:\"Musik\",folders:[\n"
            "[-1,\"\",\"a.mp3\x1f" "Bj\xC3\xB6rk\x1f" "Caf\xC3\xA9 del Mar\x1e" "b.txt\","
            "\"100\x1fgva51\x1f" "1999\x1f" "1p\x1e" "0\x1fgva51\"],\n"
            "[0,\"Anna & Ben\",\"\",\"\"],\n"
            "[1,\"Erste T\xC3\xB6ne\",\"x.mp3\x1f\x1f\x1f" "Erste T\xC3\xB6ne\",\"\x1f\"],\n"
            "[0,\"Zweiter\",\"\",\"\"],\n"
            "]};\n");
}

// Names and tags are outside input: whatever they hold stays inside its string and its field,
// and comes back to the byte.
TEST_P(SearchIndexTest, HostileNamesStayInsideTheirField) {
  struct Case {
    const char* name;
    std::string file_name, written;
    std::string folder_on_windows = "";  // where "\\" parts the folder's path there
  };
  // Worked examples of the marking: a line feed, 0x0A, becomes U+0001 and U+E00A (EE 80 8A); the
  // byte 0xFF becomes U+0001 and U+E1FF (EE 87 BF). A raw U+0001 is marked as well, so a mark in
  // the index is never ambiguous. ED A0 80 encodes a surrogate, which is not valid UTF-8, so its
  // three bytes are marked one by one. Strings holding a NUL need their explicit length, or they
  // would end there.
  const Case cases[] = {
      {"quotes and backslash", "say \"hi\" \\ back.mp3", "say \\\"hi\\\" \\\\ back.mp3",
       "say \\\"hi\\\" / back.mp3"},
      {"markup", "</script><b onclick=x>&amp;", "</script><b onclick=x>&amp;"},
      {"line end", "a\nb\rc", "a\x01\xEE\x80\x8A" "b\x01\xEE\x80\x8D" "c"},
      {"the separators", std::string("x\x1ey\x1fz\x01", 6),
       "x\x01\xEE\x80\x9Ey\x01\xEE\x80\x9Fz\x01\xEE\x80\x81"},
      {"a NUL", std::string("n\0ul", 4), "n\x01\xEE\x80\x80ul"},
      {"bytes that are not UTF-8", "\xFF\xC3(\xED\xA0\x80",
       "\x01\xEE\x87\xBF\x01\xEE\x87\x83(\x01\xEE\x87\xAD\x01\xEE\x86\xA0\x01\xEE\x86\x80"},
      {"line separators", "\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {"many scripts", "\xE6\x9D\xB1\xE4\xBA\xAC \xD0\x9F\xD1\x80 \xF0\x9F\x8E\xB5",
       "\xE6\x9D\xB1\xE4\xBA\xAC \xD0\x9F\xD1\x80 \xF0\x9F\x8E\xB5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundInfo tags;
    tags.artist = c.file_name;
    tags.year = c.file_name;
    // The same text serves as file name, artist, year and folder name, so each of these ways into
    // the index is checked. The folder name is joined on after P, which keeps P from changing a
    // backslash inside it.
    const std::string bytes = Bytes({Dir(P("C:\\Musik"), {Row(c.file_name, std::nullopt, tags)}),
                                     Dir(P("C:\\Musik\\") + c.file_name)});
    // With no facts but a year, the record is an empty size, an empty time and the year, so two
    // separators come before it.
    EXPECT_EQ(bytes, "var tambloIndex={v:1,root:\"Musik\",folders:[\n"
                     "[-1,\"\",\"" + c.written + "\x1f" + c.written + "\",\"\x1f\x1f" +
                         c.written + "\"],\n"
                     "[0,\"" +
                         (GetParam().has_drive && !c.folder_on_windows.empty() ? c.folder_on_windows
                                                                               : c.written) +
                         "\",\"\",\"\"],\n]};\n");
  }
}

// A folder whose parent has no page in the index (its page failed) names its path from the
// nearest one above that has; folders outside the chosen one, and one met twice, are not
// indexed.
TEST_P(SearchIndexTest, AFolderWithoutItsParentNamesItsPathFromTheNearestOne) {
  // The first folder comes before any other, so it gets parent -1 and its full path. The root then
  // takes position 1 and "a" position 2. For "a/x/y" the search tries "a/x", finds nothing, then
  // finds "a" and writes the remaining "x/y". "Musikalisch" shares its first letters with the
  // root, but the comparison includes the separator after "Musik" and so rejects it.
  const std::string bytes = Bytes({
      Dir(P("C:\\Musik\\a\\b\\c"), {Row("1")}),
      Dir(P("C:\\Musik")),
      Dir(P("C:\\Musik\\a")),
      Dir(P("C:\\Musik\\a\\x\\y"), {Row("2")}),
      Dir(P("C:\\Musik\\a\\x\\y")),
      Dir(P("C:\\Musikalisch\\z")),
      Dir(P("C:\\Andere\\z")),
  });
  EXPECT_EQ(bytes,
            "var tambloIndex={v:1,root:\"Musik\",folders:[\n"
            "[-1,\"a/b/c\",\"1\",\"\x1f\"],\n"
            "[-1,\"\",\"\",\"\"],\n"
            "[1,\"a\",\"\",\"\"],\n"
            "[2,\"x/y\",\"2\",\"\x1f\"],\n"
            "]};\n");
}

TEST_P(SearchIndexTest, TheRootOfAVolumeIsNamedByItsDrive) {
  // These roots already end in their separator, so the child below is joined without another one.
  // Stripping separators leaves "C:" on Windows but nothing of "/", in which case LastPathPart
  // falls back to the whole path.
  const std::string root = GetParam().has_drive ? "C:\\" : "/";
  SearchIndex index(GetParam(), root, Utc);
  index.Add(Dir(root));
  index.Add(Dir(root + "Musik"));
  index.Finish();
  EXPECT_EQ(index.bytes(), std::string("var tambloIndex={v:1,root:\"") +
                               (GetParam().has_drive ? "C:" : "/") +
                               "\",folders:[\n[-1,\"\",\"\",\"\"],\n[0,\"Musik\",\"\",\"\"],\n]};\n");
}

TEST(SearchPageTest, LabelsInTheRunsLanguageAndTheRootsNameEscaped) {
  const std::string de = SearchPage("<b>\"Tom\" & 'Jerry'\xFF", PageLanguage::kGerman);
  const std::string en = SearchPage("Musik", PageLanguage::kEnglish);
  // rfind with position 0 matches at the very start or not at all, which makes it a test for a
  // prefix.
  EXPECT_EQ(de.rfind("<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">", 0), 0u);
  EXPECT_NE(de.find("<title>Suche \xE2\x80\x93 &lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;"
                    "\xEF\xBF\xBD</title>"),
            std::string::npos);
  EXPECT_EQ(de.find("<b>"), std::string::npos);
  EXPECT_NE(de.find("Keine Datei gefunden."), std::string::npos);
  EXPECT_EQ(en.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
  EXPECT_NE(en.find("No file found."), std::string::npos);
  // Without a script: a note and the way to the root page.
  EXPECT_NE(en.find("<noscript><p class=\"note\">The search needs JavaScript. Without it, go to "
                    "the overview: <a href=\"../Index.html\">Musik</a></p></noscript>"),
            std::string::npos);
  // The order of the two tags matters: the index has to set tambloIndex before the script that
  // uses it runs.
  EXPECT_NE(en.find("<script src=\"search-index.js\"></script>\n<script src=\"search.js\">"),
            std::string::npos);
  EXPECT_NE(SearchScript().find("tambloIndex"), std::string_view::npos);
}

class SearchFilesTest : public ::testing::Test {
 protected:
  // SearchFiles expects the asset folder to exist already, so it is made here, along with an index
  // whose content no run would produce.
  SearchFilesTest() : host_(PathStyle::Posix()) {
    host_.AddDir("/Musik/_tamblo");
    host_.AddFile("/Musik/_tamblo/search-index.js", "older");
  }
  FakeHost host_;
};

TEST_F(SearchFilesTest, FinishPutsTheIndexThePageAndTheScriptInPlace) {
  {
    // The inner scope destroys the object before the folder is counted, so a temporary left behind
    // would show up as a fourth name.
    SearchFiles files(host_, "/Musik", PageLanguage::kEnglish);
    files.Add(Dir("/Musik", {Row("a.mp3")}));
    // Until the end the index is written beside its name, which keeps the older one.
    EXPECT_EQ(host_.Read("/Musik/_tamblo/search-index.js"), "older");
    files.Finish();
  }
  EXPECT_EQ(host_.Read("/Musik/_tamblo/search-index.js"),
            "var tambloIndex={v:1,root:\"Musik\",folders:[\n[-1,\"\",\"a.mp3\",\"\x1f\"],\n]};\n");
  EXPECT_EQ(host_.Read("/Musik/_tamblo/search.html"), SearchPage("Musik", PageLanguage::kEnglish));
  EXPECT_EQ(host_.Read("/Musik/_tamblo/search.js"), std::string(SearchScript()));
  EXPECT_EQ(host_.Names("/Musik/_tamblo").size(), 3u);
}

TEST_F(SearchFilesTest, ARunThatEndsWithAnErrorLeavesTheOlderIndex) {
  {
    // Finish is not called here, so destruction has to drop the half-made index along with its
    // temporary.
    SearchFiles files(host_, "/Musik", PageLanguage::kGerman);
    files.Add(Dir("/Musik", {Row("a.mp3")}));
  }
  EXPECT_EQ(host_.Read("/Musik/_tamblo/search-index.js"), "older");
  EXPECT_EQ(host_.Names("/Musik/_tamblo"), std::vector<std::string>{"search-index.js"});

  // A failure while putting the files in place is named and leaves the older index.
  host_.fail = [](const std::string& op, const std::string& path) {
    // Finish puts the script first, then the page, and closes the index last. Failing at the page
    // therefore stops the run before the new index can take its name.
    if (op == "create" && path == "/Musik/_tamblo/search.html") throw RuntimeError(kErrPermissionDenied);
  };
  SearchFiles files(host_, "/Musik", PageLanguage::kGerman);
  files.Add(Dir("/Musik", {Row("a.mp3")}));
  try {
    files.Finish();
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), kErrPermissionDenied);
    EXPECT_EQ(e.path(), "/Musik/_tamblo/search.html");
  }
  EXPECT_EQ(host_.Read("/Musik/_tamblo/search-index.js"), "older");
}

// The walk does not enter the asset folder: the temporaries that a killed run left there go
// when the search is written, those of a running program stay.
TEST_F(SearchFilesTest, StaleTemporariesOfTheAssetFolderAreRemoved) {
  // The name and the process number decide the outcome: a leftover goes if it belongs to a file
  // written here and its process is not a running one.
  const std::string stale = TemporaryName("search-index.js", 4711, 3);
  const std::string of_style = TemporaryName("style.css", 4711, 4);
  const std::string running = TemporaryName("search-index.js", FakeHost::kProcess, 900);
  const std::string users = TemporaryName("notes.txt", 4711, 5);  // not a file of ours
  for (const std::string& n : {stale, of_style, running, users}) {
    host_.AddFile("/Musik/_tamblo/" + n, "part", 0, kAttrHidden);
  }
  // Construction alone does the clearing, so the files above must exist before this line, and
  // neither Add nor Finish is needed.
  SearchFiles files(host_, "/Musik", PageLanguage::kEnglish);
  EXPECT_FALSE(host_.Exists("/Musik/_tamblo/" + stale));
  EXPECT_FALSE(host_.Exists("/Musik/_tamblo/" + of_style));
  EXPECT_TRUE(host_.Exists("/Musik/_tamblo/" + running));
  EXPECT_TRUE(host_.Exists("/Musik/_tamblo/" + users));
}

// As a page, an index that would get the bytes it holds is left as it is; one that differs
// somewhere, even past the first pieces of a large index, or that is shorter, is written whole.
TEST_F(SearchFilesTest, AnIndexThatWouldNotChangeIsLeftAsItIs) {
  // The second case depends on this: if OpenToCompare gave no file, the constructor would start a
  // new index at once and Finish would create the page and script again.
  host_.compares = true;
  auto dirs = [](const std::string& changed_name, size_t count) {
    std::vector<Directory> out;
    for (size_t i = 0; i < count; ++i) {
      std::vector<FileRow> rows;
      for (int k = 0; k < 60; ++k) rows.push_back(Row("file " + std::to_string(k) + ".txt", FileFacts{uint64_t(k), 1700000000}));
      // Only the last row of folder 1500 differs. At roughly 1.2 KB a folder that lies well over a
      // megabyte in, after several flushed pieces of 256 KiB have matched, so the new file must
      // begin with bytes copied from the older one.
      if (i == 1500) rows.back().name = changed_name;
      out.push_back(Dir("/Musik/folder " + std::to_string(i), std::move(rows)));
    }
    return out;
  };
  // Built in one go in memory, without pieces or comparison, but with the host's own time
  // conversion, because SearchFiles uses that too.
  auto expected = [&](const std::vector<Directory>& all) {
    SearchIndex index(PathStyle::Posix(), "/Musik", [this](int64_t t) { return host_.ToLocalTime(t); });
    for (const Directory& d : all) index.Add(d);
    index.Finish();
    return index.bytes();
  };
  auto run = [&](const std::vector<Directory>& all) {
    // Cleared before construction, as the constructor may itself create the index; the log then
    // tells of this run alone.
    host_.log.clear();
    SearchFiles files(host_, "/Musik", PageLanguage::kEnglish);
    for (const Directory& d : all) files.Add(d);
    files.Finish();
  };
  auto created = [&](const std::string& name) {
    for (const std::string& op : host_.log) {
      if (op == "create /Musik/_tamblo/" + name) return true;
    }
    return false;
  };
  // The order counts, since each case runs over the files the one before left. In the last, the
  // closing "]" meets the "[" of the older index's folder 1999, so the comparison fails at the
  // end.
  const struct {
    const char* name;
    std::vector<Directory> dirs;
  } cases[] = {
      {"first", dirs("same.txt", 2000)},
      {"the same again", dirs("same.txt", 2000)},
      {"one name changed, past the first pieces", dirs("changed.txt", 2000)},
      {"shorter", dirs("changed.txt", 1999)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.dirs);
    const std::string want = expected(c.dirs);
    ASSERT_GT(want.size(), size_t{2} << 20);  // many pieces; the change lies past the first
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
    EXPECT_TRUE(host_.Read("/Musik/_tamblo/search-index.js") == want);
    const bool again = std::string(c.name) == "the same again";
    EXPECT_EQ(created(kSearchIndexName), !again);
    // The page and script depend on the root's name and the language, not on the folders, so after
    // the first case they already hold the right bytes and stay untouched.
    EXPECT_EQ(created(kSearchPageName), std::string(c.name) == "first");
    EXPECT_EQ(created(kSearchScriptName), std::string(c.name) == "first");
  }
}

}  // namespace
}  // namespace tamblo
