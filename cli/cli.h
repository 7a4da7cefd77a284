// The command line: tamblo [options] DIRECTORY
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace tamblo {

/// Runs the command line with its arguments (without the program name) on `host`. Messages,
/// progress and the summary go to standard error, help and version to standard output.
/// Returns the exit status.
int RunCommandLine(const std::vector<std::string>& args, Host& host);

}  // namespace tamblo
