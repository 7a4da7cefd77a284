// What one run works with: its options, the host, the user interface and the page.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "page/directory.h"
#include "page/modern_page.h"
#include "page/page.h"
#include "page/search_index.h"
#include "platform/host.h"
#include "run/run.h"
#include "run/tag_note.h"
#include "run/walk.h"

namespace tamblo {

class ListedCounts;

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
  /// The counts of folders that a whole-tree modern run's walk listed; set per run.
  ListedCounts* listed_counts = nullptr;
  /// The note of the older classic page looked at last, and that page's path: the tags its
  /// run read, for the folder's page being made now.
  TagNote older_note;
  std::string older_note_page;
};

/// The run's own files, which no page lists: "Index.html", "shelexec.exe", "Autorun.inf",
/// in any case.
bool IsRunFile(const std::string& name);

/// The directory `d` as the classic page shows it, gathered in two steps, so that the host
/// is asked in the order in which the page is written: made, it holds the subfolders
/// (`subfolders`, full paths) and a row for every file of the listing but the run's own (the
/// file names are taken over), sorted, each with its kind; Read then reads the rows, when the
/// page comes to its file section.
class ClassicDirectory {
 public:
  ClassicDirectory(Context& ctx, const std::string& d, Listing& listing,
                   const std::vector<std::string>& subfolders);
  ClassicDirectory(const ClassicDirectory&) = delete;
  ClassicDirectory& operator=(const ClassicDirectory&) = delete;

  /// As gathered so far.
  const Directory& dir() const { return dir_; }
  /// The directory with the facts of the rows that the page shows and, for MP3 files, their
  /// tags, read in the rows' order the first time; later calls read nothing. An error reading
  /// a row ends the reading there and is kept at that row (Directory::error), so that the
  /// page raises it where it reaches the row.
  const Directory& Read();
  /// The names of its file table into `names`, once the page is done with them (see
  /// TakeTableNames).
  void TakeNames(std::vector<std::string>& names) { TakeTableNames(dir_, names); }
  /// Lets go of the error kept at its row, raised by the page and passed on: a thread reading
  /// ahead must hold nothing of an error that the run's thread now has.
  void ForgetError() {
    if (dir_.error) dir_.error->raised = nullptr;
  }
  /// Once read: the note of its MP3 files' tags, for its page (see TagNote); empty when
  /// there is none.
  const std::string& note() const { return note_; }

 private:
  Context& ctx_;
  Directory dir_;
  bool read_ = false;
  std::string note_;
};

/// Runs `body` under the file section's handler: an error gives up the page being written
/// (an older one stays); under ErrorPolicy::kShowAndEnd it shows the file section's message
/// and ends the program (ProgramEnd), otherwise it leaves naming `index_file` when it names
/// nothing closer.
void InFileSection(Context& ctx, const std::string& index_file,
                   const std::function<void()>& body);

}  // namespace tamblo
