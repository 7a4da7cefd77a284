// The pages of a run: written on the spot, or built ahead of the run's order on threads of
// their own.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "run/context.h"
#include "run/walk.h"

namespace tamblo {

/// The page of `d`: head, links to `subfolders`, file section, footer; its rows link through
/// `link_path`. It counts into the context's result, and leaves there the page and the
/// file names of its table.
void WriteDirectoryPage(Context& ctx, const std::string& d, Listing& listing,
                        const std::string& link_path, const std::vector<std::string>& subfolders);

/// Work ahead of a whole-tree run. Threads list the directories that the walk will reach and
/// build their pages in memory, earliest in the walk's order first, at most a fixed number of
/// directories and bytes ahead. What the user sees keeps the order of the run: the run takes
/// every listing and writes every page itself, one after another, and an error of a listing,
/// a tag read or a page reaches the run where it would have without the threads, after the
/// same pages. What was made ahead and not taken is dropped with this object.
///
/// A directory whose work no thread has begun when the run needs it is done by the run on
/// the spot, as without threads.
struct MadePage;

class ReadAhead : public Lister {
 public:
  /// `threads` reading threads besides the run's own, growing to `most_threads` while the
  /// reads wait on the device (Host::ReadsThatWaited) and back again when they no longer do;
  /// `ctx` and `scope` are the run's and outlive this object. `open_files_at_most`
  /// (Host::OpenFilesAtMost, 0 for no bound) bounds the directories ahead (AheadDirs).
  ReadAhead(Context& ctx, WalkScope& scope, unsigned threads, unsigned most_threads = 0,
            size_t open_files_at_most = 0);
  ~ReadAhead() override;

  /// The walk entered `dir` (also the root, before its own page): its subdirectories are
  /// read ahead from now on.
  void Entered(const std::string& dir, const std::vector<std::string>& names) override;
  void Passed(const std::string& dir) override;
  Listing List(const std::string& dir) override;

  /// Writes the page of `dir`, whose listing List gave, as WriteDirectoryPage would
  /// (whole-tree mode).
  void WriteBuiltPage(const std::string& dir, Listing& listing);
  /// The run gives `dir`, whose listing List gave, no page: what was built for it goes.
  void Skip(const std::string& dir);

  /// Directories and bytes of pages that the threads may hold ahead of the run. The
  /// directories scale with the threads (AheadDirs): each waits for the earliest one, which
  /// its thread still works on, and on a share that takes as long as dozens of others; on a
  /// machine whose processors are taken away for milliseconds, so does a thread whose
  /// processor is gone, while the others go on only as far as the window reaches.
  static constexpr size_t kAheadDirs = 64;
  static constexpr size_t kAheadDirsPerThread = 32;
  static constexpr size_t kMaxAheadDirs = 512;  // each may hold its page's files open
  /// At least LeastAheadDirs(threads); more, up to kAheadDirsPerThread a thread, where
  /// `open_files_at_most` (0: no bound) leaves room for their files besides the threads'.
  static size_t AheadDirs(unsigned threads, size_t open_files_at_most = 0);
  static size_t LeastAheadDirs(unsigned threads);
  /// The most files one reading thread holds open at once: the sound files opened ahead of
  /// their rows (16), the older page, the new one, its folder and the folder it lists.
  static constexpr size_t kFilesPerThread = 20;
  /// Those a page made ahead holds until the run takes it: the new file, its folder, and the
  /// older page that it replaced, locked until then.
  static constexpr size_t kFilesPerPageAhead = 3;
  /// Those the rest of a run holds open besides the directories ahead (AheadDirs): its page,
  /// the settings, the search's files, the standard streams, with room to spare. The host's
  /// own (folders kept open, files being closed aside) are not among Host::OpenFilesAtMost.
  static constexpr size_t kFilesOfRun = 64;
  /// The files a run with `threads` reading threads holds besides the pages ahead: the
  /// bound of open files leaves the rest to those, as AheadDirs and ThreadsWithin count.
  static size_t FilesBesidePages(unsigned threads);
  /// `wanted` threads, or fewer where `open_files_at_most` (Host::OpenFilesAtMost) would be
  /// exceeded by them and the least of the directories ahead: 1 then means the run alone.
  static unsigned ThreadsWithin(size_t open_files_at_most, unsigned wanted);
  /// Directories after which the threads' number is chosen anew, and the reads that waited
  /// among them that make it grow: one a directory.
  static constexpr size_t kChooseThreadsEvery = 16;
  static constexpr size_t kAheadBytes = size_t{16} << 20;
  /// Bytes of one page held ahead before its thread waits for the run to take them.
  static constexpr size_t kPageAhead = size_t{512} << 10;
  /// Directories known ahead, to be listed.
  static constexpr size_t kKnownDirs = 4096;
  /// Bytes that the directories known ahead may take, their paths and places in the order:
  /// in a deep tree each is long.
  static constexpr size_t kKnownBytes = size_t{4} << 20;
  /// What a directory in flight holds for each byte of its path: its page names the path
  /// several times, and its thread builds the page with copies of it (links, pieces). In a
  /// tree thousands of folders deep each path is tens of kilobytes, so that the window ahead
  /// is bounded by these bytes too, whatever the threads: at ordinary depths they never bind.
  static constexpr size_t kHeldPerPathByte = 16;
  static constexpr size_t kHeldBytes = size_t{4} << 20;
  /// Directories with a path of a kilobyte or more are taken by the first kHeavyThreads
  /// threads only: what a thread's allocator keeps after building one of their pages stays
  /// with that thread, so that with every thread taking them a deep tree's peak grew with the
  /// threads (64 threads, 10,000 folders deep: 73 MiB, where 4 took 24).
  static constexpr size_t kHeavyHeld = kHeldPerPathByte * 1024;
  static constexpr unsigned kHeavyThreads = 4;
  /// Bytes of a page that its thread gathers before it hands them on.
  static constexpr size_t kBatchBytes = size_t{128} << 10;

