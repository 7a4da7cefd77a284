// The console of the command line.
#pragma once

#include <string>

namespace tamblo {

enum class Stream { kOut, kErr };

/// Whether the stream is a terminal (progress is shown only there).
bool IsTerminal(Stream s);

/// Writes UTF-8 text to the stream.
void WriteText(Stream s, const std::string& utf8);

/// Whether the system's own language for messages is German, for a user who has set no
/// locale variable: the user's display language on Windows; never on POSIX, where no
/// variable means the C locale.
bool SystemLanguageIsGerman();

}  // namespace tamblo
