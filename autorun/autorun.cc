#include "autorun/autorun.h"

#include "page/page_file.h"

namespace tamblo {

const char* const kSupportFiles[6] = {"shelexec.exe",    "MP3.gif",        "M3U.gif",
                                      "Folder_Blue.gif", "background.gif", "Music.gif"};

int Exist_File(Host& host, const std::string& Datei) {
  DirEntry e;
  e.attributes = host.Attributes(Datei);  // raises nothing: kInvalidAttributes on failure
  return e.is_plain_file() ? -1 : 0;
}

void Write_Autorun(Context& ctx, const std::string& Verzeichnis) {
  const char sep = ctx.style.separator;
  const bool root = !Verzeichnis.empty() && Verzeichnis.back() == sep;
  const std::string inf = root ? Verzeichnis + "Autorun.inf" : Verzeichnis + sep + "Autorun.inf";
  ctx.state.AutorunDir =
      root ? Verzeichnis + "Autorun" + sep : Verzeichnis + sep + "Autorun" + sep;

  if (Exist_File(ctx.host, inf) == -1) ctx.host.Delete(inf);
  if (!ctx.host.DirectoryExists(ctx.state.AutorunDir)) ctx.host.MakeDirectory(ctx.state.AutorunDir);

  // Always the two lines alone, also where an older file was hidden and so not deleted.
  PageFile file(ctx.host);
  file.Begin(inf);
  file.Line("[autorun]");
  file.Line("open=autorun\\shelexec.exe .\\Index.html");
  file.Finish();

  for (const char* name : kSupportFiles) Kopieren(ctx, name);

  const std::string folder = std::string(1, sep) + "Autorun" + sep;
  ctx.state.Icon_MP3 = folder + "MP3.gif";
  ctx.state.Icon_M3U = folder + "M3U.gif";
  ctx.state.Icon_Folder = folder + "Folder_Blue.gif";
  ctx.state.Background_Image = folder + "background.gif";
  ctx.state.Icon_Music = folder + "Music.gif";
}

void Kopieren(Context& ctx, const std::string& Datei) {
  ctx.host.Copy(ctx.state.ProgramDir + Datei, ctx.state.AutorunDir + Datei);
}

}  // namespace tamblo
