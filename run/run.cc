#include "run/run.h"

#include "autorun/autorun.h"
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

// A directory's page, written here or from what `ahead` built; under ErrorPolicy::kGoOn an
// error that would end the run is passed on as a notice instead, and the run goes on with the
// next directory.
void WritePageOrGoOn(Context& ctx, const std::string& d, Listing& listing,
                     const std::string& link_path, ReadAhead* ahead = nullptr) {
  const ErrorPolicy policy = ctx.options.errors;
  if (!listing.ok && policy != ErrorPolicy::kShowAndEnd) {
    if (ahead) ahead->Skip(d);
    return;
  }
  auto write = [&] {
    if (ahead) {
      ahead->WriteBuiltPage(d, listing);
    } else {
      WriteDirectoryPage(ctx, d, listing, link_path, ctx.result.last_subfolders);
    }
  };
  if (policy != ErrorPolicy::kGoOn) {
    write();
    return;
  }
  try {
    write();
  } catch (RuntimeError& e) {
    e.NamePath(JoinPath(ctx.style, d, "Index.html"));
    ctx.ui.Notice({RunNotice::kSkippedError, e.path(), e.number(), e.in_use()});
  }
}

// The search files put in place at the end of the run; under ErrorPolicy::kGoOn a failure is
// told as a notice, and the older search stays.
void FinishSearch(Context& ctx, SearchFiles& search) {
  try {
    search.Finish();
  } catch (RuntimeError& e) {
    if (ctx.options.errors != ErrorPolicy::kGoOn) throw;
    ctx.ui.Notice({RunNotice::kSkippedError, e.path(), e.number()});
  }
}

// What the run's pages read: the same for every page.
PageInput PageInputOf(const RunOptions& options, const Pictures& pictures,
                      const PathStyle& style, const std::string& thousands_separator) {
  PageInput in;
  in.style = style;
  in.pictures = pictures;
  if (options.autorun) in.autorun_root = options.chosen_directory;
  if (options.relative) in.relative_root = options.chosen_directory;
  in.thousands_separator = thousands_separator;
  in.sound_only = options.sound_only;
  return in;
}

}  // namespace

PageStyle StyleForRun(const RunSettings& settings, const std::optional<PageStyle>& named) {
  if (named) return *named;
  return settings.modern ? PageStyle::kModern : PageStyle::kClassic;
}

unsigned DefaultJobs(bool network_share, double request_ms) {
  // The threads mostly wait on the device, and a waiting thread takes no processor, so their
  // number is not the processors'. On a local disk sixteen are fastest warm (sixty-four
  // took 1.3 to 1.6 times as long) and about as fast as more cold; on a share every request
  // waits a round trip, and sixty-four, keeping four times as many in flight, took a third
  // of sixteen's time (bench/RESULTS.md). Where each request takes a millisecond, 128 took
  // 0.6 to 0.9 of sixty-four's time; where it takes 0.2 ms, sixty-four keep as many in flight
  // as the share answers, and 128 took 1.0 to 1.3 times their time on a loaded machine.
  // 256 were no faster than 128, while each thread adds its buffers (a 100,000-file modern
  // run's peak: 49 MiB with 256, 19 with 64).
  if (!network_share) return 16;
  return request_ms >= 0.5 ? 128 : 64;
}

