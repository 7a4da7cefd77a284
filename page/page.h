// The index page writer: the lines of "Index.html", section by section.
#pragma once

#include <string>

#include "platform/host.h"
#include "run/context.h"

namespace tamblo {

/// Fixed texts of the program that the pages and the about box show.
extern const char* const kMakerName;
extern const char* const kMakerNotice;
extern const char* const kFeedbackAddress;

/// The 28 lines of the head. Pfad is the heading outside autorun mode, Verzeichnis the
/// directory's full path.
void WriteHTML_Head(Context& ctx, const std::string& Pfad, const std::string& Verzeichnis);

/// The links to the subdirectory pages from List2. Pfad is the working variable of the loop and
/// holds the shown path of the last entry afterwards.
void WriteHTML_Dir(Context& ctx, std::string& Pfad, const std::string& Verzeichnis);

/// The footer.
void WriteHTML_Foot(Context& ctx);

/// Position 1 opens the file table, 2 closes it; other values write nothing.
void WriteHTML_Table(Context& ctx, int Position);

/// The row of an ordinary file. `facts` are the file's length and time when already known;
/// otherwise they are read here, before anything of the row is written (RuntimeError 53 when
/// the file is gone).
void WriteHTML_File(Context& ctx, const std::string& Verzeichnis, const std::string& Pfad,
                    const std::string& DateiName, const FileFacts* facts = nullptr);

/// The row of a sound file; the tag fields are read for MP3 rows only.
void WriteHTML_File_MP3(Context& ctx, const std::string& Verzeichnis, const std::string& Pfad,
                        const std::string& DateiName, const std::string& Title,
                        const std::string& Artist, const std::string& Album,
                        const std::string& Jahr, const FileFacts* facts = nullptr);

}  // namespace tamblo
