/*
 * Gives the tests a host whose file tree lives in memory, settings kept in a map, a scratch
 * directory on the real disk, and builders for tags and pages. The tree is one map from normalized
 * path to node, and a directory's child list holds keys of that map, so adding, removing and
 * renaming have to change both together. Written files go through Create, Write and Close: the
 * bytes gather in a hidden temporary node and reach the target only at Close. At many steps a
 * test's hook is asked first and may throw or change the tree, which is why the mutex can be taken
 * again by its holder.
 */
#include "tests/testing.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "platform/error.h"
#include "tests/expected_page.h"
#include "platform/temporary.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace tamblo {

// ---- MemorySettings

void MemorySettings::Create() {
  calls.push_back("create");
  exists = true;
}

SettingValue MemorySettings::Get(const std::string& name) {
  calls.push_back("get " + name);
  if (!exists) return {};
  const auto it = values.find(ToLowerAscii(name));
  return it == values.end() ? SettingValue() : it->second;
}

// A call before Create is recorded in `calls` but stores nothing.
void MemorySettings::Set(const std::string& name, const std::string& text) {
  calls.push_back("set " + name + "=" + text);
  if (!exists) return;
  // The terminating NUL becomes part of the value, so "ab" is stored as three characters.
  values[ToLowerAscii(name)] = text + '\0';
}

// Prepares a value without a trace in `calls`; the value is kept as given, with no NUL added.
void MemorySettings::Put(const std::string& name, const SettingValue& value) {
  exists = true;
  values[ToLowerAscii(name)] = value;
}

SettingValue MemorySettings::Stored(const std::string& name) const {
  const auto it = values.find(ToLowerAscii(name));
  return !exists || it == values.end() ? SettingValue() : it->second;
}

// ---- FakeHost

void FakeHost::ReentrantMutex::lock() {
  // Each running thread has its own copy of this variable, so its address tells the threads apart.
  thread_local const char me = 0;
  Lock hold(m_);
  while (owner_ && owner_ != &me) free_.Wait(m_);
  owner_ = &me;
  // Counts how often the owner has locked; `m_` guards both the owner and this count.
  ++depth_;
}

void FakeHost::ReentrantMutex::unlock() {
  Lock hold(m_);
  // Only the outermost unlock gives the mutex up: after two locks the first unlock leaves the
  // depth at 1 and the owner in place.
  if (--depth_ == 0) {
    owner_ = nullptr;
    free_.WakeOne();
  }
}

FakeHost::FakeHost(PathStyle style) : style_(style) {
  const std::string root = style.has_drive ? std::string("C:") + style.separator
                                           : std::string(1, style.separator);
  // The root is entered by hand because AddDir needs a parent that exists, and its recursion ends
  // here.
  Node& n = nodes_[Key(root)];
  n.dir = true;
  n.name = root;
  n.id = next_id_++;
}

// Brings the spellings of a path to one form: "/m//sub/" becomes "/m/sub", and with drives "C:"
// becomes "C:\". Letter case is kept, as node names are taken from the result.
std::string FakeHost::Normalize(const std::string& path) const {
  // Doubled separators name the same place, as the file systems accept them.
  std::string k;
  for (char c : path) {
    if (c == style_.separator && !k.empty() && k.back() == style_.separator) continue;
    k += c;
  }
  // Length of "C:\" or "/"; a root keeps its closing separator, other paths lose it.
  const size_t root_len = style_.has_drive ? 3 : 1;
  if (k.size() > root_len && k.back() == style_.separator) k.pop_back();
  if (style_.has_drive && k.size() == 2) k += style_.separator;
  return k;
}

// With drives, ASCII letters are lowered, so "C:\Music" and "c:\music" are one node; without
// drives they stay two.
std::string FakeHost::Key(const std::string& path) const {
  return style_.has_drive ? ToLowerAscii(Normalize(path)) : Normalize(path);
}

