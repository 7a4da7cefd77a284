#include "autorun/autorun.h"

#include "page/page_file.h"
#include "platform/error.h"
#include "platform/path.h"
#include "platform/temporary.h"

namespace tamblo {

const char* const kSupportFiles[6] = {"shelexec.exe",  kPictureMp3,        kPictureM3u,
                                      kPictureFolder, kPictureBackground, kPictureMusic};

int Exist_File(Host& host, const std::string& Datei) {
  DirEntry e;
  e.attributes = host.Attributes(Datei);  // raises nothing: kInvalidAttributes on failure
  return e.is_plain_file() ? -1 : 0;
}

namespace {

// Clears away what killed runs left in `dir` of writing the files `names`: else a disc made of
// the folder would carry them.
void ClearTemporaries(Host& host, const std::string& dir, const std::vector<std::string>& names) {
  DirListing listing;
  if (!host.ListDirectory(dir, listing)) return;
  uint64_t process = 0;
  for (const DirEntry& e : listing.entries) {
    if (e.name.empty() || e.name[0] != '.' || !IsTemporaryOf(e.name, "", &process)) continue;
    for (const std::string& name : names) host.RemoveStaleTemporary(dir, e.name, name);
  }
}

// The folder "Autorun" of Verzeichnis, made where it is missing; its path goes to AutorunDir.
void MakeAutorunDir(Host& host, const std::string& Verzeichnis, std::string& AutorunDir) {
  const PathStyle style = host.style();
  AutorunDir = WithTrailingSeparator(style, Verzeichnis) + "Autorun" + style.separator;

  // The folder must be a real folder of the tree: through a link or a junction the support
  // files would land wherever it leads.
  if (host.IsLink(AutorunDir)) {
    RuntimeError e(kErrPathFileAccess);
    e.NamePath(AutorunDir);
    throw e;
  }
  if (!host.DirectoryExists(AutorunDir)) {
    ConcerningPath(AutorunDir, [&] { host.MakeDirectory(AutorunDir); });
  }
  ClearTemporaries(host, AutorunDir, std::vector<std::string>(std::begin(kSupportFiles),
                                                              std::end(kSupportFiles)));
}

}  // namespace

void Write_Autorun(Host& host, const std::string& ProgramDir, const std::string& Verzeichnis,
                   std::string& AutorunDir, Pictures& pictures) {
  const char sep = host.style().separator;
  const std::string inf = WithTrailingSeparator(host.style(), Verzeichnis) + "Autorun.inf";
  MakeAutorunDir(host, Verzeichnis, AutorunDir);
  ClearTemporaries(host, Verzeichnis, {"Autorun.inf"});

  // An older file, hidden or not, is replaced by the two lines alone.
  PageFile file(host);
  file.Begin(inf);
  file.Line("[autorun]");
  file.Line("open=autorun\\shelexec.exe .\\Index.html");
  file.Finish();

  for (const char* name : kSupportFiles) CopySupportFile(host, ProgramDir, AutorunDir, name);

  pictures = PicturesIn(std::string(1, sep) + "Autorun" + sep);
}

void Write_PictureFolder(Host& host, const std::string& ProgramDir,
                         const std::string& Verzeichnis, std::string& AutorunDir) {
  MakeAutorunDir(host, Verzeichnis, AutorunDir);
  for (const char* name : kSupportFiles) {
    if (std::string(name) != "shelexec.exe") CopySupportFile(host, ProgramDir, AutorunDir, name);
  }
}

void CopySupportFile(Host& host, const std::string& ProgramDir, const std::string& AutorunDir,
              const std::string& Datei) {
  const std::string from = ProgramDir + Datei, to = AutorunDir + Datei;
  try {
    host.Copy(from, to);
  } catch (RuntimeError& e) {
    // A host that does not say which of the two failed: a missing source, else the target.
    e.NamePath(host.Attributes(from) == kInvalidAttributes ? from : to);
    throw;
  }
}

}  // namespace tamblo
