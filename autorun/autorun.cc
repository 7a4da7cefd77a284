#include "autorun/autorun.h"

#include "page/page_file.h"
#include "platform/error.h"
#include "platform/path.h"
#include "platform/temporary.h"

namespace tamblo {

const char* const kSupportFiles[6] = {"shelexec.exe",  kPictureMp3,        kPictureM3u,
                                      kPictureFolder, kPictureBackground, kPictureMusic};

bool PlainFileExists(Host& host, const std::string& path) {
  DirEntry e;
  e.attributes = host.Attributes(path);  // raises nothing: kInvalidAttributes on failure
  return e.is_plain_file();
}

namespace {

// Clears away what killed runs left in `dir` of writing the files `names`: else a disc made of
// the folder would carry them.
void ClearStaleTemporaries(Host& host, const std::string& dir, const std::vector<std::string>& names) {
  DirListing listing;
  if (!host.ListDirectory(dir, listing)) return;
  uint64_t process = 0;
  for (const DirEntry& e : listing.entries) {
    if (e.name.empty() || e.name[0] != '.' || !IsTemporaryOf(e.name, "", &process)) continue;
    for (const std::string& name : names) host.RemoveStaleTemporary(dir, e.name, name);
  }
}

// The folder "Autorun" of `root`, made where it is missing; its path goes to `autorun_folder`.
void MakeAutorunFolder(Host& host, const std::string& root, std::string& autorun_folder) {
  const PathStyle style = host.style();
  autorun_folder = WithTrailingSeparator(style, root) + "Autorun" + style.separator;

  // The folder must be a real folder of the tree: through a link or a junction the support
  // files would land wherever it leads.
  if (host.IsLink(autorun_folder)) {
    RuntimeError e(kErrPathFileAccess);
    e.NamePath(autorun_folder);
    throw e;
  }
  if (!host.DirectoryExists(autorun_folder)) {
    ConcerningPath(autorun_folder, [&] { host.MakeDirectory(autorun_folder); });
  }
  ClearStaleTemporaries(host, autorun_folder, std::vector<std::string>(std::begin(kSupportFiles),
                                                              std::end(kSupportFiles)));
}

}  // namespace

void WriteAutorunLayout(Host& host, const std::string& program_dir, const std::string& root,
                        std::string& autorun_folder, Pictures& pictures) {
  const char sep = host.style().separator;
  const std::string inf = WithTrailingSeparator(host.style(), root) + "Autorun.inf";
  MakeAutorunFolder(host, root, autorun_folder);
  ClearStaleTemporaries(host, root, {"Autorun.inf"});

  // An older file, hidden or not, is replaced by the two lines alone.
  PageFile file(host);
  file.Begin(inf);
  file.Line("[autorun]");
  file.Line("open=autorun\\shelexec.exe .\\Index.html");
  file.Finish();

  for (const char* name : kSupportFiles) CopySupportFile(host, program_dir, autorun_folder, name);

  pictures = PicturesIn(std::string(1, sep) + "Autorun" + sep);
}

void WritePictureFolder(Host& host, const std::string& program_dir, const std::string& root,
                        std::string& autorun_folder) {
  MakeAutorunFolder(host, root, autorun_folder);
  for (const char* name : kSupportFiles) {
    if (std::string(name) != "shelexec.exe") CopySupportFile(host, program_dir, autorun_folder, name);
  }
}

void CopySupportFile(Host& host, const std::string& program_dir,
                     const std::string& autorun_folder, const std::string& name) {
  const std::string from = program_dir + name, to = autorun_folder + name;
  try {
    host.Copy(from, to);
  } catch (RuntimeError& e) {
    // A host that does not say which of the two failed: a missing source, else the target.
    e.NamePath(host.Attributes(from) == kInvalidAttributes ? from : to);
    throw;
  }
}

}  // namespace tamblo