void ConversionRun(const RunOptions& options, Host& host, Ui& ui, RunResult& result) {
  const std::string thousands_separator = host.ThousandsSeparator();
  result = RunResult{};
  result.pictures = PicturesIn(options.program_dir);

  const bool modern = options.style == PageStyle::kModern;

  ui.SetBusy(true);
  const std::string& chosen = options.chosen_directory;
  result.directories.Add(FolderList::kNone, chosen);
  host.settings().Set("LastPath", chosen);
  // Every folder of the tree is reached from the chosen one as the run found it.
  struct Anchored {
    Host& host;
    ~Anchored() { host.Anchor(std::string()); }
  } anchored{host};
  host.Anchor(chosen);
  if (options.autorun) {
    WriteAutorunLayout(host, options.program_dir, chosen, result.autorun_folder, result.pictures);
  } else if (options.relative && !modern) {
    WritePictureFolder(host, options.program_dir, chosen, result.autorun_folder);
  }
  if (modern) WriteModernAssets(host, chosen);
  // The pictures as seen from the chosen directory; each page goes up to it first.
  if (options.relative) result.pictures = PicturesIn("Autorun/");

  Context ctx(options, result, host, ui,
              PageInputOf(options, result.pictures, host.style(), thousands_separator));
  if (modern) ctx.modern = ModernInputOf(options, host);
  WalkScope scope;
  scope.root = chosen;
  scope.skip_asset_folder = modern;
  scope.follow_links = options.follow_links;
  scope.ui = &ui;
  for (const std::string& p : options.exclude) scope.exclude.emplace_back(p);
  Listing root = ReadListing(host, chosen, &scope);
  if (options.whole_tree) {
    // The walk gives each directory with its listing, in the run's order; each page is
    // written as soon as its directory is reached. With threads, the directories ahead are
    // listed and their pages built meanwhile.
    // The default grows while the reads wait on the device; a number asked for stays.
    const bool share = options.jobs == 0 && host.OnNetworkShare(chosen);
    const double request_ms = share ? host.RoundTripMs(chosen) : 0;
    // On a cold local disk sixty-four threads took 0.66 to 0.82 of sixteen's time (500,000
    // files, bench/RESULTS.md); from the cache 1.0 to 2.2 times it, so they run only while the
    // reads wait on the disk.
    const size_t open_files = host.OpenFilesAtMost();
    const unsigned threads = ReadAhead::ThreadsWithin(
        open_files, options.jobs == 0 ? DefaultJobs(share, request_ms) : options.jobs);
    const unsigned most_threads =
        options.jobs == 0 ? ReadAhead::ThreadsWithin(open_files, kMostJobs) : threads;
    // A whole-tree modern run also writes the search over the tree, told of each page as the
    // run writes it.
    std::unique_ptr<SearchFiles> search;
    if (modern) {
      search = std::make_unique<SearchFiles>(host, chosen, options.labels);
      ctx.search = search.get();
    }
    // With threads, a folder is mostly listed by the walk before its parent's page counts
    // what it holds: those counts are kept for that page rather than listed again.
    std::unique_ptr<ListedCounts> counts;
    std::unique_ptr<ReadAhead> ahead;
    if (threads > 1 && host.ConcurrentReads()) {
      if (modern) {
        counts = std::make_unique<ListedCounts>(options, host.style());
        scope.watcher = counts.get();
        ctx.listed_counts = counts.get();
      }
      ahead = std::make_unique<ReadAhead>(ctx, scope, threads, most_threads, open_files);
    }
    size_t pages = 0;
    ui.Progress(pages++, chosen);
    result.last_subfolders = SubfolderPaths(ctx.style, chosen, root);
    if (ahead) ahead->Entered(chosen, root.subdirs);
    WritePageOrGoOn(ctx, chosen, root, chosen);
    TreeWalk walk(host, chosen, std::move(root), &scope, ahead.get(), &result.directories);
    std::string d;
    Listing listing;
    while (walk.Next(d, listing)) {
      ui.Progress(pages++, d);
      result.last_subfolders = SubfolderPaths(ctx.style, d, listing);
      WritePageOrGoOn(ctx, d, listing, d, ahead.get());
    }
    if (search) FinishSearch(ctx, *search);
  } else {
    result.last_subfolders = SubfolderPaths(ctx.style, chosen, root);
    for (const std::string& sub : result.last_subfolders) {
      result.directories.Add(0, sub.substr(chosen.size()));
    }
    ui.Progress(0, chosen);
    WritePageOrGoOn(ctx, chosen, root, DrivelessPath(ctx.style, chosen));
  }
  result.left_out = scope.left_out_folders;
  ui.SetBusy(false);
}

}  // namespace tamblo
