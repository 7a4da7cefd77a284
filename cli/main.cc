#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"

#ifdef _WIN32
#include "platform/win32/utf.h"
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tamblo::ToUtf8(argv[i]));
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
#endif
  std::unique_ptr<tamblo::Host> host = tamblo::MakeSystemHost();
  return tamblo::RunCommandLine(args, *host);
}
