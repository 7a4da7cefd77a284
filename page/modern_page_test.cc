// The modern page rendered from small models, compared byte for byte: a whole page, then a table
// of what names, tags and paths become on it; the natural order, human sizes and the telling
// of our own pages.
#include "page/modern_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "page/own_page.h"
#include "platform/error.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

// Every row gets this one time, so an expected page needs a single date: the raw seconds stand in
// `data-v`, the formatted time in the <time> element.
const int64_t kTime = 1700000000;  // 2023-11-14 22:13 UTC

// RenderModernPage takes no host it could ask for a file's facts, so each row brings its size and
// time along. `kind` keeps its default: the pages tested here owe their pictures and <audio>
// elements to the ending of the name.
FileRow Row(const std::string& name, uint64_t size, SoundInfo sound = {}) {
  FileRow r;
  r.name = name;
  r.facts = FileFacts{size, kTime};
  r.sound = std::move(sound);
  return r;
}

// `local_time` stays unset, so the page shows UTC and the expected bytes do not depend on the time
// zone of the machine that runs the tests.
std::string Render(const Directory& dir, const std::string& root, PageLanguage lang,
                   bool search = false, PathStyle style = PathStyle::Posix()) {
  ModernPageInput in;
  in.style = style;
  in.root = root;
  in.lang = lang;
  in.search = search;
  std::string out;
  RenderModernPage(dir, in, out);
  return out;
}

