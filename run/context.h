// What one run works with: its options, the host, the user interface and the page.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "page/modern_page.h"
#include "page/page.h"
#include "page/search_index.h"
#include "platform/host.h"
#include "run/run.h"
#include "run/walk.h"

namespace tamblo {

/// One thread's share of a run: the run's own, or a thread's that builds pages ahead.
struct Context {
  Context(const RunOptions& o, RunResult& r, Host& h, Ui& u, PageInput in)
      : options(o), result(r), host(h), ui(u), style(h.style()), page(h, std::move(in)) {}

  const RunOptions& options;
  RunResult& result;  ///< what its pages counted
  Host& host;
  Ui& ui;
  PathStyle style;
  Page page;
  ModernPageInput modern;     ///< what the modern pages of the run share
  std::string modern_buffer;  ///< a modern page being rendered, kept from page to page
  /// The search of a whole-tree modern run, told of each page written; set per run.
  SearchFiles* search = nullptr;
};

/// The run's own files, which no page lists: "Index.html", "shelexec.exe", "Autorun.inf",
/// in any case.
bool IsRunFile(const std::string& name);

/// The file section of the page `index_file` of `dir`: its rows link through `link_path`.
/// `listing` is the directory's listing (its file names are taken over); `names` receives
/// the names of its table, sorted, and `sorted`, when given, is called then, before the first
/// row is written. Whatever fails leaves it as it came.
void WriteFileSection(Context& ctx, const std::string& link_path, const std::string& dir,
                      Listing& listing, std::vector<std::string>& names,
                      const std::function<void()>& sorted = nullptr);

/// Runs `body` under the file section's handler: an error gives up the page being written
/// (an older one stays); under ErrorPolicy::kShowAndEnd it shows the file section's message
/// and ends the program (ProgramEnd), otherwise it leaves naming `index_file` when it names
/// nothing closer.
void InFileSection(Context& ctx, const std::string& index_file,
                   const std::function<void()>& body);

}  // namespace tamblo
