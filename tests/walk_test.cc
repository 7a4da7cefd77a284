// The tree walk on the real host of this build, natively and under Wine: a directory link
// that leads back to its parent is entered once and the walk ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "run/walk.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

namespace fs = std::filesystem;

// The folder "loop" holding "a", whose entry "back" leads to "a" again; empty when no such link
// can be made or found here.
std::string LinkLoop(Host& host, const ScratchDir& dir) {
  dir.MakeDir("loop/a");
  std::error_code ec;
  fs::create_directory_symlink(fs::u8path(dir / "loop/a"), fs::u8path(dir / "loop/a/back"), ec);
  if (!ec) return dir / "loop";
#ifdef _WIN32
  // Wine makes no directory links of its own but follows those of the Unix side, as Windows
  // follows a junction: the build prepares one.
  std::string prepared = "Z:" TAMBLO_BINARY_DIR "/link-loop";
  for (char& c : prepared) {
    if (c == '/') c = '\\';
  }
  const uint32_t a = host.Attributes(prepared + "\\a\\back");
  if (a != kInvalidAttributes && (a & kAttrDirectory)) return prepared;
#else
  (void)host;
#endif
  return "";
}

TEST(RealHostWalkTest, ALinkLoopIsEnteredOnceAndTheWalkEnds) {
  std::unique_ptr<Host> host = MakeSystemHost();
  ScratchDir dir;
  const std::string loop = LinkLoop(*host, dir);
  if (loop.empty()) GTEST_SKIP() << "no directory link can be made or found here";

  EXPECT_EQ(DirectoriesBelow(*host, loop),
            std::vector<std::string>{JoinPath(host->style(), loop, "a")});
}

}  // namespace
}  // namespace tamblo