// Two levels below the chosen directory the kinds of address can be told apart: the root's page
// and the assets need "../../", the way up "../", and a file or subfolder of the page no climb at
// all. `search` is on, which adds the link to the search page.
TEST(ModernPageTest, WholePageOfAFolderTwoLevelsDown) {
  Directory dir;
  dir.path = "/srv/Musik/Anna & Ben/Erste T\xC3\xB6ne";
  Subfolder live;
  live.name = "Live";
  live.path = dir.path + "/Live";
  // One file and two folders make the label "1 Datei, 2 Ordner", which takes the singular for the
  // file.
  live.files = 1;
  live.folders = 2;
  dir.subfolders.push_back(live);
  SoundInfo tag;
  tag.artist = "Anna & Ben";
  tag.title = "Morgen";
  tag.album = "Erste T\xC3\xB6ne";
  tag.year = "2003";
  // Shown as 3:07, since 187 full seconds are 3 * 60 + 7; the cell's `data-v` keeps all the
  // milliseconds.
  tag.duration_ms = 187400;
  dir.rows.push_back(Row("01 Morgen.mp3", 4200000, tag));
  // This row plays two parts: its name makes it the cover above the lists, and as a file without
  // sound it shows empty tag cells and a duration of -1 in `data-v`. Its size is the largest still
  // shown in plain bytes.
  dir.rows.push_back(Row("cover.jpg", 999));
  // Letters beyond ASCII are spelled as UTF-8 bytes. A literal is broken off after such a byte
  // where the next letter is a hex digit, as before the "e" of "Größe" or the "b" of
  // "Übergeordneter": the escape would otherwise swallow that letter.
  const std::string want =
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"generator\" content=\"Tamblo\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Erste T\xC3\xB6ne \xE2\x80\x93 Musik</title>\n"
      "<link rel=\"stylesheet\" href=\"../../_tamblo/style.css\">\n"
      "<script src=\"../../_tamblo/page.js\" defer></script>\n</head>\n<body>\n<header>\n"
      "<nav aria-label=\"Pfad\"><ol class=\"crumbs\"><li><a href=\"../../Index.html\">Musik</a>"
      "</li><li><a href=\"../Index.html\">Anna &amp; Ben</a></li><li aria-current=\"page\">"
      "Erste T\xC3\xB6ne</li></ol></nav>\n"
      "<p class=\"tools\"><a href=\"../Index.html\" rel=\"up\">\xE2\x86\x91 \xC3\x9C"
      "bergeordneter Ordner</a><a href=\"../../_tamblo/search.html\">Suche</a></p>\n"
      "<h1>Erste T\xC3\xB6ne</h1>\n</header>\n"
      "<main data-filter=\"Filtern\" data-shown=\"{n} von {m} angezeigt\">\n"
      "<img class=\"cover\" src=\"cover.jpg\" alt=\"Titelbild\" loading=\"lazy\">\n"
      "<h2>Ordner</h2>\n<ul class=\"folders\">\n"
      "<li><a href=\"Live/Index.html\"><img src=\"../../_tamblo/folder.svg\" alt=\"\" "
      "width=\"20\" height=\"16\">Live</a> <small>1 Datei, 2 Ordner</small></li>\n</ul>\n"
      "<h2>Dateien</h2>\n<table id=\"files\">\n<thead><tr><th scope=\"col\">Name</th>"
      "<th scope=\"col\" class=\"n\">Gr\xC3\xB6\xC3\x9F" "e</th><th scope=\"col\" class=\"n\">"
      "Ge\xC3\xA4ndert</th><th scope=\"col\">Interpret</th><th scope=\"col\">Titel</th>"
      "<th scope=\"col\">Album</th><th scope=\"col\">Jahr</th><th scope=\"col\" class=\"n\">"
      "Dauer</th></tr></thead>\n<tbody>\n"
      "<tr><td><a href=\"01%20Morgen.mp3\"><img src=\"../../_tamblo/mp3.svg\" alt=\"\" "
      "width=\"32\" height=\"16\">01 Morgen.mp3</a><audio controls preload=\"none\" "
      "src=\"01%20Morgen.mp3\"></audio></td><td data-v=\"4200000\" title=\"4.200.000 Bytes\">"
      "4,2 MB</td><td data-v=\"1700000000\"><time datetime=\"2023-11-14T22:13\">2023-11-14 "
      "22:13</time></td><td>Anna &amp; Ben</td><td>Morgen</td><td>Erste T\xC3\xB6ne</td>"
      "<td>2003</td><td data-v=\"187400\">3:07</td></tr>\n"
      "<tr><td><a href=\"cover.jpg\">cover.jpg</a></td><td data-v=\"999\" title=\"999 Bytes\">"
      "999 B</td><td data-v=\"1700000000\"><time datetime=\"2023-11-14T22:13\">2023-11-14 "
      "22:13</time></td><td></td><td></td><td></td><td></td><td data-v=\"-1\"></td></tr>\n"
      "</tbody>\n</table>\n</main>\n<footer>Erstellt mit Tamblo</footer>\n</body>\n</html>\n";
  EXPECT_EQ(want, Render(dir, "/srv/Musik", PageLanguage::kGerman, true));
}

