// Text functions and the page encoding: the core keeps UTF-8, a page holds windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace tamblo {

/// The text up to, not including, its first NUL character.
std::string StripNul(std::string_view text);

/// The text without the space characters (code 32) at both ends.
std::string TrimSpaces(std::string_view text);

/// ASCII letters turned to lower case, every other byte unchanged.
std::string ToLowerAscii(std::string_view text);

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

/// Bytes read as windows-1252 (undefined bytes as the C1 control of that number), as UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);
/// The same, appended to `out`.
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);

/// UTF-8 turned into windows-1252 bytes where possible, for texts that are not HTML; other
/// characters become "?".
std::string Utf8ToCp1252(std::string_view utf8);

/// "#,##0": digits grouped by three with `separator`; "0" for 0.
std::string FormatSize(uint64_t size, const std::string& separator);
void AppendSize(std::string& out, uint64_t size, std::string_view separator);

/// "dd.mm.yyyy hh:mm".
std::string FormatDateTime(const LocalTime& t);
void AppendDateTime(std::string& out, const LocalTime& t);

}  // namespace tamblo
