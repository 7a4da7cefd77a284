// UTF-8 for the core, UTF-16 for the wide Windows API.
#pragma once

#include <string>

namespace tamblo {

/// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string ToUtf8(const wchar_t* wide);
std::string ToUtf8(const std::wstring& wide);

/// UTF-8 to UTF-16. Invalid bytes become U+FFFD.
std::wstring ToWide(const std::string& utf8);

/// The path to hand to the wide file functions. Full paths of 248 characters or more
/// (the limit of CreateDirectoryW) get the "\\?\" prefix so that the 260-character limit
/// does not apply; since such paths are taken literally, "/" is turned into "\", doubled
/// separators are collapsed and "." and ".." are resolved first. Shorter paths are left as
/// they are: the normal API accepts the doubled separator after a root that joined paths hold.
std::wstring ApiPath(const std::string& utf8);

/// The same rule on a wide path.
std::wstring ApiPathWide(const std::wstring& path);

}  // namespace tamblo
