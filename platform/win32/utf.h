// UTF-8 for the core, UTF-16 for the wide Windows API.
#pragma once

#include <string>

namespace tamblo {

/// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string ToUtf8(const wchar_t* wide);
std::string ToUtf8(const std::wstring& wide);

/// UTF-8 to UTF-16. Invalid bytes become U+FFFD.
std::wstring ToWide(const std::string& utf8);

/// The path to hand to the wide file functions. A full path ("C:\...", "\\server\share\...")
/// always gets the "\\?\" prefix ("\\?\UNC\" for a share), so that Win32 takes every name as
/// it stands: a name ending in a dot or a blank ("R.E.M.", "Track 01.") and one named like a
/// device ("aux.mp3", "con.txt") are files like any other, and the 260-character limit does not
/// apply. Since such paths are taken literally, "/" is turned into "\", doubled separators
/// are collapsed and "." and ".." are resolved first. Other paths are left as they are.
std::wstring ApiPath(const std::string& utf8);

/// The same rule on a wide path.
std::wstring ApiPathWide(const std::wstring& path);

/// A path without its "\\?\" or "\\?\UNC\" prefix, as the user writes it.
std::wstring PlainPathWide(const std::wstring& path);

/// Whether a path names its drive and root, or a share: a path that needs no current directory.
bool IsFullPathWide(const std::wstring& path);

}  // namespace tamblo
