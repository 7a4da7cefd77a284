// How a page writes texts and addresses.
#include "page/html_text.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/text.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

struct EncodeCase {
  const char* name;
  std::string input;      // UTF-8 as the core keeps it
  std::string text;       // HtmlText
  std::string url;        // HtmlUrl, Windows style
};

// Cases where a text and an address are written alike, and the few where an address differs.
const EncodeCase kEncodeCases[] = {
    {"empty", "", "", ""},
    {"plain", "Rock Pop.mp3", "Rock Pop.mp3", "Rock Pop.mp3"},
    {"ampersand", "Rock & Pop", "Rock &amp; Pop", "Rock &amp; Pop"},
    {"markup", "<a href=\"x\">", "&lt;a href=&quot;x&quot;&gt;", "&lt;a href=&quot;x&quot;&gt;"},
    {"a reference is escaped, not kept", "&amp;", "&amp;amp;", "&amp;amp;"},
    {"backslash separator", "C:\\Musik\\a.mp3", "C:\\Musik\\a.mp3", "C:\\Musik\\a.mp3"},
    {"u umlaut", "\xC3\xBC", "\xFC", "\xFC"},
    {"sharp s and y diaeresis", "\xC3\x9F\xC3\xBF", "\xDF\xFF", "\xDF\xFF"},
    {"no-break space", "\xC2\xA0", "\xA0", "\xA0"},
    {"euro", "\xE2\x82\xAC", "\x80", "\x80"},
    {"S caron", "\xC5\xA0", "\x8A", "\x8A"},
    {"Y diaeresis", "\xC5\xB8", "\x9F", "\x9F"},
    {"left double quote", "\xE2\x80\x9C", "\x93", "\x93"},
    {"omega", "\xCE\xA9", "&#937;", "&#937;"},
    {"CJK", "\xE6\x97\xA5", "&#26085;", "&#26085;"},
    {"emoji", "\xF0\x9F\x8E\xB5", "&#127925;", "&#127925;"},
    {"letters around", "a\xCE\xA9" "b", "a&#937;b", "a&#937;b"},
    {"invalid byte", "\xFF", "&#65533;", "%FF"},
    {"cut sequence", "a\xC3", "a&#65533;", "a%C3"},
    {"overlong slash", "\xC0\xAF", "&#65533;&#65533;", "%C0%AF"},
    {"percent", "100%.mp3", "100%.mp3", "100%25.mp3"},
    {"hash and question mark", "#1?.mp3", "#1?.mp3", "%231%3F.mp3"},
};

TEST(HtmlEncodingTest, TextsAndAddresses) {
  for (const EncodeCase& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, HtmlText(c.input));
    EXPECT_EQ(c.url, HtmlUrl(c.input, PathStyle::Windows()));
  }
}

TEST(HtmlEncodingTest, C1ControlsBecomeReferencesInText) {
  // U+0080 to U+009F have no windows-1252 byte: the byte of the same number is another letter.
  for (uint32_t cp = 0x80; cp <= 0x9F; ++cp) {
    SCOPED_TRACE(cp);
    const std::string utf8 = {static_cast<char>(0xC2), static_cast<char>(cp)};
    EXPECT_EQ("&#" + std::to_string(cp) + ";", HtmlText(utf8));
  }
}

TEST(HtmlEncodingTest, EveryWindows1252ByteRoundTrips) {
  // Bytes read from a tag come back as the same byte on the page; the five that
  // windows-1252 leaves undefined come back as a reference to their C1 control.
  const std::set<int> undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  for (int b = 0x20; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    std::string want;
    switch (b) {
      case '&': want = "&amp;"; break;
      case '<': want = "&lt;"; break;
      case '>': want = "&gt;"; break;
      case '"': want = "&quot;"; break;
      default:
        want = undefined.count(b) ? "&#" + std::to_string(b) + ";" : byte;
    }
    EXPECT_EQ(want, HtmlText(Cp1252ToUtf8(byte)));
  }
}

TEST(AppendFormsTest, AddToWhatIsThereAsTheStringFormsGive) {
  // A page's rows reuse one buffer; a value must land after what it holds, unchanged.
  const PathStyle styles[] = {PathStyle::Windows(), PathStyle::Posix()};
  for (const PathStyle& style : styles) {
    SCOPED_TRACE(style.separator);
    const std::string value = std::string("M\xC3\xBCller & Co") + style.separator + "50% <b>.mp3";
    std::string out = "kept|";
    AppendHtmlUrl(out, value, style);
    AppendHtmlText(out, value);
    AppendSize(out, 1234567, "\xC2\xA0");
    AppendDateTime(out, LocalTime{2024, 3, 5, 7, 9});
    AppendCp1252AsUtf8(out, "\x80");
    EXPECT_EQ("kept|" + HtmlUrl(value, style) + HtmlText(value) +
                  "1\xC2\xA0" "234\xC2\xA0" "567" "05.03.2024 07:09" "\xE2\x82\xAC",
              out);
  }
}

}  // namespace
}  // namespace tamblo