// What the page holds for a name, a tag or a place in the tree: each case renders a one-row or
// one-folder model and looks for its pieces, and for what must never be there.
TEST(ModernPageTest, NamesTagsAndPathsBecomeTextAndAddressesOnly) {
  // Each case sets `file` or `folder` and leaves the other null. `artist` is assigned to a
  // std::string for a file's row, so it is "" and not null where there is no tag.
  struct Case {
    const char* name;
    const char* root;
    const char* dir;
    const char* file;      // a row, when set
    const char* folder;    // a subfolder, when set
    const char* artist;    // the row's tag
    PageLanguage lang;
    // Pieces are searched for anywhere in the page, so each carries enough of its surroundings,
    // such as `href="` or a closing tag, to pin down the place meant.
    std::vector<std::string> present;
    // These must not match the page's own markup: "<img src=x" has no quote after the "=", while
    // the picture of an MP3 row begins with `<img src="`.
    std::vector<std::string> absent;
  } cases[] = {
      {"markup in a name is text; in its address percent-encoded", "/m", "/m",
       "<script>a&b\"c'.mp3", nullptr, "", PageLanguage::kEnglish,
       {"href=\"%3Cscript%3Ea%26b%22c'.mp3\"", ">&lt;script&gt;a&amp;b&quot;c'.mp3</a>"},
       {"<script>a"}},
      {"a tag cannot end its cell", "/m", "/m", "x.mp3", nullptr,
       "\"><img src=x onerror=alert(1)>", PageLanguage::kEnglish,
       {"<td>&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</td>"}, {"<img src=x"}},
      {"UTF-8 names percent-encoded byte for byte", "/m", "/m", "Bj\xC3\xB6rk \xF0\x9F\x8E\xB5.flac",
       nullptr, "", PageLanguage::kEnglish,
       {"href=\"Bj%C3%B6rk%20%F0%9F%8E%B5.flac\"", "src=\"Bj%C3%B6rk%20%F0%9F%8E%B5.flac\"",
        "_tamblo/flac.svg", ">Bj\xC3\xB6rk \xF0\x9F\x8E\xB5.flac</a>"},
       {}},
      {"what would make an address a scheme, query or fragment", "/m", "/m", "a:b?c#d%e\\f.txt",
       nullptr, "", PageLanguage::kEnglish, {"href=\"a%3Ab%3Fc%23d%25e%5Cf.txt\""}, {"<audio"}},
      {"bytes that are no UTF-8: the address keeps them, the text shows U+FFFD", "/m", "/m",
       "caf\xE9\x01.wma", nullptr, "", PageLanguage::kEnglish,
       {"href=\"caf%E9%01.wma\"", ">caf\xEF\xBF\xBD\xEF\xBF\xBD.wma</a>", "_tamblo/wma.svg"},
       {"<audio", "caf\xE9"}},
      {"a folder's name in its link and text", "/m", "/m", nullptr, "50% & <mehr>",
       "", PageLanguage::kGerman,
       {"<a href=\"50%25%20%26%20%3Cmehr%3E/Index.html\"", ">50% &amp; &lt;mehr&gt;</a>"}, {}},
      {"the chosen directory's page: no way up, no parent", "/srv/Musik", "/srv/Musik", "a.txt",
       nullptr, "", PageLanguage::kEnglish,
       {"<li aria-current=\"page\">Musik</li></ol>", "href=\"_tamblo/style.css\"",
        "<title>Musik</title>"},
       {"rel=\"up\"", "../", "search.html"}},
      {"a root as the chosen directory", "/", "/Musik", "a.txt", nullptr, "",
       PageLanguage::kEnglish,
       {"<li><a href=\"../Index.html\">/</a></li><li aria-current=\"page\">Musik</li>",
        "<title>Musik \xE2\x80\x93 /</title>"},
       {}},
      {"a hostile folder name in the breadcrumb", "/m", "/m/<i>&x", "a.txt", nullptr, "",
       PageLanguage::kEnglish,
       {"<li aria-current=\"page\">&lt;i&gt;&amp;x</li>", "<h1>&lt;i&gt;&amp;x</h1>"}, {"<i>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Directory dir;
    dir.path = c.dir;
    if (c.file) {
      SoundInfo s;
      s.artist = c.artist;
      dir.rows.push_back(Row(c.file, 10, s));
    }
    if (c.folder) {
      Subfolder f;
      f.name = c.folder;
      // Joined with a plain "/": the cases use POSIX paths, and one with a folder must not have a
      // root as its `dir`, or the separator would be doubled.
      f.path = std::string(c.dir) + "/" + c.folder;
      dir.subfolders.push_back(f);
    }
    const std::string page = Render(dir, c.root, c.lang);
    for (const std::string& p : c.present) EXPECT_NE(std::string::npos, page.find(p)) << p << "\n" << page;
    for (const std::string& a : c.absent) EXPECT_EQ(std::string::npos, page.find(a)) << a << "\n" << page;
  }
}

// The breadcrumb of a page deep down: the chosen directory, an ellipsis that leads to the
// nearest folder left out (named in its title), and the folders just above the page; up to
// kCrumbsAtMost entries every folder is named. Each link climbs to the folder it names.
TEST(ModernPageTest, ADeepPageShortensItsBreadcrumb) {
  // Renders a page `depth` folders below "/m", named f1, f2 and so on, and returns its breadcrumb
  // from the opening tag up to, but without, "</ol>". The expected strings therefore leave out the
  // closing tag.
  auto crumbs = [](size_t depth) {
    Directory dir;
    dir.path = "/m";
    for (size_t i = 1; i <= depth; ++i) dir.path += "/f" + std::to_string(i);
    const std::string page = Render(dir, "/m", PageLanguage::kEnglish);
    const size_t from = page.find("<ol class=\"crumbs\">");
    const size_t to = page.find("</ol>", from);
    return page.substr(from, to - from);
  };
  auto up = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "../";
    return s;
  };
  // Eleven folders below the chosen one: twelve entries, all of them named.
  std::string full = "<ol class=\"crumbs\"><li><a href=\"" + up(11) + "Index.html\">m</a></li>";
  // Folder f(i) lies 11 - i levels above the page: f10 is reached by one "../", f1 by ten.
  for (size_t i = 1; i <= 10; ++i) {
    full += "<li><a href=\"" + up(11 - i) + "Index.html\">f" + std::to_string(i) + "</a></li>";
  }
  full += "<li aria-current=\"page\">f11</li>";
  EXPECT_EQ(full, crumbs(11));
  // Depth 12 is the first that needs shortening, as the chosen directory and twelve folders would
  // make 13 entries. The greatest depth shows that the length of the list no longer grows.
  for (const size_t depth : {12, 13, 40, 10000}) {
    SCOPED_TRACE(depth);
    // The count stays at kCrumbsAtMost: the chosen directory, the ellipsis, nine linked folders
    // and the page itself. At depth 12, f1 and f2 are left out, f3 to f11 are linked and f12 is
    // the page.
    std::string want = "<ol class=\"crumbs\"><li><a href=\"" + up(depth) + "Index.html\">m</a></li>";
    // Left out: f1 to f(depth - 10); the ellipsis leads to the last of them.
    const size_t last_out = depth - 10;
    // The last folder left out, f(depth - 10), is ten levels above the page at any depth, hence
    // the fixed climb.
    want += "<li><a href=\"" + up(10) + "Index.html\" title=\"f" + std::to_string(last_out) +
            "\">\xE2\x80\xA6</a></li>";
    for (size_t i = last_out + 1; i < depth; ++i) {
      want += "<li><a href=\"" + up(depth - i) + "Index.html\">f" + std::to_string(i) +
              "</a></li>";
    }
    want += "<li aria-current=\"page\">f" + std::to_string(depth) + "</li>";
    EXPECT_EQ(want, crumbs(depth));
  }
}

// Backslashes separate the levels of the path, but the addresses must be built with "/", and the
// climbs counted as for a POSIX path.
TEST(ModernPageTest, WindowsPathsGiveTheSameAddresses) {
  Directory dir;
  dir.path = "C:\\Musik\\A b\\C";
  dir.rows.push_back(Row("x y.ogg", 1));
  const std::string page = Render(dir, "C:\\Musik", PageLanguage::kEnglish, false,
                                  PathStyle::Windows());
  for (const char* p : {"<li><a href=\"../../Index.html\">Musik</a></li><li><a href=\"../Index.html\">A b</a></li>",
                        "src=\"../../_tamblo/page.js\"", "href=\"x%20y.ogg\""}) {
    EXPECT_NE(std::string::npos, page.find(p)) << p << "\n" << page;
  }
  // A drive's root already ends in its separator. That must not count as a level of its own: the
  // page is one "../" below it, and the root is shown as "C:".
  dir.path = "C:\\Musik";
  EXPECT_NE(std::string::npos,
            Render(dir, "C:\\", PageLanguage::kEnglish, false, PathStyle::Windows())
                .find("<li><a href=\"../Index.html\">C:</a></li><li aria-current=\"page\">Musik"));
}

TEST(ModernPageTest, HumanSizes) {
  // The sizes sit on both sides of each change. Below 100 of a unit there is one decimal, halves
  // rounded up: 4249 gives 4.2 and 4250 gives 4.3. 99950 would round to 100.0 and so loses its
  // decimal; 999500 would round to 1000 kB and so moves on to 1.0 MB. The last size is the largest
  // a uint64_t holds, where adding to it in order to round would wrap around.
  const struct {
    uint64_t size;
    const char *english, *german;
  } cases[] = {
      {0, "0 B", "0 B"},
      {999, "999 B", "999 B"},
      {1000, "1.0 kB", "1,0 kB"},
      {4249, "4.2 kB", "4,2 kB"},
      {4250, "4.3 kB", "4,3 kB"},
      {99949, "99.9 kB", "99,9 kB"},
      {99950, "100 kB", "100 kB"},
      {999499, "999 kB", "999 kB"},
      {999500, "1.0 MB", "1,0 MB"},
      {5368721465ull, "5.4 GB", "5,4 GB"},
      {18446744073709551615ull, "18.4 EB", "18,4 EB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.english, HumanSize(c.size, PageLanguage::kEnglish));
    EXPECT_EQ(c.german, HumanSize(c.size, PageLanguage::kGerman));
  }
}

// Where numbers are equal in value, what follows decides: "007 x" comes before "7 y" because of x
// and y, and "08" after both. In the last list the bytes decide: "X" is below "x", and then "0"
// below "2".
TEST(ModernPageTest, NaturalOrder) {
  // Each list is in the order a file manager shows it.
  const std::vector<std::vector<std::string>> orders = {
      {"Track 1", "track 2", "Track 10", "Track 100"},
      {"a9b", "a10", "a10b"},
      {"007 x", "7 y", "08"},
      {"apple", "Banana", "cherry"},
      {"S\xC3\xA4nger", "Stra\xC3\x9F" "enmusik"},
      {"\xC3\x89t\xC3\xA9", "etf", "Eu"},
      {"\xC5\x81ukasz", "Lz", "M"},
      {"\xD0\x90\xD0\xB1", "\xD0\xB0\xD0\xB2"},  // Аб, ав
      {"X 2", "x 02", "x 2"},  // alike when folded: by their bytes, so the order is total
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.front());
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      EXPECT_TRUE(NaturalLess(order[i], order[i + 1])) << order[i] << " < " << order[i + 1];
      // The reverse must be false as well; std::sort needs a strict order, and a comparison that
      // held both ways would break it.
      EXPECT_FALSE(NaturalLess(order[i + 1], order[i]));
    }
    // Starting from the reversed list makes the sort do real work. As no two different names count
    // as equal, only one result is possible, though std::sort is not stable.
    std::vector<std::string> shuffled(order.rbegin(), order.rend());
    std::sort(shuffled.begin(), shuffled.end(), NaturalLess);
    EXPECT_EQ(order, shuffled);
  }
}

