// A slow network share for the benchmark: serves the folder SOURCE at MOUNTPOINT through FUSE
// and answers every request DELAY_US microseconds after it came, as a share answers each
// request one round trip later. The share does each request at once and holds its answer back
// until then, so that any number of requests can be in flight, each costing the same round
// trip: a client that keeps more in flight finishes sooner, as on a NAS, whose wire and server
// answer many clients side by side. Extended attributes pass through to the source folder like
// every other request, one round trip later, as an SMB share ("ea support", streams) or an
// NFS 4.2 share carries user attributes. The client keeps what it was told for a second (entries
// and attributes), as the kernel's SMB client does by default; file contents are fetched anew
// at every open.
//
// With --sleep, the share's thread waits out the delay in each request instead, on up to 1,024
// threads: the earlier model, kept for comparison. Its threads contend in the kernel for the
// one queue of requests, so that its round trips grow with the requests in flight, and the
// share tops out at a few tens of thousands of requests a second on this machine.
//
// Built by bench/run-reruns (cc -O2 slow-share.c $(pkg-config --cflags --libs fuse3)); needs
// Debian libfuse3-dev and fuse3.
//
//   slow-share [--sleep] SOURCE MOUNTPOINT DELAY_US [FUSE OPTIONS...]
//
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT). SIGUSR1 prints to
// standard error the requests answered since the last such signal, by kind, the most that
// were in flight at once and how many were in flight on average, and how late the answers
// went out on average and how long the senders took to hand them to the kernel: where the
// answers go out late, the share itself bounds what a client can reach (on a virtual machine
// whose processors the host takes away, a woken sender may wait for milliseconds). Then it
// counts anew (also printed when it ends).
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

static int source_fd = -1;
static long delay_ns = 0;
static int sleeping = 0;  // --sleep: each request's thread waits out its round trip