 private:
  struct Event;
  struct Job;
  enum class Stage;
  class Recorder;
  class Holder;
  class Handed;
  class RunLock;
  using Node = std::map<std::string, std::unique_ptr<Job>>::node_type;
  static constexpr unsigned kNoRunner = ~0u;
  struct KeyLess {
    bool operator()(const Job* a, const Job* b) const;
  };

  // `index`: the thread's place among the threads, from 0.
  void Work(unsigned index);
  void Serve(Context& worker, WalkScope& scope, unsigned index);
  // Under the lock, once a job is done: the threads allowed to take jobs, by the reads that
  // waited on the device meanwhile.
  void ChooseThreads();
  void Run(Context& worker, WalkScope& scope, Job& job);
  // `made`, where given: the page as its comparing made it, written rather than made again.
  void Build(Context& worker, Job& job, ClassicDirectory& dir, const MadePage* made);
  void BuildModern(Context& worker, Job& job, size_t rows, std::exception_ptr error);
  bool BeginBuilding(Context& worker, Job& job);
  // By the thread building the job: an event of its page, handed on in batches.
  void Add(Job& job, Event event);
  void Publish(Job& job);
  // Under the lock. Change is the one place where a job's stage and the counters that
  // follow from it (in_flight_, bytes_, the queue) change.
  void Change(Job& job, Stage to, long long added_bytes = 0);
  void Finish(Job& job, std::exception_ptr failure);
  void Release(Job& job);
  // Under the lock: a job gone, left to be freed without the lock (see graves_).
  void Bury(Node node);
  // Under the lock: the graves of thread `index`, to free once it lets go of the lock.
  std::vector<Node> TakeGraves(unsigned index);
  void Drop(Job& job);
  Job* Find(const std::string& dir);
  // The jobs of the subdirectories `names` of `dir`, whose key is `key`: made without the
  // lock, then queued under it (those not known already), their paths added to `made`.
  std::vector<std::unique_ptr<Job>> MakeJobs(const std::string& dir,
                                             const std::vector<uint32_t>& key,
                                             const std::vector<std::string>& names) const;
  void Queue(std::vector<std::unique_ptr<Job>>& jobs, std::vector<std::string>* made);
  void WaitForRun(Job& job, bool (*ready)(const Job&));
  // Wakes the run when it waits for `job`: the others' news would only wake it in vain.
  void WakeRun(const Job& job);
  void WakeWorkers(bool low_water);
  void WakeRoom();
  // Without the lock: the next part of a page being written.
  Event Next(Job& job);
  void Replay(Job& job);

  Context& ctx_;
  WalkScope& scope_;
  bool writes_;  // the threads write the pages into their new files, not into memory
  const RunOptions options_;  // copied once, and again once by each thread
  const unsigned threads_wanted_, most_threads_;
  const size_t open_files_at_most_;
  unsigned allowed_;    // threads that may take jobs: those of lower index
  size_t ahead_dirs_;   // AheadDirs(allowed_, open_files_at_most_)
  size_t jobs_done_ = 0;
  uint64_t waited_ = 0;  // Host::ReadsThatWaited when the threads were last chosen
  const std::exception_ptr out_of_memory_;  // what a thread's bad_alloc reaches the run as
  Mutex m_;
  CondVar work_cv_;   // a job to take, or room ahead
  CondVar heavy_cv_;  // the same, for the threads that take directories of long paths
  CondVar run_cv_;    // a job listed, or a part of a page made
  CondVar room_cv_;   // a page became the one written, or its parts were taken
  CondVar parked_cv_; // more threads allowed
  std::map<std::string, std::unique_ptr<Job>> jobs_;
  std::set<Job*, KeyLess> queue_;
  size_t in_flight_ = 0;  // jobs taken by a thread and not released by the run
  size_t bytes_ = 0;      // of page parts not yet taken
  size_t known_bytes_ = 0;  // of the jobs known: see kKnownBytes
  size_t held_ = 0;         // of the jobs in flight: see kHeldBytes
  bool stop_ = false;
  // Who waits: so that a change wakes only those it concerns.
  size_t idle_ = 0;          // threads waiting for a job
  const Job* run_waits_for_ = nullptr;  // the job whose listing or page part the run awaits
  size_t room_waiting_ = 0;  // threads waiting for room for a page's parts
  // Jobs gone, freed without the lock by the thread that took each when it next takes a job
  // or waits: on the run's thread, freeing what another thread's allocator gave waited for
  // that allocator's lock, and under the lock every other thread waited meanwhile. Bounded
  // (buried_, buried_held_) as the window ahead is; beyond, and for threads not allowed to
  // take jobs, they are the run's, freed as it lets go of the lock (RunLock).
  std::vector<std::vector<Node>> graves_;  // by thread
  std::vector<Node> run_graves_;
  size_t buried_ = 0, buried_held_ = 0;
  std::vector<std::unique_ptr<Thread>> threads_;
  // The run's own: the events of the page being written, taken from its job at once.
  std::vector<Event> taken_;
  size_t taken_next_ = 0;
};

}  // namespace tamblo