TEST(ModernPageTest, EverySoundKindHasItsPicture) {
  const std::vector<ModernAsset>& assets = ModernAssets();
  for (const SoundKind& k : kModernSoundKinds) {
    SCOPED_TRACE(k.ending);
    // Addresses are compared, so the result must point into the table itself and not to a copy of
    // an entry.
    EXPECT_EQ(&k, ModernSoundKind(std::string("A") + k.ending));
    std::string upper = std::string("x") + k.ending;
    // The detour through unsigned char is needed because std::toupper is undefined for negative
    // values other than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(&k, ModernSoundKind(upper));
    EXPECT_TRUE(std::any_of(assets.begin(), assets.end(),
                            [&](const ModernAsset& a) { return a.name == k.picture; }));
  }
  // Only the last ending counts, it needs its dot and something before it, and a longer one such
  // as ".midi" does not pass for ".mid".
  for (const char* other : {"x.mp3.bak", "mp3", ".mp3", "a.midi", "x.txt", "x"}) {
    EXPECT_EQ(nullptr, ModernSoundKind(other)) << other;
  }
}

TEST(ModernPageTest, EitherLanguageCountsAsOurOwnPageAndAnotherDoesNot) {
  Directory dir;
  dir.path = "/m";
  dir.rows.push_back(Row("a.txt", 1));
  for (PageLanguage lang : {PageLanguage::kGerman, PageLanguage::kEnglish}) {
    const std::string page = Render(dir, "/m", lang);
    // Whole, or cut short anywhere within its head.
    for (size_t n = 0; n <= 200; ++n) {
      EXPECT_TRUE(BeginsAsOwnPage(page.substr(0, n))) << n;
    }
    EXPECT_TRUE(BeginsAsOwnPage(page));
  }
  // Each differs in one respect: no generator, a language longer than two letters, a doctype in
  // lower case, and a generator whose name merely begins like ours.
  for (const char* other : {
           "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>x",
           "<!DOCTYPE html>\n<html lang=\"en-GB\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"generator\" content=\"Tamblo\">\n",
           "<!doctype html>\n<html lang=\"en\">\n",
           "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"generator\" content=\"Tamblos\">\n"}) {
    EXPECT_FALSE(BeginsAsOwnPage(other)) << other;
  }
}