// One round trip, where the thread waits it out (--sleep); else its answer waits (Sender).
static void Wait(void) {
  if (!sleeping || delay_ns <= 0) return;
  struct timespec t = {delay_ns / 1000000000L, delay_ns % 1000000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {
  }
}

// FUSE paths begin with "/": relative to the source folder.
static const char* Rel(const char* path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

#define ERR(x) ((x) < 0 ? -errno : 0)

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  // Lookups and listings in one folder side by side, as on a share: asked for here, and put
  // into the answer by PatchInit, since libfuse 3.14 leaves it out (the kernel then asks for
  // one name of a folder at a time, whichever program asks).
  if (conn->capable & FUSE_CAP_PARALLEL_DIROPS) conn->want |= FUSE_CAP_PARALLEL_DIROPS;
  // Reads ahead and closes go to the kernel's background queue, twelve at a time unless told
  // otherwise; a share's client keeps many more in flight (NFS slots, SMB credits).
  conn->max_background = 1024;
  conn->congestion_threshold = 768;
  // A listing gives names and kinds only, never the entries' attributes: those cost a request
  // of their own, whichever program asks (the kernel would otherwise switch between the two
  // kinds of listing as it sees fit, which made the figures of a program change from run to
  // run by a factor of four).
  conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  cfg->use_ino = 1;
  cfg->readdir_ino = 1;
  cfg->entry_timeout = 1.0;
  cfg->attr_timeout = 1.0;
  cfg->negative_timeout = 1.0;
  cfg->kernel_cache = 0;
  return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  Wait();
  if (fi) return ERR(fstat((int)fi->fh, st));
  return ERR(fstatat(source_fd, Rel(path), st, AT_SYMLINK_NOFOLLOW));
}

static int Access(const char* path, int mask) {
  Wait();
  return ERR(faccessat(source_fd, Rel(path), mask, 0));
}

static int ReadLink(const char* path, char* buf, size_t size) {
  Wait();
  const ssize_t n = readlinkat(source_fd, Rel(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = 0;
  return 0;
}

static int OpenDir(const char* path, struct fuse_file_info* fi) {
  Wait();
  const int fd = openat(source_fd, Rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* d = fdopendir(fd);
  if (!d) {
    const int e = errno;
    close(fd);
    return -e;
  }
  fi->fh = (uint64_t)(uintptr_t)d;
  return 0;
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)offset;
  (void)flags;
  Wait();
  DIR* d = (DIR*)(uintptr_t)fi->fh;
  rewinddir(d);
  for (struct dirent* e; (e = readdir(d)) != NULL;) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = e->d_ino;
    st.st_mode = (mode_t)(e->d_type << 12);
    if (fill(buf, e->d_name, &st, 0, 0)) break;
  }
  return 0;
}

static int ReleaseDir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  Wait();
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int MkDir(const char* path, mode_t mode) {
  Wait();
  return ERR(mkdirat(source_fd, Rel(path), mode));
}

static int Unlink(const char* path) {
  Wait();
  return ERR(unlinkat(source_fd, Rel(path), 0));
}

static int RmDir(const char* path) {
  Wait();
  return ERR(unlinkat(source_fd, Rel(path), AT_REMOVEDIR));
}

static int SymLink(const char* to, const char* path) {
  Wait();
  return ERR(symlinkat(to, source_fd, Rel(path)));
}

static int Rename(const char* from, const char* to, unsigned int flags) {
  Wait();
  return ERR(renameat2(source_fd, Rel(from), source_fd, Rel(to), flags));
}

static int Link(const char* from, const char* to) {
  Wait();
  return ERR(linkat(source_fd, Rel(from), source_fd, Rel(to), 0));
}

static int ChMod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  Wait();
  if (fi) return ERR(fchmod((int)fi->fh, mode));
  return ERR(fchmodat(source_fd, Rel(path), mode, 0));
}

static int ChOwn(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  Wait();
  if (fi) return ERR(fchown((int)fi->fh, uid, gid));
  return ERR(fchownat(source_fd, Rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  Wait();
  if (fi) return ERR(ftruncate((int)fi->fh, size));
  const int fd = openat(source_fd, Rel(path), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int r = ERR(ftruncate(fd, size));
  close(fd);
  return r;
}

static int UTimeNs(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
  Wait();
  if (fi) return ERR(futimens((int)fi->fh, tv));
  return ERR(utimensat(source_fd, Rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

static int Open(const char* path, struct fuse_file_info* fi) {
  Wait();
  const int fd = openat(source_fd, Rel(path), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  Wait();
  const int fd = openat(source_fd, Rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t offset,
                struct fuse_file_info* fi) {
  (void)path;
  Wait();
  const ssize_t n = pread((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int Write(const char* path, const char* buf, size_t size, off_t offset,
                 struct fuse_file_info* fi) {
  (void)path;
  Wait();
  const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int StatFs(const char* path, struct statvfs* st) {
  (void)path;
  Wait();
  return ERR(fstatvfs(source_fd, st));
}

static int Flush(const char* path, struct fuse_file_info* fi) {
  (void)path;
  (void)fi;
  Wait();
  return 0;
}

static int Release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  Wait();
  close((int)fi->fh);
  return 0;
}

static int FSync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)path;
  Wait();
  return ERR(datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

// Extended attributes, by the source's path of the file: the source folder's descriptor has
// no call of its own for them.
static void SourcePath(char* out, size_t size, const char* path) {
  snprintf(out, size, "/proc/self/fd/%d/%s", source_fd, Rel(path));
}

static int GetXattr(const char* path, const char* name, char* value, size_t size) {
  Wait();
  char p[PATH_MAX + 32];
  SourcePath(p, sizeof p, path);
  const ssize_t n = lgetxattr(p, name, value, size);
  return n < 0 ? -errno : (int)n;
}

static int SetXattr(const char* path, const char* name, const char* value, size_t size,
                    int flags) {
  Wait();
  char p[PATH_MAX + 32];
  SourcePath(p, sizeof p, path);
  return ERR(lsetxattr(p, name, value, size, flags));
}

static int ListXattr(const char* path, char* list, size_t size) {
  Wait();
  char p[PATH_MAX + 32];
  SourcePath(p, sizeof p, path);
  const ssize_t n = llistxattr(p, list, size);
  return n < 0 ? -errno : (int)n;
}

static int RemoveXattr(const char* path, const char* name) {
  Wait();
  char p[PATH_MAX + 32];
  SourcePath(p, sizeof p, path);
  return ERR(lremovexattr(p, name));
}

static const struct fuse_operations kOps = {
    .init = Init,
    .getattr = GetAttr,
    .access = Access,
    .readlink = ReadLink,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .mkdir = MkDir,
    .unlink = Unlink,
    .rmdir = RmDir,
    .symlink = SymLink,
    .rename = Rename,
    .link = Link,
    .chmod = ChMod,
    .chown = ChOwn,
    .truncate = Truncate,
    .utimens = UTimeNs,
    .open = Open,
    .create = Create,
    .read = Read,
    .write = Write,
    .statfs = StatFs,
    .flush = Flush,
    .release = Release,
    .fsync = FSync,
    .setxattr = SetXattr,
    .getxattr = GetXattr,
    .listxattr = ListXattr,
    .removexattr = RemoveXattr,
};

// What the share was asked, by kind (the kernel's request numbers), and how many requests it
// held at once: the requests read and not yet answered (FORGETs have no answer). The requests
// in flight are added up over time, for their mean since the last report.
enum { kKinds = 64 };
static atomic_long asked[kKinds];
static atomic_long late_ns, sent, sending_ns;  // answers sent: after their due time, and the writes
static pthread_mutex_t flight_m = PTHREAD_MUTEX_INITIALIZER;
static long in_flight = 0, peak_in_flight = 0;
static long flight_since = 0, flight_changed = 0;  // ns
static double flight_area = 0;                      // requests x ns

static long Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000L + t.tv_nsec;
}

static void Flying(long change) {
  pthread_mutex_lock(&flight_m);
  const long now = Now();
  flight_area += (double)in_flight * (double)(now - flight_changed);
  flight_changed = now;
  in_flight += change;
  if (in_flight > peak_in_flight) peak_in_flight = in_flight;
  pthread_mutex_unlock(&flight_m);
}

static const char* KindName(int kind) {
  static const char* const kNames[kKinds] = {
      [FUSE_LOOKUP] = "LOOKUP",   [FUSE_FORGET] = "FORGET",         [FUSE_GETATTR] = "GETATTR",
      [FUSE_SETATTR] = "SETATTR", [FUSE_READLINK] = "READLINK",     [FUSE_UNLINK] = "UNLINK",
      [FUSE_RENAME] = "RENAME",   [FUSE_OPEN] = "OPEN",             [FUSE_READ] = "READ",
      [FUSE_WRITE] = "WRITE",     [FUSE_STATFS] = "STATFS",         [FUSE_RELEASE] = "RELEASE",
      [FUSE_FSYNC] = "FSYNC",     [FUSE_GETXATTR] = "GETXATTR",     [FUSE_FLUSH] = "FLUSH",
      [FUSE_OPENDIR] = "OPENDIR", [FUSE_READDIR] = "READDIR",       [FUSE_RELEASEDIR] = "RELEASEDIR",
      [FUSE_ACCESS] = "ACCESS",   [FUSE_CREATE] = "CREATE",         [FUSE_BATCH_FORGET] = "BATCH_FORGET",
      [FUSE_READDIRPLUS] = "READDIRPLUS", [FUSE_RENAME2] = "RENAME2", [FUSE_MKDIR] = "MKDIR",
      [FUSE_SETLK] = "SETLK",     [FUSE_GETLK] = "GETLK",           [FUSE_SETLKW] = "SETLKW",
      [FUSE_INTERRUPT] = "INTERRUPT", [FUSE_LSEEK] = "LSEEK", [FUSE_SETXATTR] = "SETXATTR",
      [FUSE_LISTXATTR] = "LISTXATTR", [FUSE_FALLOCATE] = "FALLOCATE",
  };
  return kind < kKinds && kNames[kind] ? kNames[kind] : NULL;
}

static void PrintRequests(void) {
  char line[2048];
  size_t used = 0;
  long total = 0;
  used += (size_t)snprintf(line + used, sizeof line - used, "requests:");
  for (int k = 0; k < kKinds; ++k) {
    const long n = atomic_exchange(&asked[k], 0);
    if (n == 0 || used >= sizeof line) continue;
    total += n;
    const char* name = KindName(k);
    if (name) {
      used += (size_t)snprintf(line + used, sizeof line - used, " %s=%ld", name, n);
    } else {
      used += (size_t)snprintf(line + used, sizeof line - used, " op%d=%ld", k, n);
    }
  }
  pthread_mutex_lock(&flight_m);
  const long now = Now();
  flight_area += (double)in_flight * (double)(now - flight_changed);
  const double mean = now > flight_since ? flight_area / (double)(now - flight_since) : 0;
  const long peak = peak_in_flight;
  flight_area = 0;
  flight_since = flight_changed = now;
  peak_in_flight = in_flight;
  pthread_mutex_unlock(&flight_m);
  const long answers = atomic_exchange(&sent, 0);
  const double late_ms = answers ? (double)atomic_exchange(&late_ns, 0) / 1e6 / (double)answers : 0;
  const double sending_s = (double)atomic_exchange(&sending_ns, 0) / 1e9;
  if (used < sizeof line) {
    snprintf(line + used, sizeof line - used,
             " total=%ld peak-in-flight=%ld mean-in-flight=%.1f answers-late-ms=%.2f"
             " senders-writing-s=%.2f\n",
             total, peak, mean, late_ms, sending_s);
  }
  fputs(line, stderr);
  fflush(stderr);
}

static void* Reporter(void* unused) {
  (void)unused;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) == 0 && sig == SIGUSR1) PrintRequests();
  }
  return NULL;
}

static int Answered(int opcode) {
  return opcode != FUSE_FORGET && opcode != FUSE_BATCH_FORGET && opcode != FUSE_INTERRUPT;
}

// The answer to the kernel's first request, INIT, asks for parallel lookups and listings in
// one folder, which libfuse 3.14 drops from what the file system asked for.
static uint64_t init_unique = 0;

// The request this thread read last, and when: libfuse answers it on the same thread.
static __thread uint64_t reading_unique = 0;
static __thread long reading_since = 0;

static ssize_t ReadRequest(int fd, void* buf, size_t len, void* userdata) {
  (void)userdata;
  const ssize_t n = read(fd, buf, len);
  if (n >= (ssize_t)sizeof(struct fuse_in_header)) {
    const struct fuse_in_header* in = buf;
    reading_unique = in->unique;
    reading_since = Now();
    if (in->opcode == FUSE_INIT) init_unique = in->unique;
    if (in->opcode < kKinds) atomic_fetch_add(&asked[in->opcode], 1);
    if (Answered((int)in->opcode)) Flying(1);
  }
  return n;
}

// Answers held back until their round trip is over, earliest first (a heap on `due`), and
// the threads that send them then.
struct Answer {
  long due;  // ns
  int fd;
  size_t size;
  char bytes[];
};
enum { kSenders = 2 };
static pthread_mutex_t due_m = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t due_cv;
static struct Answer** held = NULL;
static size_t held_count = 0, held_room = 0;

static int Earlier(size_t a, size_t b) { return held[a]->due < held[b]->due; }

static void Swap(size_t a, size_t b) {
  struct Answer* t = held[a];
  held[a] = held[b];
  held[b] = t;
}

// Under due_m. False when there is no room for it.
static int Hold(struct Answer* a) {
  if (held_count == held_room) {
    const size_t room = held_room ? 2 * held_room : 1024;
    struct Answer** more = realloc(held, room * sizeof *more);
    if (!more) return 0;
    held = more;
    held_room = room;
  }
  size_t i = held_count++;
  held[i] = a;
  for (; i > 0 && Earlier(i, (i - 1) / 2); i = (i - 1) / 2) Swap(i, (i - 1) / 2);
  return 1;
}

// Under due_m, with held_count > 0.
static struct Answer* TakeEarliest(void) {
  struct Answer* first = held[0];
  held[0] = held[--held_count];
  for (size_t i = 0;;) {
    const size_t l = 2 * i + 1, r = l + 1;
    size_t m = i;
    if (l < held_count && Earlier(l, m)) m = l;
    if (r < held_count && Earlier(r, m)) m = r;
    if (m == i) break;
    Swap(i, m);
    i = m;
  }
  return first;
}

static void* Sender(void* unused) {
  (void)unused;
  // Woken when an answer is due, not up to the default 50 us later.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  pthread_mutex_lock(&due_m);
  for (;;) {
    if (held_count == 0) {
      pthread_cond_wait(&due_cv, &due_m);
      continue;
    }
    const long due = held[0]->due;
    if (due > Now()) {
      const struct timespec t = {due / 1000000000L, due % 1000000000L};
      pthread_cond_timedwait(&due_cv, &due_m, &t);
      continue;
    }
    struct Answer* a = TakeEarliest();
    // Another answer due already: the other sender helps.
    if (held_count > 0 && held[0]->due <= due) pthread_cond_signal(&due_cv);
    pthread_mutex_unlock(&due_m);
    // An answer to a request that the kernel gave up meanwhile is refused: nobody waits for it.
    const long start = Now();
    if (write(a->fd, a->bytes, a->size) < 0) {
    }
    atomic_fetch_add(&late_ns, start - a->due);
    atomic_fetch_add(&sending_ns, Now() - start);
    atomic_fetch_add(&sent, 1);
    Flying(-1);
    free(a);
    pthread_mutex_lock(&due_m);
  }
  return NULL;
}

static ssize_t WriteAnswer(int fd, struct iovec* iov, int count, void* userdata) {
  (void)userdata;
  if (init_unique != 0 && count >= 2 && iov[0].iov_len >= sizeof(struct fuse_out_header) &&
      iov[1].iov_len >= offsetof(struct fuse_init_out, flags) + sizeof(uint32_t)) {
    const struct fuse_out_header* out = iov[0].iov_base;
    if (out->unique == init_unique && out->error == 0) {
      ((struct fuse_init_out*)iov[1].iov_base)->flags |= FUSE_PARALLEL_DIROPS;
      init_unique = 0;
    }
  }
  // An answer carries its request's number; a notice from the file system carries none.
  if (count < 1 || iov[0].iov_len < sizeof(struct fuse_out_header)) return writev(fd, iov, count);
  const uint64_t unique = ((const struct fuse_out_header*)iov[0].iov_base)->unique;
  if (unique == 0) return writev(fd, iov, count);
  size_t size = 0;
  for (int i = 0; i < count; ++i) size += iov[i].iov_len;
  struct Answer* a = sleeping || delay_ns <= 0 ? NULL : malloc(sizeof *a + size);
  if (a) {
    a->due = (unique == reading_unique ? reading_since : Now()) + delay_ns;
    a->fd = fd;
    a->size = size;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
      memcpy(a->bytes + at, iov[i].iov_base, iov[i].iov_len);
      at += iov[i].iov_len;
    }
    pthread_mutex_lock(&due_m);
    const int kept = Hold(a);
    if (kept && held[0] == a) pthread_cond_signal(&due_cv);
    pthread_mutex_unlock(&due_m);
    if (kept) return (ssize_t)size;
    free(a);
  }
  const ssize_t n = writev(fd, iov, count);  // at once: asleep already, or no memory to hold it
  Flying(-1);
  return n;
}

int main(int argc, char** argv) {
  const char* program = argv[0];
  if (argc > 1 && strcmp(argv[1], "--sleep") == 0) {
    sleeping = 1;
    --argc;
    ++argv;
  }
  if (argc < 4) {
    fprintf(stderr, "usage: %s [--sleep] SOURCE MOUNTPOINT DELAY_US [FUSE OPTIONS...]\n",
            program);
    return 2;
  }
  source_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source_fd < 0) {
    perror(argv[1]);
    return 1;
  }
  delay_ns = atol(argv[3]) * 1000L;
  // SIGUSR1 reaches the reporting thread only: every thread made later inherits the mask.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, NULL);
  pthread_t reporter;
  if (pthread_create(&reporter, NULL, Reporter, NULL) != 0) return 1;
  pthread_detach(reporter);
  pthread_condattr_t monotonic;
  pthread_condattr_init(&monotonic);
  pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
  pthread_cond_init(&due_cv, &monotonic);
  flight_since = flight_changed = Now();
  for (int i = 0; !sleeping && i < kSenders; ++i) {
    pthread_t sender;
    if (pthread_create(&sender, NULL, Sender, NULL) != 0) return 1;
    pthread_detach(sender);
  }
  // The rest of the options are the caller's.
  char* list[64];
  int n = 0;
  list[n++] = (char*)program;
  for (int i = 4; i < argc && n < 63; ++i) list[n++] = argv[i];
  list[n] = NULL;
  struct fuse_args args = FUSE_ARGS_INIT(n, list);
  struct fuse* f = fuse_new(&args, &kOps, sizeof kOps, NULL);
  if (!f) return 1;
  if (fuse_mount(f, argv[2]) != 0) return 1;
  struct fuse_session* se = fuse_get_session(f);
  const struct fuse_custom_io io = {.writev = WriteAnswer, .read = ReadRequest};
  int r = fuse_session_custom_io(se, &io, fuse_session_fd(se));
  if (r == 0) r = fuse_set_signal_handlers(se);
  if (r == 0) {
    // In the foreground. Asleep, a thread holds each request in flight; else a few threads do
    // the requests as they come, and the senders answer them: more threads reading the one
    // queue of requests only contend for it.
    const unsigned threads = sleeping ? 1024 : 4;
    struct fuse_loop_config* cfg = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(cfg, threads);
    fuse_loop_cfg_set_idle_threads(cfg, threads);
    r = fuse_loop_mt(f, cfg);
    fuse_loop_cfg_destroy(cfg);
    fuse_remove_signal_handlers(se);
  }
  fuse_unmount(f);
  fuse_destroy(f);
  PrintRequests();
  return r == 0 ? 0 : 1;
}
