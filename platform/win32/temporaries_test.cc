// The temporaries of killed runs under Windows: a later run clears them away beside the pages,
// in "Autorun" and beside "Autorun.inf", whatever process number they name; one that a live
// run holds open stays, whatever number it names, and so does a user's file that only looks
// like one.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "autorun/autorun.h"
#include "page/page.h"
#include "cli/cli.h"
#include "platform/host.h"
#include "platform/temporary.h"
#include "platform/win32/utf.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE find = ::FindFirstFileW(ToWide(dir + "\\*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = ToUtf8(fd.cFileName);
    if (name != "." && name != "..") names.insert(name);
  } while (::FindNextFileW(find, &fd));
  ::FindClose(find);
  return names;
}

// A temporary as a writer leaves it: hidden, part of a file.
void Plant(const ScratchDir& scratch, const std::string& relative) {
  scratch.WriteFile(relative, "part of a file");
  ASSERT_TRUE(::SetFileAttributesW(ToWide(scratch / relative).c_str(), FILE_ATTRIBUTE_HIDDEN));
}

// Held open with no sharing, as the run that writes it holds it.
HANDLE Hold(const std::string& path) {
  return ::CreateFileW(ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

TEST(Win32TemporariesTest, KilledRunsTemporariesGoAndLiveOnesStay) {
  ScopedEnvironment lc_all("LC_ALL", "C");
  ScratchDir scratch;
  for (const char* name : kSupportFiles) scratch.WriteFile(std::string("Programm/") + name, "GIF");
  scratch.WriteFile("CD/a.txt", "a");
  scratch.WriteFile("CD/Sub/b.txt", "b");
  scratch.MakeDir("CD/Autorun");
  const uint64_t self = ::GetCurrentProcessId();
  // Numbers of no running process (a run on another machine of a share, or one killed), and
  // this very process's own, as a process number says nothing of whose a file is.
  const uint64_t gone = 4000000001u;
  struct Place {
    const char* folder;
    std::string file;
  } places[] = {{"CD/Sub", "Index.html"}, {"CD/Autorun", "shelexec.exe"},
                {"CD/Autorun", kPictureMusic}, {"CD", "Autorun.inf"}};
  std::set<std::string> kept[3];  // of CD, CD/Sub, CD/Autorun
  auto kept_in = [&](const std::string& folder) -> std::set<std::string>& {
    return kept[folder == "CD" ? 0 : folder == "CD/Sub" ? 1 : 2];
  };
  std::vector<HANDLE> held;
  for (const Place& p : places) {
    const std::string folder = p.folder;
    Plant(scratch, folder + "/" + TemporaryName(p.file, gone, 3));
    Plant(scratch, folder + "/" + TemporaryName(p.file, self, 4));
    const std::string live = TemporaryName(p.file, gone, 5);
    Plant(scratch, folder + "/" + live);
    held.push_back(Hold(scratch / (folder + "/" + live)));
    ASSERT_NE(INVALID_HANDLE_VALUE, held.back());
    kept_in(folder).insert(live);
  }
  // Of the exact form but for a name that is not ours there, or not of the form at all.
  for (const char* look_alike : {"CD/Sub/.holiday.tamblo-2024-06.tmp",
                                 "CD/Sub/.notes.txt.tamblo-4711-3.tmp",
                                 "CD/Autorun/.holiday.tamblo-2024-6.tmp",
                                 "CD/.Index.html.tamblo-4711-3.tmp.bak"}) {
    Plant(scratch, look_alike);
    const std::string path = look_alike;
    const size_t slash = path.find_last_of('/');
    kept_in(path.substr(0, slash)).insert(path.substr(slash + 1));
  }

  for (const char* jobs : {"4", "1"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::unique_ptr<Host> host = MakeSystemHost();
    const CommandOutcome o = RunCaptured(
        {"-r", "-a", "-j", jobs, "--program-dir", scratch / "Programm", scratch / "CD"}, *host);
    ASSERT_EQ(0, o.status) << o.err;
    std::set<std::string> cd = kept[0], sub = kept[1], autorun = kept[2];
    cd.insert({"a.txt", "Sub", "Autorun", "Autorun.inf", "Index.html"});
    sub.insert({"b.txt", "Index.html"});
    for (const char* name : kSupportFiles) autorun.insert(name);
    EXPECT_EQ(cd, Names(scratch / "CD"));
    EXPECT_EQ(sub, Names(scratch / "CD/Sub"));
    EXPECT_EQ(autorun, Names(scratch / "CD/Autorun"));
  }
  for (HANDLE h : held) ::CloseHandle(h);

  // Let go, the live ones are a killed run's too, and the next run clears them away.
  std::unique_ptr<Host> host = MakeSystemHost();
  const CommandOutcome o =
      RunCaptured({"-r", "-a", "--program-dir", scratch / "Programm", scratch / "CD"}, *host);
  ASSERT_EQ(0, o.status) << o.err;
  for (const Place& p : places) {
    EXPECT_EQ(0u, Names(scratch / p.folder).count(TemporaryName(p.file, gone, 5))) << p.folder;
  }
}

// A temporary being written is held so that another run's clean-up, in this process or any
// other, cannot take it, up to the moment it has its name.
TEST(Win32TemporariesTest, ATemporaryBeingWrittenIsNotCleanedAway) {
  ScratchDir scratch;
  scratch.WriteFile("D/Index.html", "older");
  std::unique_ptr<Host> writer = MakeSystemHost(), other = MakeSystemHost();
  for (bool anchored : {false, true}) {
    SCOPED_TRACE(anchored ? "in a folder of the walk" : "by path");
    if (anchored) {
      writer->Anchor(scratch / "D");
      other->Anchor(scratch / "D");
    }
    std::unique_ptr<OutputFile> out = writer->Create(scratch / "D/Index.html");
    out->Write("<html>");
    std::string temporary;
    uint64_t process = 0;
    for (const std::string& n : Names(scratch / "D")) {
      if (IsTemporaryOf(n, "Index.html", &process)) temporary = n;
    }
    ASSERT_FALSE(temporary.empty());
    other->RemoveStaleTemporary(scratch / "D", temporary, "Index.html");
    writer->RemoveStaleTemporary(scratch / "D", temporary, "Index.html");
    EXPECT_EQ(1u, Names(scratch / "D").count(temporary));
    out->Close();
    EXPECT_EQ((std::set<std::string>{"Index.html"}), Names(scratch / "D"));
    EXPECT_EQ("<html>", scratch.ReadFile("D/Index.html"));
    writer->Anchor("");
    other->Anchor("");
  }
}

}  // namespace
}  // namespace tamblo
