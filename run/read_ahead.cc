#include "run/read_ahead.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "page/own_page.h"
#include "page/page.h"
#include "platform/error.h"
#include "run/modern_run.h"

namespace tamblo {

namespace {

// The file there is opened once: an own page is then compared with it as it stands open.
bool ForeignPageThere(Context& ctx, const std::string& index_file, const Listing& listing) {
  if (listing.ok && !listing.has_index_page) return false;
  std::unique_ptr<InputFile> older;
  uint64_t size = 0;
  const bool foreign = IsForeignPage(
      ctx.host, index_file, listing.ok ? &listing.index_page_attributes : nullptr, &older, &size);
  // The classic page's note, read through the file opened here, before the folder's tags are.
  ctx.older_note.Clear();
  ctx.older_note_page.clear();
  std::string note;
  if (!foreign && older && ctx.options.style == PageStyle::kClassic && older->ReadNote(note)) {
    ctx.older_note.Parse(note, ctx.options.id3v2);
    ctx.older_note_page = index_file;
  }
  if (!foreign) ctx.page.file.KeepOlder(index_file, std::move(older), size);
  return foreign;
}

// Whether the page `index_file` of `d` is written: another program's page (a manual's, a saved
// web site's) stays as it is, and the links to this folder then lead to it. `foreign`: whether
// the file there was found to be another program's; otherwise it is looked at here.
bool PageWanted(Context& ctx, const std::string& d, const std::string& index_file,
                const Listing& listing, const bool* foreign) {
  ctx.result.last_page = index_file;
  const bool other = foreign ? *foreign : ForeignPageThere(ctx, index_file, listing);
  if (other) {
    // Named as the folder holds it: on a volume that ignores case it may be "index.html".
    ctx.ui.Notice(RunNotice{RunNotice::kForeignPage,
                            listing.index_page_name.empty()
                                ? index_file
                                : JoinPath(ctx.style, d, listing.index_page_name)});
    return false;
  }
  for (const std::string& temporary : listing.temporaries) {
    ctx.host.RemoveStaleTemporary(d, temporary, "Index.html");
  }
  return true;
}

// What became of a page begun by comparing it with the one there.
enum class Compared { kDiffers, kUnchanged, kWritten };

}  // namespace

// A classic page made while it was compared with the older one, and found to differ: its
// bytes, where its file section begins and ends in them, and the rows of its file table.
struct MadePage {
  std::string bytes;
  size_t section_begin = 0, section_end = 0, rows = 0;
};

namespace {

// Whether the page `index_file` of `dir`, made as WriteDirectoryPage makes it, would be what
// the file there holds, byte for byte. The page is made and compared piece by piece, so that
// one that differs is given up where it first differs (its rows are read only when its head
// holds); with IfDiffers::kWrite it goes on from there into its new file instead, and is
// written once made (kWritten), and with kGather it is made whole in `made` (kDiffers), so
// that it is not made again, unless an error comes on the way. A page that raises its
// directory's error, or any other, is taken for one that differs: written, it raises that
// error where it belongs. Holding, or written, it gives its rows in `rows`.
Compared ComparePage(Context& ctx, const std::string& index_file, const Listing& listing,
                     ClassicDirectory& dir, const std::string& link_dir, size_t& rows,
                     IfDiffers if_differs, MadePage* made = nullptr) {
  if (listing.ok && !listing.has_index_page) return Compared::kDiffers;  // no page there yet
  PageFile& file = ctx.page.file;
  if (!file.BeginComparing(index_file, if_differs)) return Compared::kDiffers;
  try {
    WriteHeadAndLinks(ctx.page, dir.dir());
    file.Flush();
    const size_t section_begin = file.held();
    rows = WriteFileSection(ctx.page, dir.Read(), link_dir);
    file.SetNote(dir.note());
    file.Flush();
    const size_t section_end = file.held();
    WritePageFoot(ctx.page);
    file.Finish();
    if (file.written()) return Compared::kWritten;
    const std::string_view bytes = file.made();
    if (bytes.empty()) return Compared::kUnchanged;
    if (made) {
      made->bytes.assign(bytes.data(), bytes.size());
      made->section_begin = section_begin;
      made->section_end = section_end;
      made->rows = rows;
    }
    return Compared::kDiffers;
  } catch (...) {
    file.Abandon();
    return Compared::kDiffers;
  }
}

// What the search needs of a directory, made on the thread that gathered it rather than on
// the run's.
SearchRecords SearchRecordsOf(Context& ctx, const Directory& dir) {
  return MakeSearchRecords(dir, [&ctx](int64_t t) { return ctx.host.ToLocalTime(t); });
}

}  // namespace

void WriteDirectoryPage(Context& ctx, const std::string& d, Listing& listing,
                        const std::string& link_path, const std::vector<std::string>& subfolders) {
  const std::string index_file = JoinPath(ctx.style, d, "Index.html");
  if (!PageWanted(ctx, d, index_file, listing, nullptr)) return;
  // A modern page is gathered once, then compared with the page there or written.
  if (ctx.options.style == PageStyle::kModern) return WriteModernPage(ctx, d, index_file, listing);
  // So is the classic page, its rows as the page comes to them; an error met reading them is
  // raised where the page reaches its row.
  ClassicDirectory dir(ctx, d, listing, subfolders);
  size_t rows = 0;
  const Compared compared =
      ComparePage(ctx, index_file, listing, dir, link_path, rows, IfDiffers::kWrite);
  if (compared != Compared::kDiffers) {
    dir.TakeNames(ctx.result.last_names);
    ctx.result.files += rows;
    ++ctx.result.pages;
    if (compared == Compared::kUnchanged) ++ctx.result.unchanged;
    return;
  }
  Page& page = ctx.page;
  page.file.Begin(index_file);
  try {
    // The head and the links reach the page file before the file section, whose errors are
    // its own.
    WriteHeadAndLinks(page, dir.dir());
    page.file.Flush();
    InFileSection(ctx, index_file, [&] {
      // The names are the window's also where the file section fails; taken, not copied,
      // once the rows are written. Not by a destructor: taking them may run out of memory,
      // which must end the run as error 7 rather than abort it while the error goes up.
      std::exception_ptr failed;
      try {
        rows = WriteFileSection(page, dir.Read(), link_path);
        page.file.SetNote(dir.note());
      } catch (...) {
        failed = std::current_exception();
      }
      dir.TakeNames(ctx.result.last_names);
      if (failed) std::rethrow_exception(failed);
      page.file.Flush();
    });
    WritePageFoot(page);
    page.file.Finish();
    ++ctx.result.pages;
    ctx.result.files += rows;  // only the rows of finished pages count
  } catch (...) {
    page.file.Abandon();
    throw;
  }
}

// A page built ahead is kept as what WriteDirectoryPage does to the page file, in its order:
// the pieces written (each as one write, as the page file made them), where the file section
// begins and ends, its file names, and the error that ended the building, if one did.
struct ReadAhead::Event {
  enum Kind { kPiece, kFileSection, kNames, kAfterFileSection, kError, kEnd } kind;
  std::string bytes;               // kPiece
  bool best_effort = false;        // kPiece written while abandoning: its errors are ignored
  std::vector<std::string> names;  // kNames
  std::exception_ptr error;        // kError
  size_t rows = 0;                 // kEnd: the rows of its file table
};

// The life of a job. Its thread moves it down the left column, the run across; a job is
// in flight (counted in in_flight_, the window ahead) from the moment a thread takes it
// until it is deleted or the run takes it over.
//
//   stage      who has it            next                          in flight
//   kQueued    nobody: in queue_     kListing (a thread takes it)  no
//                                    kOwn (the run needs it first)
//   kListing   its thread lists it   kListed, kFinished            yes
//   kListed    the run may take its  kBuilding (its page is ours), yes
//              listing; its thread   kFinished (another program's
//              looks at its page     page, an "autorun" folder)
//   kBuilding  its thread builds     kWriting (the run writes it), yes
//              the page              kFinished
//   kWriting   the run writes what   kFinished                     yes
//              its thread builds
//   kFinished  the run alone         deleted (released), or kOwn   yes
//                                    when its thread ended before
//                                    its listing was handed over
//   kOwn       the run alone: done   deleted                       no
//              on the spot
//   kDropped   released by the run   deleted by its thread when it yes
//              while its thread      ends
//              works on it
//   kGone      deleted                                             no
//
// Any stage of a thread's (kListing to kWriting) becomes kDropped when the run releases it;
// a thread that finds its job dropped stops working on it.
enum class ReadAhead::Stage {
  kQueued, kListing, kListed, kBuilding, kWriting, kFinished, kOwn, kDropped, kGone
};

struct ReadAhead::Job {
  std::string path;
  std::vector<uint32_t> key;  // the place in the walk's order: see KeyLess
  size_t known_bytes = 0;     // what knowing it takes: see kKnownBytes
  size_t held = 0;            // what it holds in flight: see kHeldBytes
  bool page = true;           // false for a directory named "autorun": listed only
  unsigned runner = kNoRunner;  // the thread that took it, which frees it (see Bury)
  bool below_known = false;   // its thread made its subdirectories known (Entered)
  Stage stage = Stage::kQueued;
  // What its thread found, handed over under the lock.
  std::optional<Listing> listing;  // without its files
  std::exception_ptr list_error;   // instead of the listing
  size_t excluded = 0;    // folders its listing left out (patterns, links leading out)
  std::optional<bool> foreign;  // whether another program's page is where its page would go
  std::exception_ptr failure;   // what ended its thread's work outside what it recorded
  std::vector<Event> events;    // given to the run, not yet taken
  size_t bytes = 0;             // of the pieces among them
  std::string note;                 // of its page, made by its thread: see TagNote
  bool unchanged = false;           // its page would be the one there: then it is not built
  std::vector<std::string> names;   // of an unchanged page: its names and rows
  size_t rows = 0;
  std::vector<std::string> spent_names;  // the run's, of the page before, freed with the job
  // Made by its thread (when the threads write): its page's new file, once its thread is
  // done with it, put in place by its thread where the host can take that back; the run
  // keeps it there, or puts it there. Gone with the job, it leaves the name as it was.
  bool made = false;
  std::unique_ptr<OutputFile> out;
  std::vector<std::string> guessed;  // its subdirectories, made known by its thread
  // Of a modern page in a run with a search: its files' records, set by its thread before
  // the page is checked, for the run to index when it writes the page or leaves it.
  std::optional<SearchRecords> search_records;
  // Its thread's own, without the lock: the events not yet given to the run.
  std::vector<Event> batch;
  size_t batch_bytes = 0;
  bool best_effort = false;
};

// The page file of a thread: every write becomes a piece of the job.
class ReadAhead::Recorder : public OutputFile {
 public:
  Recorder(ReadAhead& owner, Job& job) : owner_(owner), job_(job) {}
  void Write(std::string_view bytes) override {
    owner_.Add(job_, Event{Event::kPiece, std::string(bytes), job_.best_effort, {}, nullptr});
  }
  void Close() override {}  // the run puts the page in place, when it writes it
  // Taken by the run with the page's end.
  void AddNote(std::string_view note) override { job_.note.assign(note); }

