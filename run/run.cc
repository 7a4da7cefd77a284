#include "run/run.h"

#include "autorun/autorun.h"
#include "page/page.h"
#include "platform/error.h"
#include "platform/text.h"
#include "settings/settings.h"

namespace tamblo {
namespace {

// One page: head, subdirectory links, file section, footer. List2 is set by the caller.
void WritePage(Context& ctx, const std::string& d, Listing& listing,
               const std::string& file_pfad) {
  ctx.state.IndexFile = JoinPath(ctx.style, d, "Index.html");
  const std::string driveless = DrivelessPath(ctx.style, d);
  ctx.page.Begin(ctx.state.IndexFile, listing.has_index_page);
  try {
    WriteHTML_Head(ctx, driveless, d);
    std::string pfad = driveless;  // WriteHTML_Dir leaves its working value in it
    WriteHTML_Dir(ctx, pfad, d);
    // Head and links reach the disk before the file section, whose errors are its own.
    ctx.page.Flush();
    Write_File(ctx, file_pfad, d, &listing);
    WriteHTML_Foot(ctx);
    ctx.page.Finish();
  } catch (...) {
    ctx.page.Abandon();
    throw;
  }
}

void SubdirPaths(Context& ctx, const std::string& d, const Listing& listing,
                 std::vector<std::string>& out) {
  out.clear();
  for (const std::string& name : listing.subdirs) {
    if (!IsAutorunName(name)) out.push_back(EntryPath(ctx.style, d, name));
  }
}

}  // namespace

void ConversionRun(WindowState& state, Host& host, Ui& ui) {
  Context ctx(state, host, ui);
  ctx.thousands_separator = host.ThousandsSeparator();

  state.Icon_MP3 = state.ProgramDir + "MP3.gif";
  state.Icon_M3U = state.ProgramDir + "M3U.gif";
  state.Icon_Folder = state.ProgramDir + "Folder_Blue.gif";
  state.Background_Image = state.ProgramDir + "background.gif";
  state.Icon_Music = state.ProgramDir + "Music.gif";
  state.List1.clear();
  state.List2.clear();

  ui.SetBusy(true);
  const std::string chosen = state.chosen_directory;
  state.List1.push_back(chosen);
  Reg_SaveValue(host.registry(), Registry::kLocalMachine, kSettingsKey, "LastPath", chosen,
                Registry::kTypeSz);
  if (state.autorun_mode()) Write_Autorun(ctx, chosen);

  Listing root = ListDirectory(ctx, chosen);
  if (state.Check_Subdir == 1) {
    // The walk gives each directory with its listing, in the order of List1; each page is
    // written as soon as its directory is reached.
    size_t pages = 0;
    ui.Progress(pages++, chosen);
    SubdirPaths(ctx, chosen, root, state.List2);
    WritePage(ctx, chosen, root, chosen);
    TreeWalk walk(ctx, chosen, std::move(root));
    std::string d;
    Listing listing;
    while (walk.Next(d, listing)) {
      state.List1.push_back(d);
      ui.Progress(pages++, d);
      SubdirPaths(ctx, d, listing, state.List2);
      WritePage(ctx, d, listing, d);
    }
  } else {
    SubdirPaths(ctx, chosen, root, state.List2);
    state.List1.insert(state.List1.end(), state.List2.begin(), state.List2.end());
    ui.Progress(0, chosen);
    WritePage(ctx, chosen, root, DrivelessPath(ctx.style, chosen));
  }
  ui.SetBusy(false);
}

}  // namespace tamblo
