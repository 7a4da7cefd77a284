// An older page is written over in place where deleting it could not fail; the result must be
// what deleting and making it anew gives, also where the file is shared or is a link.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/host.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

class ReplaceTest : public ::testing::Test {
 protected:
  // Lists the folder first, as a run does before it writes the folder's page.
  std::unique_ptr<OutputFile> Replace() {
    DirListing listing;
    EXPECT_TRUE(host_->ListDirectory(dir_.path(), listing));
    return host_->Replace(dir_ / "Index.html");
  }
  std::unique_ptr<Host> host_ = MakeSystemHost();
  ScratchDir dir_;
};

TEST_F(ReplaceTest, AnOlderPageOfAnyLengthLeavesExactlyTheNewOne) {
  // Longer (cut), as long (nothing to cut), shorter and empty (the new page grows past it).
  for (const size_t old_length : {100000, 9, 8, 7, 3, 0}) {
    SCOPED_TRACE(old_length);
    dir_.WriteFile("Index.html", std::string(old_length, 'o'));
    auto out = Replace();
    out->Write("new ");
    out->Write("page");
    out->Write("!");
    out->Close();
    EXPECT_EQ("new page!", dir_.ReadFile("Index.html"));
  }
}

TEST_F(ReplaceTest, APageLeftAfterAnErrorHoldsWhatWasWritten) {
  for (const size_t old_length : {5000, 9, 2}) {
    SCOPED_TRACE(old_length);
    dir_.WriteFile("Index.html", std::string(old_length, 'o'));
    {
      auto out = Replace();
      out->Write("head only");
    }  // dropped without Close, as after an error
    EXPECT_EQ("head only", dir_.ReadFile("Index.html"));
  }
}

TEST_F(ReplaceTest, ASharedFileAndALinkAreNotWrittenThrough) {
  const struct {
    const char* name;
    int (*make)(const char* from, const char* to);
  } cases[] = {{"hard link", ::link}, {"symbolic link", ::symlink}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.WriteFile("other.html", "the other file");
    ::unlink((dir_ / "Index.html").c_str());
    ASSERT_EQ(0, c.make((dir_ / "other.html").c_str(), (dir_ / "Index.html").c_str()));
    auto out = Replace();
    out->Write("page");
    out->Close();
    EXPECT_EQ("page", dir_.ReadFile("Index.html"));
    EXPECT_EQ("the other file", dir_.ReadFile("other.html"));
    struct stat st;
    ASSERT_EQ(0, ::lstat((dir_ / "Index.html").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
}

TEST_F(ReplaceTest, AnUndeletablePageFailsAsTheDeleteWould) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may delete in any folder; the fault tests run this as nobody";
  dir_.WriteFile("Index.html", "old");
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0555));
  try {
    Replace();
    ADD_FAILURE() << "replaced a page that could not be deleted";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(kErrPermissionDenied, e.number());
  }
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ("old", dir_.ReadFile("Index.html"));
}

}  // namespace
}  // namespace tamblo
