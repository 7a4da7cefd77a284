// The page encoding on arbitrary bytes: what HtmlText and HtmlUrl write must be plain
// windows-1252 with safe references only, and a browser must read back the text, and the file
// path of an address, that went in.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "page/html_text.h"
#include "platform/text.h"
#include "tests/browser_reading.h"

namespace {

using namespace tamblo;

bool Undefined1252(unsigned char b) {
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// The characters that text written by HtmlText stands for: UTF-8 read with every byte that
// is not part of a sequence as U+FFFD; U+0080 to U+009F as HTML reads their references.
std::u32string ExpectedText(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3
                 : (b & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!ok) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += cp >= 0x80 && cp < 0xA0 ? browser::Cp1252High(cp) : cp;
    i += len;
  }
  return out;
}

// No raw < > ", every & begins one of the references we write, each "&#N;" a character
// that windows-1252 has no byte for, and no byte that windows-1252 leaves undefined.
void CheckMarkup(const std::string& out, bool url) {
  for (size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    FUZZ_CHECK(b != '<' && b != '>' && b != '"', "no raw < > \"");
    FUZZ_CHECK(!Undefined1252(b), "no byte undefined in windows-1252");
    if (url) {
      FUZZ_CHECK(b != '#' && b != '?' && b >= 0x20 && b != 0x7F, "no raw # ? or control in an address");
    }
    if (b != '&') continue;
    const size_t semi = out.find(';', i);
    FUZZ_CHECK(semi != std::string::npos, "reference ends with ;");
    const std::string ref = out.substr(i + 1, semi - i - 1);
    if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot") {
      i = semi;
      continue;
    }
    FUZZ_CHECK(ref.size() >= 2 && ref.size() <= 8 && ref[0] == '#' &&
                   ref.find_first_not_of("0123456789", 1) == std::string::npos,
               "only the four named references and &#N;");
    const unsigned long n = std::stoul(ref.substr(1));
    FUZZ_CHECK(n > 0 && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF), "&#N; is a code point");
    FUZZ_CHECK(n >= 0x80 && !(n >= 0xA0 && n <= 0xFF), "&#N; only where windows-1252 has no byte");
    if (url) FUZZ_CHECK(n >= 0xA0, "no &#128; to &#159; in an address");
    i = semi;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);

  const std::string text = HtmlText(s);
  CheckMarkup(text, false);
  FUZZ_CHECK(browser::ToUtf8(browser::ResolveReferences(browser::FromPageBytes(text))) ==
                 browser::ToUtf8(ExpectedText(s)),
             "the text reads back");

  // Any bytes as a file path: the browser's file path is the path itself.
  const std::string posix_path = "/" + s;
  const std::string posix = HtmlUrl(posix_path, PathStyle::Posix());
  CheckMarkup(posix, true);
  FUZZ_CHECK(posix.find('\\') == std::string::npos, "no raw backslash in a POSIX address");
  FUZZ_CHECK(browser::AddressPath(posix) == posix_path, "a POSIX address names its file");

  std::string windows_path = "\\" + s;
  const std::string windows = HtmlUrl(windows_path, PathStyle::Windows());
  CheckMarkup(windows, true);
  for (char& c : windows_path) {
    if (c == '\\') c = '/';
  }
  FUZZ_CHECK(browser::AddressPath(windows) == windows_path, "a Windows address names its file");
  return 0;
}