 private:
  ReadAhead& owner_;
  Job& job_;
};

// The page file of a thread that writes: the writes go into the page's new file, which is
// handed to the job when the page is finished. Its thread seals it and puts it in place at
// once, so that the run's thread only keeps it there when it takes the page in the walk's
// order (on a share each rename is a round trip); a page not taken (the run stopped before
// it) is taken back with its job. An error sealing it is the page's error where it ends.
class ReadAhead::Holder : public OutputFile {
 public:
  Holder(Job& job, std::unique_ptr<OutputFile> out) : job_(job), out_(std::move(out)) {}
  void Write(std::string_view bytes) override { out_->Write(bytes); }
  void AddNote(std::string_view note) override { out_->AddNote(note); }
  // The run looks at the job's file only once it has taken the end of the page, which its
  // thread hands over under the lock after this: the lock is not taken here.
  void Close() override {
    out_->Seal();
    out_->PlaceAhead();
    job_.out = std::move(out_);
  }

 private:
  Job& job_;
  std::unique_ptr<OutputFile> out_;
};

// The run's page file for a page its thread wrote: finishing it keeps the new file in place,
// or puts it there where its thread did not. It is finished once the run has taken the end of
// the page, after its thread left the file in the job (see Holder).
class ReadAhead::Handed : public OutputFile {
 public:
  explicit Handed(Job& job) : job_(job) {}
  void Write(std::string_view) override {}  // the thread wrote every piece
  void Close() override {
    std::unique_ptr<OutputFile> out = std::move(job_.out);
    if (!out) throw RuntimeError(kErrOutOfMemory);  // not kept by its thread
    out->Close();
  }

