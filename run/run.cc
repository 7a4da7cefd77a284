#include "run/run.h"

#include "autorun/autorun.h"
#include "page/own_page.h"
#include "page/page.h"
#include "platform/error.h"
#include "platform/text.h"
#include "run/context.h"
#include "run/walk.h"
#include "settings/settings.h"

namespace tamblo {
namespace {

// One page: head, subdirectory links, file section, footer. List2 is set by the caller.
void WritePage(Context& ctx, const std::string& d, Listing& listing,
               const std::string& file_pfad) {
  ctx.state.IndexFile = JoinPath(ctx.style, d, "Index.html");
  // Another program's page (a manual's, a saved web site's) stays as it is; the links to this
  // folder then lead to it.
  if ((!listing.ok || listing.has_index_page) &&
      IsForeignPage(ctx.host, ctx.state.IndexFile,
                    listing.ok ? &listing.index_page_attributes : nullptr)) {
    ctx.ui.Notice(RunNotice{RunNotice::kForeignPage, ctx.state.IndexFile});
    return;
  }
  for (const std::string& temporary : listing.temporaries) {
    ctx.host.RemoveStaleTemporary(d, temporary, "");
  }
  const std::string driveless = DrivelessPath(ctx.style, d);
  Page& page = ctx.page;
  const size_t files_before = ctx.state.totals.files;
  page.file.Begin(ctx.state.IndexFile);
  try {
    WriteHTML_Head(page, driveless, d);
    std::string pfad = driveless;  // WriteHTML_Dir leaves its working value in it
    WriteHTML_Dir(page, ctx.state.List2, pfad, d);
    // Head and links reach the disk before the file section, whose errors are its own.
    page.file.Flush();
    Write_File(ctx, file_pfad, d, &listing);
    WriteHTML_Foot(page);
    page.file.Finish();
    ++ctx.state.totals.pages;
  } catch (...) {
    page.file.Abandon();
    ctx.state.totals.files = files_before;  // only the rows of finished pages count
    throw;
  }
}

// A directory's page; with keep_going an error that would end the run is passed on as a
// notice instead, and the run goes on with the next directory.
void WritePageOrGoOn(Context& ctx, const std::string& d, Listing& listing,
                     const std::string& file_pfad) {
  if (!listing.ok && ctx.state.unlistable_without_page) return;
  if (!ctx.state.keep_going) {
    WritePage(ctx, d, listing, file_pfad);
    return;
  }
  try {
    WritePage(ctx, d, listing, file_pfad);
  } catch (RuntimeError& e) {
    e.NamePath(ctx.state.IndexFile);
    ctx.ui.Notice({RunNotice::kSkippedError, e.path(), e.number()});
  }
}

// List2 of the page of `d`, from its listing.
void SubdirPaths(Context& ctx, const std::string& d, const Listing& listing) {
  ctx.state.List2.clear();
  FindFilesAPI(ctx.host, ctx.state, d, 0, 2, &listing);
}

// What the run's pages read: the same for every page.
PageInput PageInputOf(const WindowState& state, const PathStyle& style,
                      const std::string& thousands_separator) {
  PageInput in;
  in.style = style;
  in.pictures = state;
  if (state.autorun_mode()) in.autorun_root = state.chosen_directory;
  if (state.relative) in.relative_root = state.chosen_directory;
  in.thousands_separator = thousands_separator;
  return in;
}

// The setting "ID3v2" is on when it holds the text "1" (loaded with its terminator, or
// without one where another program stored it so).
bool Id3v2Setting(Registry& reg) {
  const RegValue v = Reg_LoadValue(reg, Registry::kLocalMachine, kSettingsKey, "ID3v2");
  const std::string* text = std::get_if<std::string>(&v);
  return text && (*text == std::string("1\0", 2) || *text == "1");
}

}  // namespace

void ConversionRun(WindowState& state, Host& host, Ui& ui) {
  const std::string thousands_separator = host.ThousandsSeparator();
  static_cast<Pictures&>(state) = PicturesIn(state.ProgramDir);
  state.List1.clear();
  state.List2.clear();
  state.totals = WindowState::Totals{};

  ui.SetBusy(true);
  const std::string chosen = state.chosen_directory;
  state.List1.push_back(chosen);
  Reg_SaveValue(host.registry(), Registry::kLocalMachine, kSettingsKey, "LastPath", chosen,
                Registry::kTypeSz);
  if (state.autorun_mode()) {
    Write_Autorun(host, state.ProgramDir, chosen, state.AutorunDir, state);
  } else if (state.relative) {
    Write_PictureFolder(host, state.ProgramDir, chosen, state.AutorunDir);
  }
  // The pictures as seen from the chosen directory; each page goes up to it first.
  if (state.relative) static_cast<Pictures&>(state) = PicturesIn("Autorun/");

  Context ctx(state, host, ui, PageInputOf(state, host.style(), thousands_separator));
  // Read at every run, so that a changed setting counts from the next click on.
  ctx.id3v2 = state.id3v2 || Id3v2Setting(host.registry());
  WalkScope scope;
  scope.root = chosen;
  scope.follow_links = state.follow_links;
  scope.ui = &ui;
  for (const std::string& p : state.exclude) scope.exclude.emplace_back(p);
  Listing root = ListDirectory(host, chosen, &scope);
  if (state.Check_Subdir == 1) {
    // The walk gives each directory with its listing, in the order of List1; each page is
    // written as soon as its directory is reached.
    size_t pages = 0;
    ui.Progress(pages++, chosen);
    SubdirPaths(ctx, chosen, root);
    WritePageOrGoOn(ctx, chosen, root, chosen);
    TreeWalk walk(host, chosen, std::move(root), &scope);
    std::string d;
    Listing listing;
    while (walk.Next(d, listing)) {
      state.List1.push_back(d);
      ui.Progress(pages++, d);
      SubdirPaths(ctx, d, listing);
      WritePageOrGoOn(ctx, d, listing, d);
    }
  } else {
    SubdirPaths(ctx, chosen, root);
    state.List1.insert(state.List1.end(), state.List2.begin(), state.List2.end());
    ui.Progress(0, chosen);
    WritePageOrGoOn(ctx, chosen, root, DrivelessPath(ctx.style, chosen));
  }
  state.totals.left_out = scope.left_out_folders;
  ui.SetBusy(false);
}

}  // namespace tamblo