// Empty for a root and for a path without a separator, which callers take as having no parent.
std::string FakeHost::Parent(const std::string& path) const {
  const std::string n = Normalize(path);
  const size_t root_len = style_.has_drive ? 3 : 1;
  if (n.size() <= root_len) return std::string();
  const size_t sep = n.find_last_of(style_.separator);
  if (sep == std::string::npos) return std::string();
  // The parent of "C:\a" must be "C:\" and not "C:": the separator is at 2, and 2 + 1 reaches the
  // root length of 3.
  return sep + 1 <= root_len ? n.substr(0, root_len) : n.substr(0, sep);
}

std::string FakeHost::ParentKey(const std::string& path) const { return Key(Parent(path)); }

// The pointer leads into the map and ends with its node, so it must not be used after RemoveNode
// has erased that path.
FakeHost::Node* FakeHost::Find(const std::string& path) {
  auto it = nodes_.find(Key(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

// The hook makes a step fail by throwing, and may also add or delete files. Look nodes up after
// this call, since a pointer found before it may no longer hold.
void FakeHost::Ask(const std::string& op, const std::string& path) {
  if (fail) fail(op, path);
}

// Makes missing parents first, down from the root. A path that does not lead back to the existing
// root, such as one on drive D:, ends in kErrPathNotFound.
void FakeHost::AddDir(const std::string& path) {
  Hold hold(mutex_);
  const std::string key = Key(path);
  if (nodes_.count(key)) return;
  const std::string parent = Parent(path);
  if (parent.empty()) throw RuntimeError(kErrPathNotFound);
  AddDir(parent);
  // Children are listed in the order they were added.
  nodes_[Key(parent)].children.push_back(key);
  Node& n = nodes_[key];
  n.dir = true;
  n.attributes = kAttrDirectory;
  const std::string norm = Normalize(path);
  n.name = norm.substr(norm.find_last_of(style_.separator) + 1);
  n.id = next_id_++;
}

void FakeHost::AddFile(const std::string& path, const std::string& data, int64_t mtime,
                       uint32_t attributes) {
  Hold hold(mutex_);
  const std::string key = Key(path);
  const std::string parent = Parent(path);
  AddDir(parent);
  // A file that is already there is overwritten in its place; a second key would list it twice.
  if (!nodes_.count(key)) nodes_[Key(parent)].children.push_back(key);
  Node& n = nodes_[key];
  n.dir = false;
  const std::string norm = Normalize(path);
  n.name = norm.substr(norm.find_last_of(style_.separator) + 1);
  n.data = data;
  n.mtime = mtime;
  n.attributes = attributes;
}

void FakeHost::SetUnlistable(const std::string& dir) {
  Hold hold(mutex_);
  if (Node* n = Find(dir)) n->unlistable = true;
}

// Lets Facts report a size without holding that much data; Read still gives the real bytes.
void FakeHost::SetSize(const std::string& path, uint64_t size) {
  Hold hold(mutex_);
  if (Node* n = Find(path)) {
    n->sized = true;
    n->size = size;
  }
}

// ListDirectory then reports the same identity for both directories, while each keeps its own
// children.
void FakeHost::ShareIdentity(const std::string& dir, const std::string& as) {
  Hold hold(mutex_);
  Node* d = Find(dir);
  Node* a = Find(as);
  if (d && a) d->id = a->id;
}

bool FakeHost::Exists(const std::string& path) const {
  Hold hold(mutex_);
  return nodes_.count(Key(path)) != 0;
}

// A missing path gives an empty string, just as an empty file does; Exists tells them apart.
std::string FakeHost::Read(const std::string& path) const {
  Hold hold(mutex_);
  auto it = nodes_.find(Key(path));
  return it == nodes_.end() ? std::string() : it->second.data;
}

std::vector<std::string> FakeHost::Names(const std::string& dir) const {
  Hold hold(mutex_);
  std::vector<std::string> out;
  auto it = nodes_.find(Key(dir));
  if (it == nodes_.end()) return out;
  for (const std::string& k : it->second.children) out.push_back(nodes_.at(k).name);
  return out;
}

bool FakeHost::ListDirectory(const std::string& dir, DirListing& out) {
  Hold hold(mutex_);
  out.entries.clear();
  Ask("list", dir);
  Node* n = Find(dir);
  // The entries were cleared above, so a refused listing leaves none from an earlier call.
  if (!n || !n->dir || n->unlistable) return false;
  // The first number is the same for all directories here; the node's id alone tells them apart.
  out.identity = DirIdentity{1, n->id, true};
  for (const std::string& k : n->children) {
    const Node& c = nodes_.at(k);
    out.entries.push_back(DirEntry{c.name, c.attributes});
  }
  return true;
}

// The hook is not asked here, so a test cannot make this step fail through `fail`.
uint32_t FakeHost::Attributes(const std::string& path) {
  Hold hold(mutex_);
  Node* n = Find(path);
  return n ? n->attributes : kInvalidAttributes;
}

FileFacts FakeHost::Facts(const std::string& path) {
  Hold hold(mutex_);
  Ask("facts", path);
  Node* n = Find(path);
  if (!n) throw RuntimeError(kErrFileNotFound);
  return FileFacts{n->sized ? n->size : n->data.size(), n->mtime};
}

// Holds the path and not the bytes: each call looks at the tree as it then is, so a change after
// opening is seen. The host must outlive it.
class FakeInput : public InputFile {
 public:
  FakeInput(FakeHost& host, std::string path) : host_(host), path_(std::move(path)) {}
  FileFacts Facts() override { return host_.Facts(path_); }
  bool ReadAt(uint64_t offset, size_t count, char* out) override {
    const std::string data = host_.Read(path_);
    // A read reaching past the end fails whole, with nothing copied: 3 bytes at offset 3 of a
    // 5-byte file give false.
    if (offset + count > data.size()) return false;
    data.copy(out, count, offset);
    return true;
  }

 private:
  FakeHost& host_;
  std::string path_;
};

// Writes into a hidden temporary beside its target, which takes the target's name at Close;
// dropped before that, the temporary goes and the target stays as it was.
class FakeOutput : public OutputFile {
 public:
  FakeOutput(FakeHost& host, std::string path, std::string temp)
      : host_(host), path_(std::move(path)), temp_(std::move(temp)) {}
  ~FakeOutput() override {
    FakeHost::Hold hold(host_.mutex_);
    if (closed_) return;
    // The bytes are kept for the test to look at, and must be taken before the node is removed.
    host_.dropped[path_] = host_.Read(temp_);
    host_.RemoveNode(temp_);
  }
  void Write(std::string_view bytes) override {
    FakeHost::Hold hold(host_.mutex_);
    // The hook is told the target's path, not the temporary's, so a test need not know the
    // temporary's name.
    host_.Ask("write", path_);
    FakeHost::Node* n = host_.Find(temp_);
    if (!n) throw RuntimeError(kErrPathNotFound);
    n->data += bytes;
  }
  void Close() override {
    FakeHost::Hold hold(host_.mutex_);
    // Either question may throw; `closed_` is then still false, and the destructor drops the
    // temporary and leaves the target alone.
    host_.Ask("close", path_);
    host_.Ask("rename", path_);
    closed_ = true;
    host_.Rename(temp_, path_);
  }

 private:
  FakeHost& host_;
  std::string path_, temp_;
  bool closed_ = false;
};

std::unique_ptr<InputFile> FakeHost::OpenRead(const std::string& path) {
  Hold hold(mutex_);
  // Asked before the lookup, so a hook that deletes or replaces the file here takes effect on this
  // very open.
  Ask("open", path);
  Node* n = Find(path);
  if (!n || n->dir) throw RuntimeError(kErrFileNotFound);
  return std::make_unique<FakeInput>(*this, path);
}

// Answers null, not an error, when there is nothing to compare with: comparing is switched off, or
// the path is missing, a directory or a link.
std::unique_ptr<InputFile> FakeHost::OpenToCompare(const std::string& path) {
  Hold hold(mutex_);
  if (!compares) return nullptr;
  const Node* n = Find(path);
  if (!n || n->dir || !n->link.empty()) return nullptr;
  try {
    Ask("create", path);  // as the real host asks whether the folder takes a new file
  } catch (const RuntimeError&) {
    return nullptr;
  }
  log.push_back("compare " + path);
  return std::make_unique<FakeInput>(*this, path);
}

// Begins a new file beside the target and leaves an existing target untouched until Close. Unlike
// AddFile it makes no directories: a missing parent is an error.
std::unique_ptr<OutputFile> FakeHost::Create(const std::string& path) {
  Hold hold(mutex_);
  Ask("create", path);
  log.push_back("create " + path);
  Node* parent = Find(Parent(path));
  if (!parent || !parent->dir) throw RuntimeError(kErrPathNotFound);
  if (Node* n = Find(path)) {
    if (n->dir) throw RuntimeError(kErrPathFileAccess);
  }
  const std::string norm = Normalize(path);
  // The serial number gives two files begun for the same target different temporaries.
  const std::string temp = JoinPath(style_, Parent(path),
                                    TemporaryName(norm.substr(norm.find_last_of(style_.separator) + 1),
                                                  kProcess, ++serial_));
  // The time starts at 0 and Close carries it over, so a file written this way ends with time 0
  // unless a test sets another.
  AddFile(temp, "", 0, kAttrHidden);
  return std::make_unique<FakeOutput>(*this, path, temp);
}

// What has been written so far for a target not yet closed, found by its temporary's name.
// Temporaries with another process number are passed over; empty when none is open.
std::string FakeHost::Pending(const std::string& path) const {
  Hold hold(mutex_);
  const std::string norm = Normalize(path);
  const std::string name = norm.substr(norm.find_last_of(style_.separator) + 1);
  auto dir = nodes_.find(ParentKey(path));
  if (dir == nodes_.end()) return std::string();
  uint64_t process = 0;
  for (const std::string& k : dir->second.children) {
    const Node& n = nodes_.at(k);
    if (IsTemporaryOf(n.name, name, &process) && process == kProcess) return n.data;
  }
  return std::string();
}

void FakeHost::RemoveNode(const std::string& path) {
  Hold hold(mutex_);
  const std::string key = Key(path);
  if (!nodes_.count(key)) return;
  auto& siblings = nodes_[ParentKey(path)].children;
  // The key must leave the parent's list too, or the next listing would look up a node that is
  // gone and throw.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key), siblings.end());
  nodes_.erase(key);
}

void FakeHost::Rename(const std::string& from, const std::string& to) {
  Hold hold(mutex_);
  Node* src = Find(from);
  if (!src) throw RuntimeError(kErrFileNotFound);
  // An existing target keeps its node and takes over only contents and time, so a hidden file
  // stays hidden after being rewritten.
  if (Node* old = Find(to)) {
    if (old->dir) throw RuntimeError(kErrPathFileAccess);
    // The name keeps its place in the listing and the attributes the user gave it.
    old->data = std::move(src->data);
    old->mtime = src->mtime;
    // A size given by SetSize belonged to the old contents.
    old->sized = false;
    old->attributes &= ~(kAttrReadOnly | kAttrReparsePoint | kAttrDirectory);
    old->link.clear();
    RemoveNode(from);
    return;
  }
  // Moved out first, because RemoveNode erases the node that `src` points to.
  Node moved = std::move(*src);
  RemoveNode(from);
  const std::string norm = Normalize(to);
  moved.name = norm.substr(norm.find_last_of(style_.separator) + 1);
  // Takes away the hidden attribute that the temporary was created with.
  moved.attributes = 0;
  nodes_[ParentKey(to)].children.push_back(Key(to));
  nodes_[Key(to)] = std::move(moved);
}

void FakeHost::Delete(const std::string& path) {
  Hold hold(mutex_);
  Ask("delete", path);
  log.push_back("delete " + path);
  Node* n = Find(path);
  if (!n || n->dir) throw RuntimeError(kErrFileNotFound);
  RemoveNode(path);
}

void FakeHost::Copy(const std::string& from, const std::string& to) {
  Hold hold(mutex_);
  Ask("copy", from);
  log.push_back("copy " + from + " " + to);
  Node* src = Find(from);
  if (!src || src->dir) throw RuntimeError(kErrFileNotFound);
  // Copied before Create, whose hook may change the tree and the source with it.
  const std::string data = src->data;
  auto out = Create(to);
  // Must follow Create directly, while that entry is still the last one in the log.
  log.pop_back();  // the copy's own create
  out->Write(data);
  out->Close();
}

void FakeHost::RemoveStaleTemporary(const std::string& dir, const std::string& name,
                                    const std::string& target_name) {
  Hold hold(mutex_);
  uint64_t process = 0;
  // Temporaries with this host's own process number may still be being written and stay.
  if (!IsTemporaryOf(name, target_name, &process) || process == kProcess) return;
  const std::string path = JoinPath(style_, dir, name);
  Node* n = Find(path);
  if (!n || n->dir) return;
  log.push_back("remove " + path);
  RemoveNode(path);
}

// Empty when the path, or the place a link leads to, is not in the tree.
std::string FakeHost::RealPath(const std::string& path) {
  Hold hold(mutex_);
  // The longest leading part that is a link stands for where it leads.
  const std::string full = Normalize(path);
  if (!Find(full)) return std::string();
  for (std::string p = full; !p.empty(); p = Parent(p)) {
    const Node* n = Find(p);
    // Going up from the full path, the first link met is the longest. With "/m/l" leading to "/n",
    // "/m/l/a" becomes "/n" + "/a", which is resolved again as it may hold further links.
    if (n && !n->link.empty()) return RealPath(n->link + full.substr(p.size()));
  }
  return full;
}

bool FakeHost::IsLink(const std::string& path) {
  Hold hold(mutex_);
  Node* n = Find(path);
  return n && !n->link.empty();
}

// Does nothing unless both paths exist. The link takes over the identity its target has now, but
// listing it still shows its own children.
void FakeHost::SetLink(const std::string& dir, const std::string& leads_to) {
  Hold hold(mutex_);
  Node* d = Find(dir);
  Node* to = Find(leads_to);
  if (!d || !to) return;
  d->link = Normalize(leads_to);
  d->id = to->id;
  d->attributes |= kAttrReparsePoint;
}

bool FakeHost::DirectoryExists(const std::string& path) {
  Hold hold(mutex_);
  Node* n = Find(path);
  return n && n->dir;
}

// Stricter than AddDir: the parent must exist, and a path already there is an error.
void FakeHost::MakeDirectory(const std::string& path) {
  Hold hold(mutex_);
  Ask("mkdir", path);
  log.push_back("mkdir " + path);
  if (Find(path)) throw RuntimeError(kErrPathFileAccess);
  if (!Find(Parent(path))) throw RuntimeError(kErrPathNotFound);
  AddDir(path);
}

// The fault test counts on 1700010000 being shown as 15.11.2023 01:00, which is the time in UTC.
LocalTime FakeHost::ToLocalTime(int64_t mtime) { return CivilTime(mtime); }

// Lets a test write its paths once, in the Windows form: "C:\m\a.mp3" becomes "/m/a.mp3" for a
// style without drives.
std::string InStyle(const PathStyle& style, const std::string& windows_path) {
  if (style.has_drive) return windows_path;
  std::string s = windows_path;
  // The cast is needed because isalpha is undefined for negative values, which a plain char may
  // have.
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
    s = s.substr(2);
  }
  for (char& c : s) {
    if (c == '\\') c = style.separator;
  }
  return s;
}

// ---- ScratchDir

ScratchDir::ScratchDir() {
  std::random_device rd;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // A random number and the clock together keep test programs running side by side out of each
  // other's directories.
  fs::path p = fs::temp_directory_path() /
               ("tamblo-test-" + std::to_string(rd()) + "-" + std::to_string(stamp % 100000));
  fs::create_directories(p);
  path_ = p.u8string();
  while (path_.size() > 1 && (path_.back() == '/' || path_.back() == '\\')) path_.pop_back();
}

ScratchDir::~ScratchDir() {
  // Errors go into `ec` and are passed over, as a destructor must not throw.
  std::error_code ec;
  // Restore rights that a test took away, so that everything can be removed.
  for (auto it = fs::recursive_directory_iterator(fs::u8path(path_), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Rights come back before the iterator's next step, which is when it enters this directory.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(fs::u8path(path_), ec);
}

// Tests write relative paths with '/', which becomes the separator of the platform.
std::string ScratchDir::operator/(const std::string& relative) const {
  const char sep = fs::path::preferred_separator == '\\' ? '\\' : '/';
  std::string r = relative;
  for (char& c : r) {
    if (c == '/') c = sep;
  }
  return path_ + sep + r;
}

void ScratchDir::MakeDir(const std::string& relative) const {
  fs::create_directories(fs::u8path(*this / relative));
}

void ScratchDir::WriteFile(const std::string& relative, const std::string& bytes,
                           int64_t mtime) const {
  const fs::path p = fs::u8path(*this / relative);
  fs::create_directories(p.parent_path());
  {
    // Binary, so that line ends are written as given. The block closes the stream before the time
    // is set, as a later flush would change the time again.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // file_time_type's clock differs by platform; set through its offset from the system
  // clock. The two clocks are read one after the other, so their difference is off by the
  // time between the readings; their epochs lie whole seconds apart, so it is rounded.
  using namespace std::chrono;
  const auto now_file = duration_cast<nanoseconds>(
      fs::file_time_type::clock::now().time_since_epoch());
  const auto now_sys = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
  // With epochs 10 s apart and readings 0.2 ms apart the difference is 9.9998 s, rounded to 10 s;
  // an `mtime` of 100 then becomes 110 on the file clock.
  const seconds offset = round<seconds>(now_file - now_sys);
  fs::last_write_time(p, fs::file_time_type(duration_cast<fs::file_time_type::duration>(
                             seconds(mtime) + offset)));
}

// A file that cannot be opened reads as empty, without an error.
std::string ScratchDir::ReadFile(const std::string& relative) const {
  std::ifstream in(fs::u8path(*this / relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchDir::Exists(const std::string& relative) const {
  std::error_code ec;
  return fs::exists(fs::u8path(*this / relative), ec);
}

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value)
    : name_(name) {
  if (const char* old = std::getenv(name.c_str())) {
    // Copied, since setting the variable may invalidate the pointer that getenv returned.
    old_ = old;
    had_old_ = true;
  }
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

// Two scopes on the same name must end in the reverse order of their start, or the wrong value is
// left behind.
ScopedEnvironment::~ScopedEnvironment() {
#ifdef _WIN32
  _putenv_s(name_.c_str(), had_old_ ? old_.c_str() : "");
#else
  if (had_old_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
#endif
}

// Runs the command line in this process with both output streams caught. gtest allows one capture
// per stream at a time, so calls must not nest.
CommandOutcome RunCaptured(const std::vector<std::string>& args, Host& host) {
  CommandOutcome o;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  o.status = RunCommandLine(args, host);
  o.err = ::testing::internal::GetCapturedStderr();
  o.out = ::testing::internal::GetCapturedStdout();
  return o;
}

// The block is 128 bytes long: after 1000 other bytes the file has 1128, which the fault test
// looks for as "1.128".
std::string Id3v1Tag(const std::string& title, const std::string& artist,
                     const std::string& album, const std::string& year) {
  return Id3v1Block().Id("TAG").Title(title).Artist(artist).Album(album).Year(year).bytes;
}

bool MemoryFile::ReadAt(uint64_t offset, size_t count, char* out) {
  // Refused reads are recorded too.
  reads.emplace_back(offset, count);
  // `fail_from` is the number of reads that still work: 0 fails the first, 2 the third, and a
  // negative value none.
  if (fail_from >= 0 && reads.size() > static_cast<size_t>(fail_from)) return false;
  // Subtracting only after the offset is known to fit avoids an overflow: with 10 bytes, offset 8
  // and count 3, 3 is more than the 2 left.
  if (offset > data_.size() || count > data_.size() - offset) return false;
  data_.copy(out, count, static_cast<size_t>(offset));
  return true;
}

// The lowest `n` bytes, highest first: 0x0102 with n = 3 gives 00 01 02. `n` may be at most 4, the
// bytes in `v`.
std::string BigEndian(uint32_t v, int n) {
  std::string b;
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}

// Seven bits to a byte, the top bit clear: 200 is 1 * 128 + 72 and gives 00 00 01 48. Bits above
// the lowest 28 are lost.
std::string SynchSafe(uint32_t v) {
  std::string b;
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<char>((v >> (7 * i)) & 0x7F));
  return b;
}

// The size field depends on the version. A body of 200 bytes has 00 00 C8 in version 2, which also
// leaves out `flags`, 00 00 00 C8 in version 3 and 00 00 01 48 in version 4.
std::string Id3v2Frame(int version, const std::string& id, const std::string& body,
                       uint16_t flags) {
  const auto size = static_cast<uint32_t>(body.size());
  if (version == 2) return id + BigEndian(size, 3) + body;
  return id + (version == 4 ? SynchSafe(size) : BigEndian(size, 4)) + BigEndian(flags, 2) + body;
}

// The size counts frames and padding but not the 10 header bytes: 300 + 100 gives 400, written 00
// 00 03 10.
std::string Id3v2Tag(int version, const std::string& frames, uint8_t flags, size_t padding) {
  return "ID3" + std::string(1, static_cast<char>(version)) + std::string(1, '\0') +
         std::string(1, static_cast<char>(flags)) +
         SynchSafe(static_cast<uint32_t>(frames.size() + padding)) + frames +
         std::string(padding, '\0');
}

void CreateThrough(Host& host, const std::string& path, const std::string& bytes) {
  auto out = host.Create(path);
  out->Write(bytes);
  // On a FakeHost the bytes reach `path` only here; without it they would be dropped.
  out->Close();
}

std::string OlderPage(const std::string& rest) {
  return expected::Head("\\old", "old.gif") + rest;
}

// Needs both the version line of the footer and its exact last lines, so a page cut off within the
// footer does not pass. The size check keeps the subtraction below from wrapping.
bool IsCompletePage(const std::string& page) {
  const std::string mark = "Diese Indexdatei wurde mit Tamblo Version ";
  const std::string end = "   <HR noshade size=\"1\">\r\n\r\n";
  return page.find(mark) != std::string::npos && page.size() >= end.size() &&
         page.compare(page.size() - end.size(), end.size(), end) == 0;
}

std::string SourceDir() { return TAMBLO_SOURCE_DIR; }

// `at` ends at the first differing byte, or at the shorter length when one text begins with the
// other.
std::string ShowDifference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  auto show = [at](const std::string& s) {
    std::string out;
    // Shows up to 80 bytes before the difference and 80 from it on: for 100, bytes 20 to 179.
    const size_t from = at > 80 ? at - 80 : 0;
    for (size_t i = from; i < s.size() && i < at + 80; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      // Not shown in a text that ends before this byte, as the loop stops first.
      if (i == at) out += "\xE2\x9F\xA6";  // the first difference
      if (c == '\r') out += "\\r";
      else if (c == '\n') out += "\\n\n";
      else if (c < 32 || c >= 127) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
      } else out += static_cast<char>(c);
    }
    return out;
  };
  return "first difference at byte " + std::to_string(at) + "\n--- expected:\n" +
         show(expected) + "\n--- actual:\n" + show(actual) + "\n";
}

}  // namespace tamblo
