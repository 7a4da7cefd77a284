// The command line's texts, in German and in English.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host.h"
#include "run/ui.h"

namespace tamblo {

enum class Language { kGerman, kEnglish };

/// German when the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty names
/// German; English otherwise. With none of them set, the system's own language decides on
/// Windows, and English is the C locale's language on POSIX.
Language MessageLanguage();

/// Whether a locale name ("de_DE.UTF-8", "de", "German_Germany.1252") names German.
bool NamesGerman(const std::string& locale);

/// The lines below are whole messages for standard error, each ending in a line end.

/// An error that ended the run or (with --keep-going) a directory's page.
/// `in_use`: the file is held open by another program, which the message says in its place.
std::string ErrorMessage(Language lang, const std::string& path, int number,
                         const std::string& german_description, bool in_use = false);
/// DIRECTORY names something that is not a directory.
std::string NotADirectoryMessage(Language lang, const std::string& path);
/// Something the run passed over.
std::string NoticeMessage(Language lang, const RunNotice& notice);
/// Support files that `option` (-a, --relative) copies are not in `folder`, the folder of the
/// support files.
std::string MissingSupportMessage(Language lang, const std::string& option,
                                  const std::string& folder,
                                  const std::vector<std::string>& names);

/// The usage line.
std::string UsageText(Language lang);
/// The usage line and the description of every option, for --help.
std::string HelpText(Language lang);
/// A wrong command line: `what` and then the usage line.
enum class UsageError { kUnknownOption, kNoDirectory, kTwoDirectories, kMissingValue };

/// The most threads that -j takes.
inline constexpr unsigned kMaxJobs = 256;
std::string UsageErrorMessage(Language lang, UsageError what, const std::string& arg);

/// The progress line on a terminal, without a line end.
std::string ProgressText(Language lang, size_t pages);

struct RunSummary {
  size_t pages = 0;          ///< pages written
  size_t unchanged = 0;      ///< of them, left as they were: the file held those bytes
  size_t files = 0;          ///< rows of their file tables
  size_t left_out = 0;       ///< folders neither entered nor given a page: by --exclude, as
                             ///< links leading out, or as folders that could not be listed
  size_t foreign_pages = 0;  ///< pages of other programs left alone (their folders are linked)
  size_t errors = 0;
  double seconds = 0;
};
/// The summary at the end of a run.
std::string SummaryMessage(Language lang, const RunSummary& s);
/// The count of errors that the run went on from.
std::string ErrorCountMessage(Language lang, size_t errors);

}  // namespace tamblo
