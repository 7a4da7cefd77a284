// The directory tree walk.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "run/ui.h"
#include "run/name_pattern.h"

namespace tamblo {

/// One directory's listing as the run uses it: read once per directory and run.
struct Listing {
  bool ok = false;             ///< false when the directory could not be listed
  DirIdentity identity;
  std::vector<std::string> subdirs;  ///< names of all subdirectories, in name order
  std::vector<std::string> files;    ///< names of the plain files, in listing order
  bool has_index_page = false;       ///< something other than a folder is named "Index.html"
  uint32_t index_page_attributes = kInvalidAttributes;  ///< what the listing says of it
  /// Its name where the folder lists it spelled otherwise, on a volume that ignores case
  /// ("index.html" on a USB stick): the file that writing "Index.html" would replace.
  std::string index_page_name;
  std::vector<std::string> temporaries;  ///< names of this program's temporaries
};

/// Told of each directory that ReadListing lists, with the host's listing as it came.
class ListingWatcher {
 public:
  virtual ~ListingWatcher() = default;
  virtual void Listed(const std::string& dir, const DirListing& raw) = 0;
};

/// Where a run's walk may go, and whom it tells what it passed over.
struct WalkScope {
  std::string root;           ///< the chosen directory
  bool follow_links = false;  ///< folder links that lead out of `root` are entered too
  Ui* ui = nullptr;           ///< told of every directory that cannot be listed
  std::string real_root;      ///< where `root` really lies, once it was asked for
  std::vector<NamePattern> exclude;  ///< files and folders neither listed nor entered
  size_t left_out_folders = 0;       ///< by a pattern or as leading out, counted
  /// The modern pages' asset folder in `root` is no folder of the collection.
  bool skip_asset_folder = false;
  ListingWatcher* watcher = nullptr;  ///< told of every listing made with this scope
};

/// The listing of `dir`; not ok, and empty, when it cannot be listed. With a scope, a folder
/// whose real location lies outside its root (a link or junction leading out) is left out of
/// the subdirectories unless links are followed, names matching its patterns are left out,
/// and a directory that cannot be listed is told to its Ui.
Listing ReadListing(Host& host, const std::string& dir, WalkScope* scope = nullptr);

/// Whether the folder `path` really lies outside the scope's root.
bool LeadsOut(Host& host, WalkScope& scope, const std::string& path);

/// Directories named "autorun", in any case and with blanks around, get no page and no link.
bool IsAutorunName(const std::string& name);

/// `dir` with a separator at its end, followed by the name: never a doubled separator.
std::string EntryPath(const PathStyle& style, const std::string& dir, const std::string& name);

/// Folders in the order a run reached them, each kept as the part of its path that follows an
/// earlier one's (its parent's): a tree thousands of folders deep costs each name once, not
/// each full path.
class FolderList {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  /// Appends the folder whose path is that of the folder `parent` (an index in this list)
  /// followed by `tail`, or, with kNone, `tail` itself; returns its index.
  size_t Add(size_t parent, std::string tail);
  size_t size() const { return folders_.size(); }
  bool empty() const { return folders_.empty(); }
  std::string Path(size_t i) const;
  std::vector<std::string> Paths() const;

 private:
  struct Folder {
    size_t parent;
    std::string tail;
  };
  std::vector<Folder> folders_;
};

/// Where a walk takes its listings from: listed when the walk needs them, or read ahead.
class Lister {
 public:
  virtual ~Lister() = default;
  virtual Listing List(const std::string& dir) = 0;
  /// The walk entered `dir` (listed by List): its subdirectories `names` will be asked for.
  virtual void Entered(const std::string& dir, const std::vector<std::string>& names) {
    (void)dir;
    (void)names;
  }
  /// The walk does not enter `dir` (listed by List), as it entered that directory before.
  virtual void Passed(const std::string& dir) { (void)dir; }
};

/// The directories below a root in walk order: all subdirectories of a directory come
/// together, in name order, before any of their own; then the subtrees follow in the same
/// order. "autorun" directories are entered but not given out. A directory that was entered
/// already in this walk (a link to an ancestor, or the same directory by another path) is not
/// entered again, so a tree with a loop ends. Each directory is listed once: Next gives its
/// listing along with its path, and the walk reuses it to go on.
class TreeWalk {
 public:
  /// `scope`, when given, is used for every directory listed and must outlive the walk.
  /// `lister`: where the listings come from; without one, each is made when it is needed.
  /// `folders`, when given, holds the root as its last entry, and each directory given out
  /// is added to it.
  TreeWalk(Host& host, const std::string& root, Listing root_listing, WalkScope* scope = nullptr,
           Lister* lister = nullptr, FolderList* folders = nullptr);

  /// The next directory and its listing; false at the end.
  bool Next(std::string& path, Listing& listing);

 private:
  // Names only: the path of a frame's folder is the start of path_, so that the walk holds
  // each folder's name once, however deep the tree.
  struct Child {
    std::string name;
    bool autorun = false;
    bool entered = false;             // listed and not seen before
    size_t folder = 0;                // its index in folders_, once given out
    std::vector<std::string> subdirs;  // its subdirectories' names, once entered
  };
  struct Frame {
    size_t dir_size = 0;  // of path_, for this frame's folder
    // The folder given out last on the way here (this one, or the one above an "autorun"),
    // in folders_, and the size of its path in path_.
    size_t folder = 0;
    size_t folder_size = 0;
    std::vector<Child> children;
    size_t next = 0;
    bool descending = false;  // false while the children themselves are given out
  };

  Frame MakeFrame(size_t dir_size, const std::vector<std::string>& names) const;
  // Adds the child at `child_path` of the frame `f` to folders_; its index there.
  size_t Record(const Frame& f, const std::string& child_path);
  bool Enter(const Listing& listing);
  // The listing of a child, told to the lister as entered or passed; false when passed.
  bool ListChild(const std::string& path, Listing& listing);

  Host& host_;
  WalkScope* scope_;
  Lister* lister_;
  FolderList* folders_;
  PathStyle style_;
  std::vector<Frame> stack_;
  std::string path_;  // the folder of the frame on top, its ancestors' as its start
  std::set<std::pair<uint64_t, uint64_t>> entered_;
};

/// The full paths of the subfolders that the page of `dir` links to: its subdirectories in
/// name order, without those named "autorun".
std::vector<std::string> SubfolderPaths(const PathStyle& style, const std::string& dir,
                                        const Listing& listing);

/// Every directory below `dir` in walk order (see TreeWalk).
std::vector<std::string> DirectoriesBelow(Host& host, const std::string& dir,
                                          WalkScope* scope = nullptr);

}  // namespace tamblo
