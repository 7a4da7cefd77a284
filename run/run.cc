#include "run/run.h"

#include "autorun/autorun.h"
#include "page/own_page.h"
#include "page/page.h"
#include "page/search_index.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "run/context.h"
#include "run/modern_run.h"
#include "run/read_ahead.h"
#include "run/walk.h"
#include "settings/settings.h"

namespace tamblo {
namespace {

// A directory's page, written here or from what `ahead` built; with keep_going an error that
// would end the run is passed on as a notice instead, and the run goes on with the next
// directory.
void WritePageOrGoOn(Context& ctx, const std::string& d, Listing& listing,
                     const std::string& file_pfad, ReadAhead* ahead = nullptr) {
  if (!listing.ok && ctx.state.unlistable_without_page) return;
  auto write = [&] {
    if (ahead) {
      ahead->WritePage(d, listing);
    } else {
      WritePage(ctx, d, listing, file_pfad);
    }
  };
  if (!ctx.state.keep_going) {
    write();
    return;
  }
  try {
    write();
  } catch (RuntimeError& e) {
    e.NamePath(ctx.state.IndexFile);
    ctx.ui.Notice({RunNotice::kSkippedError, e.path(), e.number(), e.in_use()});
  }
}

// The search files put in place at the end of the run; with keep_going a failure is told as a
// notice, and the older search stays.
void FinishSearch(Context& ctx, SearchFiles& search) {
  try {
    search.Finish();
  } catch (RuntimeError& e) {
    if (!ctx.state.keep_going) throw;
    ctx.ui.Notice({RunNotice::kSkippedError, e.path(), e.number()});
  }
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

// The setting "Style" asks for modern pages when it holds "modern", in any case (with its
// terminator or without).
bool ModernStyleSetting(Registry& reg) {
  const RegValue v = Reg_LoadValue(reg, Registry::kLocalMachine, kSettingsKey, "Style");
  const std::string* text = std::get_if<std::string>(&v);
  if (!text) return false;
  std::string t = *text;
  if (!t.empty() && t.back() == '\0') t.pop_back();
  return EqualsLowerAscii(t, "modern");
}

}  // namespace

unsigned DefaultJobs() {
  // The threads mostly wait on the device: on a network share every request waits a round
  // trip, and sixteen keep three times as many requests in flight as four did, which ran
  // three times slower there; on a local disk, warm or cold, sixteen are as fast as four
  // (bench/RESULTS.md). A waiting thread takes no processor, so their number is not the
  // processors'.
  return 16;
}

void ConversionRun(WindowState& state, Host& host, Ui& ui) {
  const std::string thousands_separator = host.ThousandsSeparator();
  static_cast<Pictures&>(state) = PicturesIn(state.ProgramDir);
  state.List1.clear();
  state.List2.clear();
  state.totals = WindowState::Totals{};

  // The style of this run: the setting counts where the command line named none, and is
  // read at every run; the state keeps what was asked for.
  struct KeepStyle {
    WindowState& state;
    PageStyle asked;
    ~KeepStyle() { state.style = asked; }
  } keep_style{state, state.style};
  if (!state.style_given && ModernStyleSetting(host.registry())) state.style = PageStyle::kModern;
  const bool modern = state.style == PageStyle::kModern;

  ui.SetBusy(true);
  const std::string chosen = state.chosen_directory;
  state.List1.push_back(chosen);
  Reg_SaveValue(host.registry(), Registry::kLocalMachine, kSettingsKey, "LastPath", chosen,
                Registry::kTypeSz);
  // Every folder of the tree is reached from the chosen one as the run found it.
  struct Anchored {
    Host& host;
    ~Anchored() { host.Anchor(std::string()); }
  } anchored{host};
  host.Anchor(chosen);
  if (state.autorun_mode()) {
    Write_Autorun(host, state.ProgramDir, chosen, state.AutorunDir, state);
  } else if (state.relative && !modern) {
    Write_PictureFolder(host, state.ProgramDir, chosen, state.AutorunDir);
  }
  if (modern) WriteModernAssets(host, chosen);
  // The pictures as seen from the chosen directory; each page goes up to it first.
  if (state.relative) static_cast<Pictures&>(state) = PicturesIn("Autorun/");

  Context ctx(state, host, ui, PageInputOf(state, host.style(), thousands_separator));
  // Read at every run, so that a changed setting counts from the next click on.
  ctx.id3v2 = state.id3v2 || Id3v2Setting(host.registry());
  if (modern) ctx.modern = ModernInputOf(state, host);
  WalkScope scope;
  scope.root = chosen;
  scope.skip_asset_folder = modern;
  scope.follow_links = state.follow_links;
  scope.ui = &ui;
  for (const std::string& p : state.exclude) scope.exclude.emplace_back(p);
  Listing root = ListDirectory(host, chosen, &scope);
  if (state.Check_Subdir == 1) {
    // The walk gives each directory with its listing, in the order of List1; each page is
    // written as soon as its directory is reached. With threads, the directories ahead are
    // listed and their pages built meanwhile.
    const unsigned threads = state.Jobs == 0 ? DefaultJobs() : state.Jobs;
    // A whole-tree modern run also writes the search over the tree, told of each page as the
    // run writes it.
    std::unique_ptr<SearchFiles> search;
    if (modern) {
      search = std::make_unique<SearchFiles>(host, chosen, state.labels);
      ctx.search = search.get();
    }
    std::unique_ptr<ReadAhead> ahead;
    if (threads > 1 && host.ConcurrentReads()) {
      ahead = std::make_unique<ReadAhead>(ctx, scope, threads);
    }
    size_t pages = 0;
    ui.Progress(pages++, chosen);
    SubdirPaths(ctx, chosen, root);
    if (ahead) ahead->Entered(chosen, root.subdirs);
    WritePageOrGoOn(ctx, chosen, root, chosen);
    TreeWalk walk(host, chosen, std::move(root), &scope, ahead.get());
    std::string d;
    Listing listing;
    while (walk.Next(d, listing)) {
      state.List1.push_back(d);
      ui.Progress(pages++, d);
      SubdirPaths(ctx, d, listing);
      WritePageOrGoOn(ctx, d, listing, d, ahead.get());
    }
    if (search) FinishSearch(ctx, *search);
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