 private:
  Job& job_;
};

// The lock as the run's calls that may release jobs hold it: what they left to the run to free
// (run_graves_) is freed once the lock is let go.
class ReadAhead::RunLock {
 public:
  explicit RunLock(ReadAhead& owner) : owner_(owner), hold_(owner.m_) {}
  ~RunLock() { dead_.swap(owner_.run_graves_); }  // then hold_ lets go, then dead_ is freed

 private:
  ReadAhead& owner_;
  std::vector<Node> dead_;
  Lock hold_;
};

namespace {

// The run is over, or no longer wants the job: a thread stops building what nobody will take.
struct Stopped {};

// A thread building ahead shows nothing: what it meets is raised by the run in its place.
class NoUi : public Ui {
 public:
  void MessageBox(const std::string&, const std::string&, int) override {}
};

}  // namespace

// The walk's order on keys, a directory's key being its parent's followed by its own index
// among its siblings: a directory comes before everything below it, the subdirectories of a
// directory all come before anything deeper below it, and deeper down the subtrees come in
// the order of the subdirectories they belong to.
bool ReadAhead::KeyLess::operator()(const Job* a, const Job* b) const {
  const std::vector<uint32_t>& x = a->key;
  const std::vector<uint32_t>& y = b->key;
  size_t p = 0;
  while (p < x.size() && p < y.size() && x[p] == y[p]) ++p;
  if (p == x.size() || p == y.size()) return x.size() < y.size();
  const bool x_child = x.size() == p + 1, y_child = y.size() == p + 1;
  if (x_child != y_child) return x_child;
  return x[p] < y[p];
}

ReadAhead::ReadAhead(Context& ctx, WalkScope& scope, unsigned threads, unsigned most_threads,
                     size_t open_files_at_most)
    : ctx_(ctx),
      scope_(scope),
      writes_(ctx.host.ConcurrentWrites()),
      options_(ctx.options),
      threads_wanted_(threads),
      most_threads_(std::max(threads, most_threads)),
      open_files_at_most_(open_files_at_most),
      allowed_(threads),
      ahead_dirs_(AheadDirs(threads, open_files_at_most)),
      out_of_memory_(std::make_exception_ptr(RuntimeError(kErrOutOfMemory))),
      graves_(most_threads_) {
  for (unsigned i = 0; i < most_threads_; ++i) {
    auto t = std::make_unique<Thread>([this, i] { Work(i); });
    if (t->started()) threads_.push_back(std::move(t));
  }
}

size_t ReadAhead::LeastAheadDirs(unsigned threads) {
  // Four times the threads: the run takes the directories in its order, so that the earliest
  // one holds up the rest; with as many directories as threads, sixty-four threads on a share
  // waited for it most of the time and ran slower than sixteen (bench/RESULTS.md).
  return std::min(size_t{256}, std::max(kAheadDirs, size_t{4} * threads));
}

size_t ReadAhead::FilesBesidePages(unsigned threads) {
  return kFilesOfRun + threads * kFilesPerThread;
}

size_t ReadAhead::AheadDirs(unsigned threads, size_t open_files_at_most) {
  // With sixteen threads and 500,000 files warm, a window of sixty-four directories left the
  // threads waiting at its edge half of the run, while the run waited for the one a thread
  // without its processor still had: 256 took 0.6 to 0.75 of its time, and with eight
  // threads 32 directories a thread took 0.75 of the time of 16 a thread.
  const size_t least = LeastAheadDirs(threads);
  size_t dirs = std::min(kMaxAheadDirs, std::max(least, kAheadDirsPerThread * threads));
  if (open_files_at_most != 0) {
    const size_t threads_hold = FilesBesidePages(threads);
    const size_t room = open_files_at_most > threads_hold ? open_files_at_most - threads_hold : 0;
    dirs = std::min(dirs, room / kFilesPerPageAhead);
  }
  return std::max(least, dirs);
}

unsigned ReadAhead::ThreadsWithin(size_t open_files_at_most, unsigned wanted) {
  if (open_files_at_most == 0) return wanted;
  // Beyond the bound a file cannot be opened and a page fails with "too many files"; fewer
  // threads make the same pages. Each thread holds its own files, and each directory ahead
  // holds the files of its page (kFilesPerPageAhead).
  auto held = [](unsigned threads) {
    return FilesBesidePages(threads) + LeastAheadDirs(threads) * kFilesPerPageAhead;
  };
  unsigned threads = wanted;
  while (threads > 1 && held(threads) > open_files_at_most) --threads;
  return threads;
}

ReadAhead::~ReadAhead() {
  {
    Lock hold(m_);
    stop_ = true;
    work_cv_.WakeAll();
    heavy_cv_.WakeAll();
    room_cv_.WakeAll();
    parked_cv_.WakeAll();
  }
  threads_.clear();  // joins them
}

void ReadAhead::Change(Job& job, Stage to, long long added_bytes) {
  auto in_flight = [](Stage s) {
    return s != Stage::kQueued && s != Stage::kOwn && s != Stage::kGone;
  };
  const Stage from = job.stage;
  // The threads that leave such directories alone may take the one after it.
  const bool heavy_left = from == Stage::kQueued && to != Stage::kQueued && job.held >= kHeavyHeld;
  if (from == Stage::kQueued && to != Stage::kQueued) queue_.erase(&job);
  if (in_flight(from) != in_flight(to)) {
    in_flight_ += in_flight(to) ? 1 : size_t(-1);
    held_ += in_flight(to) ? job.held : 0 - job.held;
  }
  job.stage = to;
  job.bytes = static_cast<size_t>(static_cast<long long>(job.bytes) + added_bytes);
  bytes_ = static_cast<size_t>(static_cast<long long>(bytes_) + added_bytes);
  if (to == Stage::kGone) {
    bytes_ -= job.bytes;
    known_bytes_ -= job.known_bytes;
    Bury(jobs_.extract(job.path));
    WakeWorkers(true);
  } else if (heavy_left) {
    WakeWorkers(false);
  }
}

void ReadAhead::Bury(Node node) {
  if (node.empty()) return;
  const Job& job = *node.mapped();
  const unsigned runner = job.runner;
  const size_t held = job.held;
  std::vector<Node>& grave = runner < allowed_ && buried_ < kMaxAheadDirs &&
                                     buried_held_ + held <= kHeldBytes
                                 ? graves_[runner]
                                 : run_graves_;
  try {
    grave.push_back(std::move(node));
  } catch (const std::bad_alloc&) {
    return;  // freed here, as it is
  }
  if (&grave != &run_graves_) {
    ++buried_;
    buried_held_ += held;
  }
}

std::vector<ReadAhead::Node> ReadAhead::TakeGraves(unsigned index) {
  std::vector<Node> dead;
  dead.swap(graves_[index]);
  for (const Node& node : dead) buried_held_ -= node.mapped()->held;
  buried_ -= dead.size();
  return dead;
}

void ReadAhead::Work(unsigned index) {
  // Made before the thread takes any job: when memory runs out here it ends, and the run does
  // on the spot what it would have done.
  try {
    // The thread's own options, counts and page file: nothing of a page is shared.
    const RunOptions options = options_;
    RunResult counts;
    NoUi ui;
    Context worker(options, counts, ctx_.host, ui, ctx_.page.input);
    worker.modern = ctx_.modern;
    worker.listed_counts = ctx_.listed_counts;
    // Its own scope, without a Ui: the run tells of a directory that cannot be listed when it
    // comes to it.
    WalkScope scope;
    scope.root = scope_.root;
    scope.follow_links = scope_.follow_links;
    scope.exclude = scope_.exclude;
    scope.watcher = scope_.watcher;
    Serve(worker, scope, index);
  } catch (...) {
  }
}

void ReadAhead::Serve(Context& worker, WalkScope& scope, unsigned index) {
  const bool takes_heavy = index < kHeavyThreads;
  auto no_job = [&] {
    return queue_.empty() || in_flight_ >= ahead_dirs_ || bytes_ >= kAheadBytes ||
           held_ >= kHeldBytes || (!takes_heavy && (*queue_.begin())->held >= kHeavyHeld);
  };
  // What it left to free is freed without the lock, before it waits or ends.
  auto free_graves = [&] {
    std::vector<Node> dead = TakeGraves(index);
    m_.unlock();
    dead.clear();
    m_.lock();
  };
  Lock hold(m_);
  for (;;) {
    if (!graves_[index].empty() && (stop_ || index >= allowed_ || no_job())) {
      free_graves();
      continue;
    }
    while (!stop_ && index >= allowed_) parked_cv_.Wait(m_);
    while (!stop_ && index < allowed_ && no_job()) {
      ++idle_;
      (takes_heavy ? heavy_cv_ : work_cv_).Wait(m_);
      --idle_;
    }
    if (stop_) {
      if (!graves_[index].empty()) free_graves();
      return;
    }
    if (index >= allowed_) continue;
    Job& job = **queue_.begin();
    Change(job, Stage::kListing);
    job.runner = index;
    std::vector<Node> dead = TakeGraves(index);
    m_.unlock();
    dead.clear();
    std::exception_ptr failure;
    try {
      Run(worker, scope, job);
    } catch (const Stopped&) {
    } catch (const std::bad_alloc&) {
      failure = out_of_memory_;  // made beforehand: making it now could fail in turn
    } catch (...) {
      failure = std::current_exception();
    }
    // Handed over once the handler has ended: from then on only the run's thread holds it.
    m_.lock();
    Finish(job, std::move(failure));
    ChooseThreads();
  }
}

void ReadAhead::ChooseThreads() {
  // Reads that wait on the device (a cold disk) leave the threads idle on the processor, and
  // more of them in flight finish sooner; from the cache more threads only contend.
  if (most_threads_ == threads_wanted_ || ++jobs_done_ % kChooseThreadsEvery != 0) return;
  const uint64_t waited = ctx_.host.ReadsThatWaited();
  const bool waiting = waited - waited_ >= kChooseThreadsEvery;
  waited_ = waited;
  const unsigned allowed = waiting ? most_threads_ : threads_wanted_;
  if (allowed == allowed_) return;
  const bool more = allowed > allowed_;
  allowed_ = allowed;
  ahead_dirs_ = AheadDirs(allowed, open_files_at_most_);
  if (more) {
    parked_cv_.WakeAll();
    WakeWorkers(false);
  }
}

void ReadAhead::Run(Context& worker, WalkScope& scope, Job& job) {
  Listing listing;
  const size_t excluded_before = scope.left_out_folders;
  std::exception_ptr list_error;
  try {
    listing = ReadListing(worker.host, job.path, &scope);
  } catch (...) {
    list_error = std::current_exception();
  }
  if (list_error) {
    Lock hold(m_);
    job.list_error = std::move(list_error);
    WakeRun(job);
    return;
  }
  // Copied and made before the lock is taken, which every thread waits for: all of the
  // listing but its files, which the page takes, and the jobs of its subdirectories.
  std::optional<Listing> handed;
  {
    std::vector<std::string> files = std::move(listing.files);
    handed = listing;
    listing.files = std::move(files);
  }
  std::vector<std::unique_ptr<Job>> below = MakeJobs(job.path, job.key, listing.subdirs);
  {
    Lock hold(m_);
    if (job.stage == Stage::kDropped || stop_) return;
    job.listing = std::move(handed);
    job.excluded = scope.left_out_folders - excluded_before;
    Change(job, Stage::kListed);
    WakeRun(job);
    // Its subdirectories are read ahead before the walk comes to it, as long as not too
    // many directories are known ahead; else the walk makes them known when it enters it.
    if (jobs_.size() < kKnownDirs && known_bytes_ < kKnownBytes) {
      const bool starved = queue_.empty();
      Queue(below, &job.guessed);
      job.below_known = true;
      if (starved) WakeWorkers(false);
    }
    if (!job.page) return;
  }
  const std::string index_file = JoinPath(worker.style, job.path, "Index.html");
  const bool foreign = ForeignPageThere(worker, index_file, listing);
  bool unchanged = false;
  size_t rows = 0;
  std::optional<ClassicDirectory> classic;
  MadePage made;
  // The modern page: gathered and rendered once, then compared, and written if it differs.
  const bool modern = worker.options.style == PageStyle::kModern;
  size_t modern_rows = 0;
  std::exception_ptr gather_error;
  if (!foreign && modern) {
    try {
      Directory dir = GatherModern(worker, job.path, listing);
      modern_rows = dir.rows.size();
      RenderInto(worker, dir);
      // What the search needs of it, made here rather than on the run's thread.
      if (ctx_.search) job.search_records = SearchRecordsOf(worker, dir);
    } catch (...) {
      gather_error = std::current_exception();
    }
    unchanged =
        !gather_error && ModernPageUnchanged(worker, index_file, listing, worker.modern_buffer);
  } else if (!foreign) {
    classic.emplace(worker, job.path, listing, SubfolderPaths(worker.style, job.path, listing));
    // A page that differs is made whole here, and then written as the run will write it.
    unchanged = ComparePage(worker, index_file, listing, *classic, job.path, rows,
                            IfDiffers::kGather, &made) == Compared::kUnchanged;
  }
  std::vector<std::string> names;
  if (unchanged && classic) names = TableNames(classic->dir());
  {
    Lock hold(m_);
    job.foreign = foreign;
    job.unchanged = unchanged;
    if (unchanged) {
      job.names = std::move(names);
      job.rows = modern ? modern_rows : rows;
    }
    if (job.stage == Stage::kListed) Change(job, Stage::kBuilding);
    WakeRun(job);
    if (job.stage != Stage::kBuilding) return;
  }
  if (foreign || unchanged) return;
  if (modern) {
    BuildModern(worker, job, modern_rows, std::move(gather_error));
  } else {
    Build(worker, job, *classic, made.bytes.empty() ? nullptr : &made);
  }
}

// Begins the page of the job in its thread's page file: with threads that write, its new
// file is made here, as the run would make it when it begins the page, and an error doing so
// is the page's first event (then false).
bool ReadAhead::BeginBuilding(Context& w, Job& job) {
  PageFile& file = w.page.file;
  const std::string index_file = JoinPath(w.style, job.path, "Index.html");
  if (!writes_) {
    file.BeginInto(std::make_unique<Recorder>(*this, job), index_file);
    return true;
  }
  std::unique_ptr<OutputFile> out;
  std::exception_ptr create_error;
  try {
    out = ConcerningPath(index_file, [&] { return w.host.Create(index_file); });
    out->TakeOlder(file.TakeSpareOlder());  // compared with, when the page was made
  } catch (...) {
    create_error = std::current_exception();
  }
  if (create_error) {
    job.best_effort = true;
    file.Abandon();
    Add(job, Event{Event::kError, {}, false, {}, std::move(create_error)});
    return false;
  }
  job.made = true;  // read by the run once it has taken the page's first part: see Holder
  file.BeginInto(std::make_unique<Holder>(job, std::move(out)), index_file);
  return true;
}

// What WriteModernPage does with a page gathered and rendered into w.modern_buffer, or with
// the error that its gathering met, into pieces of the job.
void ReadAhead::BuildModern(Context& w, Job& job, size_t rows, std::exception_ptr error) {
  auto mark = [&](Event::Kind kind) { Add(job, Event{kind, {}, false, {}, nullptr}); };
  PageFile& file = w.page.file;
  job.best_effort = false;
  if (!BeginBuilding(w, job)) return;
  mark(Event::kFileSection);
  if (error) {
    job.best_effort = true;
    file.Abandon();
    Add(job, Event{Event::kError, {}, false, {}, std::move(error)});
    return;
  }
  mark(Event::kAfterFileSection);
  try {
    file.Part(w.modern_buffer);
    file.Finish();
  } catch (const Stopped&) {
    file.Abandon();
    throw;
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    job.best_effort = true;
    file.Abandon();
    Add(job, Event{Event::kError, {}, false, {}, std::move(error)});
    return;
  }
  Add(job, Event{Event::kEnd, {}, false, {}, nullptr, rows});
}

// What WriteDirectoryPage does with `dir`, into pieces of the job; the errors are recorded
// where the page reaches them.
void ReadAhead::Build(Context& w, Job& job, ClassicDirectory& dir, const MadePage* made) {
  auto mark = [&](Event::Kind kind) { Add(job, Event{kind, {}, false, {}, nullptr}); };
  // Called once the handler has ended, so that the error is handed over whole: a thread
  // that still held it would free it unseen by the run's thread.
  auto fail = [&](std::exception_ptr error) {
    job.best_effort = true;
    w.page.file.Abandon();
    Add(job, Event{Event::kError, {}, false, {}, std::move(error)});
  };
  job.best_effort = false;
  Page& page = w.page;
  if (!BeginBuilding(w, job)) return;
  // A page made already goes to the page file in the pieces in which making it gives them: it
  // is no longer than one piece of writing.
  const std::string_view made_bytes = made ? std::string_view(made->bytes) : std::string_view();
  std::exception_ptr error;
  try {
    if (made) {
      page.file.Part(made_bytes.substr(0, made->section_begin));
    } else {
      WriteHeadAndLinks(page, dir.dir());
    }
    page.file.Flush();
    mark(Event::kFileSection);
    std::exception_ptr section_error;
    size_t rows = 0;
    try {
      // The names reach the run before any piece of the file table, as the run alone has
      // them before the first row is written.
      Add(job, Event{Event::kNames, {}, false, TableNames(dir.dir()), nullptr});
      if (made) {
        page.file.Part(
            made_bytes.substr(made->section_begin, made->section_end - made->section_begin));
        rows = made->rows;
      } else {
        rows = WriteFileSection(page, dir.Read(), job.path);
      }
      page.file.SetNote(dir.note());
      page.file.Flush();
    } catch (const Stopped&) {
      throw;
    } catch (...) {
      section_error = std::current_exception();
    }
    if (section_error) {
      dir.ForgetError();
      return fail(std::move(section_error));
    }
    mark(Event::kAfterFileSection);
    if (made) {
      page.file.Part(made_bytes.substr(made->section_end));
    } else {
      WritePageFoot(page);
    }
    page.file.Finish();
    Add(job, Event{Event::kEnd, {}, false, {}, nullptr, rows});
  } catch (const Stopped&) {
    page.file.Abandon();
    throw;
  } catch (...) {
    error = std::current_exception();
  }
  if (error) fail(std::move(error));
}

void ReadAhead::Add(Job& job, Event event) {
  const Event::Kind kind = event.kind;
  if (kind == Event::kPiece) job.batch_bytes += event.bytes.size();
  job.batch.push_back(std::move(event));
  if (kind == Event::kError || kind == Event::kEnd || job.batch_bytes >= kBatchBytes) {
    Publish(job);
  }
}

void ReadAhead::Publish(Job& job) {
  Lock hold(m_);
  // Waits while the page's parts fill its share and the run is not yet writing it.
  while (!stop_ && job.stage == Stage::kBuilding && job.bytes >= kPageAhead) {
    ++room_waiting_;
    room_cv_.Wait(m_);
    --room_waiting_;
  }
  if (stop_ || job.stage == Stage::kDropped) throw Stopped{};
  for (Event& e : job.batch) job.events.push_back(std::move(e));
  job.batch.clear();
  Change(job, job.stage, static_cast<long long>(job.batch_bytes));
  job.batch_bytes = 0;
  WakeRun(job);
}

void ReadAhead::WakeRun(const Job& job) {
  if (run_waits_for_ == &job) run_cv_.WakeOne();
}

void ReadAhead::WakeWorkers(bool low_water) {
  // Threads that stopped at the window's edge start again when half of it is free, so that
  // they are not woken for every page taken.
  if (idle_ == 0 || queue_.empty() || stop_) return;
  const bool room = low_water ? in_flight_ <= ahead_dirs_ / 2 && bytes_ <= kAheadBytes / 2 &&
                                    held_ <= kHeldBytes / 2
                              : in_flight_ < ahead_dirs_ && bytes_ < kAheadBytes &&
                                    held_ < kHeldBytes;
  if (!room) return;
  heavy_cv_.WakeAll();
  // The other threads would only wait again.
  if ((*queue_.begin())->held < kHeavyHeld) work_cv_.WakeAll();
}

void ReadAhead::WakeRoom() {
  if (room_waiting_ > 0) room_cv_.WakeAll();
}

void ReadAhead::Finish(Job& job, std::exception_ptr failure) {
  if (job.stage == Stage::kDropped) {
    Change(job, Stage::kGone);
    return;
  }
  job.failure = std::move(failure);
  Change(job, Stage::kFinished);
  WakeRun(job);
}

void ReadAhead::Release(Job& job) {
  switch (job.stage) {
    case Stage::kListing:
    case Stage::kListed:
    case Stage::kBuilding:
    case Stage::kWriting:
      Change(job, Stage::kDropped);  // its thread deletes it
      WakeRoom();
      return;
    case Stage::kDropped:
    case Stage::kGone:
      return;
    case Stage::kQueued:
    case Stage::kFinished:
    case Stage::kOwn:
      Change(job, Stage::kGone);
      return;
  }
}

ReadAhead::Job* ReadAhead::Find(const std::string& dir) {
  const auto found = jobs_.find(dir);
  return found == jobs_.end() ? nullptr : found->second.get();
}

std::vector<std::unique_ptr<ReadAhead::Job>> ReadAhead::MakeJobs(
    const std::string& dir, const std::vector<uint32_t>& key,
    const std::vector<std::string>& names) const {
  std::vector<std::unique_ptr<Job>> jobs;
  jobs.reserve(names.size());
  for (uint32_t i = 0; i < names.size(); ++i) {
    auto job = std::make_unique<Job>();
    job->path = EntryPath(ctx_.style, dir, names[i]);
    job->key = key;
    job->key.push_back(i);
    job->page = !IsAutorunName(names[i]);
    job->held = job->path.size() * kHeldPerPathByte;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

void ReadAhead::Queue(std::vector<std::unique_ptr<Job>>& jobs, std::vector<std::string>* made) {
  const bool heavy_first = !queue_.empty() && (*queue_.begin())->held >= kHeavyHeld;
  for (std::unique_ptr<Job>& job : jobs) {
    Job* j = job.get();
    if (!jobs_.emplace(j->path, std::move(job)).second) continue;  // known already
    queue_.insert(j);
    if (made) made->push_back(j->path);
    // Its path as the key and the job's own (and its parent's list), its place in the order.
    j->known_bytes = j->path.size() * (made ? 3 : 2) + j->key.size() * sizeof(uint32_t);
    known_bytes_ += j->known_bytes;
  }
  // One of them comes before a directory that only some threads take: the others may take it.
  if (heavy_first && (*queue_.begin())->held < kHeavyHeld) WakeWorkers(false);
}

void ReadAhead::Entered(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<uint32_t> key;
  {
    RunLock hold(*this);
    Job* job = Find(dir);
    // Its thread made the subdirectories of its listing known already: these are they.
    if (job && job->below_known) {
      if (!job->page) Release(*job);
      return;
    }
    if (job) key = job->key;
  }
  // Made without the lock; those known meanwhile are freed after it.
  std::vector<std::unique_ptr<Job>> jobs = MakeJobs(dir, key, names);
  RunLock hold(*this);
  const bool starved = queue_.empty();
  Queue(jobs, nullptr);
  Job* job = Find(dir);
  if (job && !job->page) Release(*job);
  if (starved) WakeWorkers(false);
}

void ReadAhead::Passed(const std::string& dir) {
  RunLock hold(*this);
  if (Job* job = Find(dir)) Drop(*job);
}

void ReadAhead::Skip(const std::string& dir) {
  RunLock hold(*this);
  if (Job* job = Find(dir)) Release(*job);
}

void ReadAhead::Drop(Job& job) {
  // What was read ahead below a directory that the walk does not enter goes with it.
  const std::vector<std::string> below = std::move(job.guessed);
  Release(job);
  for (const std::string& path : below) {
    if (Job* j = Find(path)) Drop(*j);
  }
}

void ReadAhead::WaitForRun(Job& job, bool (*ready)(const Job&)) {
  while (!ready(job)) {
    run_waits_for_ = &job;
    run_cv_.Wait(m_);
    run_waits_for_ = nullptr;
  }
}

Listing ReadAhead::List(const std::string& dir) {
  {
    Lock hold(m_);
    if (Job* job = Find(dir)) {
      if (job->stage == Stage::kQueued) {
        Change(*job, Stage::kOwn);
      } else if (job->stage != Stage::kOwn) {
        WaitForRun(*job, [](const Job& j) {
          return j.listing || j.list_error || j.stage == Stage::kFinished;
        });
        if (job->list_error) std::rethrow_exception(job->list_error);
        if (job->listing) {
          // What listing it on the spot would have told and counted.
          if (!job->listing->ok && scope_.ui) {
            scope_.ui->Notice(RunNotice{RunNotice::kUnlistable, dir});
          }
          scope_.left_out_folders += job->excluded;
          Listing listing = std::move(*job->listing);
          job->listing.reset();
          return listing;
        }
        if (job->failure) std::rethrow_exception(job->failure);
        Change(*job, Stage::kOwn);  // given up on: done here
      }
    }
  }
  return ReadListing(ctx_.host, dir, &scope_);
}

void ReadAhead::WriteBuiltPage(const std::string& dir, Listing& listing) {
  Job* job = nullptr;
  {
    RunLock hold(*this);
    job = Find(dir);
    if (job) {
      if (job->stage == Stage::kQueued || job->stage == Stage::kOwn) {
        Release(*job);
        job = nullptr;
      } else {
        WaitForRun(*job, [](const Job& j) { return j.foreign || j.stage == Stage::kFinished; });
        if (!job->foreign) {
          // Its thread ended before it looked at the page: with what ended it, or (when
          // nothing did) the run does the page itself.
          const std::exception_ptr failure = job->failure;
          Release(*job);
          if (failure) std::rethrow_exception(failure);
          job = nullptr;
        }
      }
    }
  }
  if (!job) {
    WriteDirectoryPage(ctx_, dir, listing, dir, ctx_.result.last_subfolders);
    return;
  }
  const bool foreign = *job->foreign;
  struct Releasing {
    ReadAhead& owner;
    Job& job;
    ~Releasing() {
      RunLock hold(owner);
      owner.Release(job);
    }
  } releasing{*this, *job};
  taken_.clear();
  taken_next_ = 0;
  const std::string index_file = JoinPath(ctx_.style, dir, "Index.html");
  if (!PageWanted(ctx_, dir, index_file, listing, &foreign)) return;
  if (job->unchanged) {
    // The names of the page before go with the job, freed by its thread (see graves_).
    if (ctx_.options.style == PageStyle::kClassic) ctx_.result.last_names.swap(job->names);
    ctx_.result.files += job->rows;
    ++ctx_.result.pages;
    ++ctx_.result.unchanged;
    // A page left as it is still counts for the search, as a page written.
    if (ctx_.search && job->search_records) ctx_.search->Add(*job->search_records);
    return;
  }
  Replay(*job);
}

ReadAhead::Event ReadAhead::Next(Job& job) {
  if (taken_next_ == taken_.size()) {
    Lock hold(m_);
    if (job.stage == Stage::kBuilding) {
      Change(job, Stage::kWriting);
      WakeRoom();
    }
    while (job.events.empty()) {
      if (job.stage == Stage::kFinished) {
        // Its thread ended without recording the end of the page: what ended it is raised
        // here, as the run met it.
        if (job.failure) std::rethrow_exception(job.failure);
        throw std::logic_error("a page built ahead ended unrecorded");
      }
      run_waits_for_ = &job;
      run_cv_.Wait(m_);
      run_waits_for_ = nullptr;
    }
    taken_.clear();
    taken_next_ = 0;
    taken_.swap(job.events);
    Change(job, job.stage, -static_cast<long long>(job.bytes));
    WakeRoom();
    WakeWorkers(true);
  }
  return std::move(taken_[taken_next_++]);
}

// WriteDirectoryPage with the parts made ahead: the same writes of the page, and every error
// raised where WriteDirectoryPage would have met it.
void ReadAhead::Replay(Job& job) {
  const std::string& index_file = ctx_.result.last_page;
  PageFile& file = ctx_.page.file;
  Event e;
  if (writes_) {
    e = Next(job);  // once its thread has made the page's file, or failed to
    if (!job.made) std::rethrow_exception(e.error);  // where making it here would have failed
    file.BeginInto(std::make_unique<Handed>(job), index_file);
  } else {
    file.Begin(index_file);
  }
  auto put = [&](const Event& e) {
    if (!e.best_effort) return file.WriteThrough(e.bytes);
    try {
      file.WriteThrough(e.bytes);
    } catch (...) {
    }
  };
  try {
    if (!writes_) e = Next(job);
    for (; e.kind == Event::kPiece; e = Next(job)) put(e);
    if (e.kind == Event::kError) std::rethrow_exception(e.error);
    // kFileSection: the part that the file section's handler covers.
    InFileSection(ctx_, index_file, [&] {
      for (e = Next(job); e.kind == Event::kPiece || e.kind == Event::kNames; e = Next(job)) {
        if (e.kind == Event::kNames) {
          ctx_.result.last_names.swap(e.names);
          job.spent_names = std::move(e.names);  // those of the page before: see graves_
        } else {
          put(e);
        }
      }
      if (e.kind == Event::kError) std::rethrow_exception(e.error);
    });
    // kAfterFileSection
    for (e = Next(job); e.kind == Event::kPiece; e = Next(job)) put(e);
    if (e.kind == Event::kError) std::rethrow_exception(e.error);
    file.SetNote(job.note);  // where the run writes the page (its thread wrote it: set there)
    file.Finish();
    ctx_.result.files += e.rows;
    ++ctx_.result.pages;
    if (ctx_.search && job.search_records) ctx_.search->Add(*job.search_records);
  } catch (...) {
    file.Abandon();
    throw;
  }
}

}  // namespace tamblo
