// How a page writes a text or an address: HTML's references, windows-1252 bytes, and %XX
// where an address would otherwise name another file.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"

namespace tamblo {

/// A value for a page: & < > " replaced by their character references, then every character
/// written as its windows-1252 byte, or as "&#N;" where windows-1252 lacks it (also U+0080 to
/// U+009F). Bytes that are not UTF-8 are written as U+FFFD.
std::string HtmlText(std::string_view utf8);

/// A value for a link or picture address: as HtmlText, but "%", "#", "?", "|", controls,
/// blanks at either end, a "\\" that is not the style's separator, U+0080 to U+009F and bytes
/// that are not UTF-8 are written as %XX, so that the address names the file whatever its
/// name holds.
std::string HtmlUrl(std::string_view utf8, const PathStyle& style = PathStyle::Windows());

/// HtmlText and HtmlUrl appended to `out`: a page's rows reuse one buffer instead of making a
/// string for every value.
void AppendHtmlText(std::string& out, std::string_view utf8);
void AppendHtmlUrl(std::string& out, std::string_view utf8, const PathStyle& style);

/// AppendHtmlUrl for addresses that mostly share their directory part, as the rows of a page
/// do: up to and including its last separator an address encodes the same whatever follows,
/// so that part is kept from one address to the next and a row encodes little more than its
/// file name.
class UrlEncoder {
 public:
  void Append(std::string& out, std::string_view utf8, const PathStyle& style);

 private:
  char separator_ = 0;
  std::string head_, encoded_;  // the last directory part, as given and as encoded
};

}  // namespace tamblo
