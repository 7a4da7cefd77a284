#include "autorun/autorun.h"

#include "page/page_file.h"

namespace tamblo {

const char* const kSupportFiles[6] = {"shelexec.exe",  kPictureMp3,        kPictureM3u,
                                      kPictureFolder, kPictureBackground, kPictureMusic};

int Exist_File(Host& host, const std::string& Datei) {
  DirEntry e;
  e.attributes = host.Attributes(Datei);  // raises nothing: kInvalidAttributes on failure
  return e.is_plain_file() ? -1 : 0;
}

void Write_Autorun(Host& host, const std::string& ProgramDir, const std::string& Verzeichnis,
                   std::string& AutorunDir, Pictures& pictures) {
  const char sep = host.style().separator;
  const bool root = !Verzeichnis.empty() && Verzeichnis.back() == sep;
  const std::string inf = root ? Verzeichnis + "Autorun.inf" : Verzeichnis + sep + "Autorun.inf";
  AutorunDir = root ? Verzeichnis + "Autorun" + sep : Verzeichnis + sep + "Autorun" + sep;

  if (Exist_File(host, inf) == -1) host.Delete(inf);
  if (!host.DirectoryExists(AutorunDir)) host.MakeDirectory(AutorunDir);

  // Always the two lines alone, also where an older file was hidden and so not deleted.
  PageFile file(host);
  file.Begin(inf);
  file.Line("[autorun]");
  file.Line("open=autorun\\shelexec.exe .\\Index.html");
  file.Finish();

  for (const char* name : kSupportFiles) Kopieren(host, ProgramDir, AutorunDir, name);

  pictures = PicturesIn(std::string(1, sep) + "Autorun" + sep);
}

void Kopieren(Host& host, const std::string& ProgramDir, const std::string& AutorunDir,
              const std::string& Datei) {
  host.Copy(ProgramDir + Datei, AutorunDir + Datei);
}

}  // namespace tamblo
