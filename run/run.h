// The conversion run and the directory file listing.
#pragma once

#include <string>

#include "run/context.h"
#include "run/walk.h"

namespace tamblo {

/// The click of "HTML erstellen": writes "Index.html" into the chosen directory, and with
/// Check_Subdir ticked into every directory below it. An error that no section handles
/// leaves as RuntimeError (the caller shows the standard report); the file section shows its
/// own message and then throws ProgramEnd.
void ConversionRun(WindowState& state, Host& host, Ui& ui);

/// The file section of the page being written. `listing` is the directory's listing when the
/// run has it already (its file names are taken over); without it the directory is listed
/// here.
void Write_File(Context& ctx, const std::string& Pfad, const std::string& Verzeichnis,
                Listing* listing = nullptr);

/// The names of the file table in their order: ignoring case first, then by bytes.
bool FileNameLess(const std::string& a, const std::string& b);

}  // namespace tamblo