TEST(ModernPageTest, AssetsAreWrittenOnceAndLeftAloneWhenTheyWouldNotChange) {
  FakeHost host(PathStyle::Posix());
  host.AddDir("/m");
  WriteModernAssets(host, "/m");
  for (const ModernAsset& a : ModernAssets()) EXPECT_EQ(a.bytes, host.Read("/m/_tamblo/" + a.name));
  // One stale file among current ones: the second run has to replace this one and leave the rest.
  host.AddFile("/m/_tamblo/style.css", "old");
  host.log.clear();
  WriteModernAssets(host, "/m");
  // The whole log is compared, so making the folder again or writing a file that has not changed
  // would fail here too.
  EXPECT_EQ(std::vector<std::string>{"create /m/_tamblo/style.css"}, host.log);
  // Relies on the stylesheet being the first asset, as does the check of the drive's log below.
  EXPECT_EQ(ModernAssets()[0].bytes, host.Read("/m/_tamblo/style.css"));

  // At a drive's root the folder is named with one separator.
  FakeHost drive(PathStyle::Windows());
  drive.AddFile("C:\\x.txt");
  WriteModernAssets(drive, "C:\\");
  // The order matters as well: the folder has to be there before the first file is created in it.
  EXPECT_EQ("mkdir C:\\_tamblo", drive.log.at(0));
  EXPECT_EQ("create C:\\_tamblo\\style.css", drive.log.at(1));

  // A link or a file where the folder belongs is not written through.
  FakeHost linked(PathStyle::Posix());
  linked.AddDir("/elsewhere");
  linked.AddDir("/m/_tamblo");
  linked.SetLink("/m/_tamblo", "/elsewhere");
  // Caught by hand, since the error's number and path are checked and not just its type.
  try {
    WriteModernAssets(linked, "/m");
    ADD_FAILURE() << "wrote through a link";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(kErrPathFileAccess, e.number());
    EXPECT_EQ("/m/_tamblo", e.path());
  }
  // The error alone would not show that nothing had been written through the link before it was
  // raised.
  EXPECT_TRUE(linked.Names("/elsewhere").empty());
  FakeHost file(PathStyle::Posix());
  file.AddFile("/m/_tamblo", "mine");
  EXPECT_THROW(WriteModernAssets(file, "/m"), RuntimeError);
  EXPECT_EQ("mine", file.Read("/m/_tamblo"));
}

}  // namespace
}  // namespace tamblo
