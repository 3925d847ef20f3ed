// Synchronisation of a large server copy into a large local tree: the merge alone, in memory, and
// the merge with the shortcut files it writes, on tmpfs and on disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "model/DiskTarget.h"
#include "model/FavoritesManager.h"
#include "model/FavoritesMerge.h"

namespace {

namespace fs = std::filesystem;

// Local: 1,000 folders of 40 links and one flat folder of 10,000 links (50,000 links).
// Server: the same folders in reverse order; in each the local links 20..39 and 20 new ones, in
// the flat folder local links 5,000..9,999 and 5,000 new ones, each list reversed (50,000 links,
// 25,000 of them missing locally).
constexpr int kFolders = 1000;
constexpr int kPerFolder = 40;
constexpr int kFlat = 10000;

std::string LinkText(int folder, int link) {
  return "Link title " + std::to_string(link) + "\x01https://example.org/path/" +
         std::to_string(folder) + "/" + std::to_string(link);
}

std::string FolderName(int folder) {
  return folder < 0 ? "Flat" : "Folder number " + std::to_string(folder);
}

void MakeLocal(FavoritesTree& tree) {
  FavoriteNode* root = tree.AddNode(nullptr, "Favorites");
  for (int f = 0; f < kFolders; ++f) {
    FavoriteNode* folder = tree.AddNode(root, FolderName(f));
    for (int l = 0; l < kPerFolder; ++l) tree.AddNode(folder, LinkText(f, l));
  }
  FavoriteNode* flat = tree.AddNode(root, FolderName(-1));
  for (int l = 0; l < kFlat; ++l) tree.AddNode(flat, LinkText(-1, l));
}

void MakeServer(FavoritesTree& tree) {
  FavoriteNode* root = tree.AddNode(nullptr, "Server");
  FavoriteNode* flat = tree.AddNode(root, FolderName(-1));
  for (int l = kFlat + kFlat / 2 - 1; l >= kFlat / 2; --l) tree.AddNode(flat, LinkText(-1, l));
  for (int f = kFolders - 1; f >= 0; --f) {
    FavoriteNode* folder = tree.AddNode(root, FolderName(f));
    for (int l = kPerFolder + kPerFolder / 2 - 1; l >= kPerFolder / 2; --l) {
      tree.AddNode(folder, LinkText(f, l));
    }
  }
}

// The disk left out: folders are "entered" and links counted, nothing is written.
class NoDisk : public SyncTarget {
 public:
  Result EnterFolder(std::string_view, bool, SyncWhy&) override { return Result::kExisted; }
  void LeaveFolder() override {}
  Result SaveLink(std::string_view, std::string_view, std::string&, SyncWhy&) override {
    ++files;
    return Result::kCreated;
  }
  size_t files = 0;
};

// The baseline of the in-memory merge: one look at every text of both trees.
size_t TouchAll(const FavoriteNode* root) {
  size_t total = 0;
  std::vector<const FavoriteNode*> pending{root};
  while (!pending.empty()) {
    const FavoriteNode* node = pending.back();
    pending.pop_back();
    for (; node; node = node->nextSibling) {
      total += node->text.size() + static_cast<unsigned char>(node->text.back());
      if (node->firstChild) pending.push_back(node->firstChild);
    }
  }
  return total;
}

void BM_MergeInMemory(benchmark::State& state) {
  constexpr int kRuns = 15;
  // Every run changes its local tree, so all pairs are built beforehand.
  std::vector<std::unique_ptr<FavoritesTree>> locals, servers;
  for (int i = 0; i <= kRuns; ++i) {  // one more for the untimed first round
    locals.push_back(std::make_unique<FavoritesTree>());
    servers.push_back(std::make_unique<FavoritesTree>());
    MakeLocal(*locals.back());
    MakeServer(*servers.back());
  }
  int run = -1;
  size_t files = 0;
  benchsupport::MeasureWithSetup(
      state, [&] { ++run; },
      [&] {
        NoDisk disk;
        MergeFavorites(*locals[run], servers[run]->Root(), disk);
        files = disk.files;
      },
      [&] {
        benchmark::DoNotOptimize(TouchAll(locals[run]->Root()) + TouchAll(servers[run]->Root()));
      });
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_MergeInMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// ---- the merge in memory against a hash join, 10k to 1M links -------------------------------

// Both trees: folders of 100 links; the local one holds links 0..99 of each folder, the server
// links 50..149 (half of its links missing locally), folders and links in reverse order.
constexpr int kJoinPerFolder = 100;

void MakeJoinLocal(FavoritesTree& tree, int links) {
  tree.Clear();
  FavoriteNode* root = tree.AddNode(nullptr, "Favorites");
  for (int f = 0; f < links / kJoinPerFolder; ++f) {
    FavoriteNode* folder = tree.AddNode(root, FolderName(f));
    for (int l = 0; l < kJoinPerFolder; ++l) tree.AddNode(folder, LinkText(f, l));
  }
}

void MakeJoinServer(FavoritesTree& tree, int links) {
  FavoriteNode* root = tree.AddNode(nullptr, "Server");
  for (int f = links / kJoinPerFolder - 1; f >= 0; --f) {
    FavoriteNode* folder = tree.AddNode(root, FolderName(f));
    for (int l = kJoinPerFolder + kJoinPerFolder / 2 - 1; l >= kJoinPerFolder / 2; --l) {
      tree.AddNode(folder, LinkText(f, l));
    }
  }
}

// The least a merge of two trees must do: a hash join of them by path. Every local node gets a
// row in one open-addressing table keyed by its parent's row, its kind and its name; then every
// server node is looked up by its parent's local row, kind and name, and a folder found locally
// is entered. Returns the server nodes not found.
class ChildJoin {
 public:
  std::size_t Run(const FavoritesTree& tree, const FavoriteNode* server) {
    const FavoriteNode* local = tree.Root();
    std::size_t size = 16;
    while (size < tree.NodeCount() * 2) size *= 2;
    m_slots.assign(size, kEmpty);
    m_keys.clear();
    m_keys.reserve(tree.NodeCount());
    m_keys.push_back({kEmpty, false, {}});  // row 0: the local root
    Walk(local, [&](const FavoriteNode* node, std::uint32_t parent) {
      const Key key = KeyOf(node, parent);
      const auto row = static_cast<std::uint32_t>(m_keys.size());
      m_keys.push_back(key);
      m_slots[Free(key)] = row;
      return row;
    });
    std::size_t missing = 0;
    Walk(server, [&](const FavoriteNode* node, std::uint32_t parent) {
      const std::uint32_t row = Find(KeyOf(node, parent));
      missing += row == kEmpty ? 1 : 0;
      return row;  // kEmpty: nothing below it is looked up
    });
    return missing;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  struct Key {
    std::uint32_t parent;
    bool link;
    std::string_view name;
    bool operator==(const Key&) const = default;
  };

  static Key KeyOf(const FavoriteNode* node, std::uint32_t parent) {
    const std::size_t sep = node->text.find('\x01');
    return {parent, sep != std::string_view::npos, node->text.substr(0, sep)};
  }
  std::size_t Slot(const Key& key) const {
    const std::size_t hash = std::hash<std::string_view>{}(key.name) ^
                             (std::size_t{key.parent} * 0x9E3779B97F4A7C15ull) ^ key.link;
    return hash & (m_slots.size() - 1);
  }
  std::size_t Free(const Key& key) const {
    std::size_t slot = Slot(key);
    while (m_slots[slot] != kEmpty) slot = (slot + 1) & (m_slots.size() - 1);
    return slot;
  }
  std::uint32_t Find(const Key& key) const {
    for (std::size_t slot = Slot(key); m_slots[slot] != kEmpty;
         slot = (slot + 1) & (m_slots.size() - 1)) {
      if (m_keys[m_slots[slot]] == key) return m_slots[slot];
    }
    return kEmpty;
  }
  // Visits the nodes below the root, parents first, each with its parent's row; `visit` returns
  // the node's own row for its children (kEmpty: skip them).
  template <typename Visit>
  static void Walk(const FavoriteNode* root, Visit visit) {
    std::vector<std::pair<const FavoriteNode*, std::uint32_t>> pending{{root->firstChild, 0}};
    while (!pending.empty()) {
      const FavoriteNode* node = pending.back().first;
      if (!node) {
        pending.pop_back();
        continue;
      }
      const std::uint32_t parent = pending.back().second;
      pending.back().first = node->nextSibling;
      const std::uint32_t row = visit(node, parent);
      if (node->firstChild && row != kEmpty) pending.emplace_back(node->firstChild, row);
    }
  }

  std::vector<std::uint32_t> m_slots;
  std::vector<Key> m_keys;
};

// The same join done one folder pair at a time: a small table of the local folder's children
// keyed by kind and name (the parent is the folder at hand), every child of the server folder
// looked up in it, and the folders found on both sides joined next. Each table fits the cache.
class FolderJoin {
 public:
  std::size_t Run(const FavoritesTree& tree, const FavoriteNode* server) {
    std::size_t missing = 0;
    std::vector<std::pair<const FavoriteNode*, const FavoriteNode*>> pending{{tree.Root(), server}};
    while (!pending.empty()) {
      const auto [mine, theirs] = pending.back();
      pending.pop_back();
      std::size_t size = 16;
      while (size < std::size_t{mine->childCount} * 2) size *= 2;
      m_slots.assign(size, nullptr);
      for (const FavoriteNode* child = mine->firstChild; child; child = child->nextSibling) {
        std::size_t slot = Slot(child->text);
        while (m_slots[slot]) slot = (slot + 1) & (size - 1);
        m_slots[slot] = child;
      }
      for (const FavoriteNode* child = theirs->firstChild; child; child = child->nextSibling) {
        const FavoriteNode* found = Find(child->text);
        if (!found) {
          ++missing;
        } else if (child->firstChild) {
          pending.emplace_back(found, child);
        }
      }
    }
    return missing;
  }

 private:
  // A link's key is its name and the separator after it, a folder's its whole text: the kind
  // comes with the name.
  static std::string_view Key(std::string_view text) {
    const std::size_t sep = text.find('\x01');
    return sep == std::string_view::npos ? text : text.substr(0, sep + 1);
  }
  std::size_t Slot(std::string_view text) const {
    return std::hash<std::string_view>{}(Key(text)) & (m_slots.size() - 1);
  }
  const FavoriteNode* Find(std::string_view text) const {
    const std::string_view key = Key(text);
    for (std::size_t slot = Slot(text); m_slots[slot]; slot = (slot + 1) & (m_slots.size() - 1)) {
      if (Key(m_slots[slot]->text) == key) return m_slots[slot];
    }
    return nullptr;
  }

  std::vector<const FavoriteNode*> m_slots;
};

template <typename Join>
void MergeAgainstJoin(benchmark::State& state) {
  const int links = static_cast<int>(state.range(0));
  FavoritesTree server;
  MakeJoinServer(server, links);
  // The merge adds the missing links to its local tree: a fresh one each run, and another for
  // the join.
  FavoritesTree local, joined;
  Join join;
  std::size_t files = 0, missing = 0;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        MakeJoinLocal(local, links);
        MakeJoinLocal(joined, links);
      },
      [&] {
        NoDisk disk;
        MergeFavorites(local, server.Root(), disk);
        files = disk.files;
      },
      [&] { missing = join.Run(joined, server.Root()); });
  if (files != missing) state.SkipWithError("the merge and the join disagree");
  state.counters["files"] = static_cast<double>(files);
  state.counters["ns_per_link"] = state.counters["median_ms"] * 1e6 / links;
}
// Against one table of the whole local tree, and against a table per folder.
void BM_MergeAgainstJoin(benchmark::State& state) {
  MergeAgainstJoin<ChildJoin>(state);
}
void BM_MergeAgainstFolderJoin(benchmark::State& state) {
  MergeAgainstJoin<FolderJoin>(state);
}
BENCHMARK(BM_MergeAgainstJoin)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);
BENCHMARK(BM_MergeAgainstFolderJoin)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);

// Synchronize writing what is missing into a Favorites folder whose folders exist: kNewPerFolder
// new links in each of `folders` folders, on the file system under `base` (tmpfs or disk).
constexpr int kNewPerFolder = 25;

std::string NewLinkText(int folder, int link) {
  return LinkText(folder, kPerFolder + link);
}

void MakeSyncLocal(FavoritesTree& tree, int folders) {
  tree.Clear();
  FavoriteNode* root = tree.AddNode(nullptr, "Favorites");
  for (int f = 0; f < folders; ++f) {
    FavoriteNode* folder = tree.AddNode(root, FolderName(f));
    for (int l = 0; l < 4; ++l) tree.AddNode(folder, LinkText(f, l));
  }
}

void MakeSyncServer(FavoritesTree& tree, int folders) {
  FavoriteNode* root = tree.AddNode(nullptr, "Server");
  for (int f = 0; f < folders; ++f) {
    FavoriteNode* folder = tree.AddNode(root, FolderName(f));
    for (int l = 0; l < 4; ++l) tree.AddNode(folder, LinkText(f, l));
    for (int l = 0; l < kNewPerFolder; ++l) tree.AddNode(folder, NewLinkText(f, l));
  }
}

// A fresh, empty copy of the local folders, made outside the timed part and never removed
// before the end: each run writes into a folder tree in the same state.
std::string FreshFolders(const std::string& base, int& serial, int folders) {
  const std::string top = base + "/run" + std::to_string(serial++);
  ::mkdir(top.c_str(), 0755);
  for (int f = 0; f < folders; ++f) ::mkdir((top + "/" + FolderName(f)).c_str(), 0755);
  return top;
}

// The least a program must do to create the same files: per folder an open, per file an openat
// that makes it new (O_EXCL: nothing is overwritten), one write of the same bytes, a close, and
// the file removed again when the write fails.
void CreateFilesDirectly(const std::string& top, int folders) {
  for (int f = 0; f < folders; ++f) {
    const int dir = ::open((top + "/" + FolderName(f)).c_str(), O_RDONLY | O_DIRECTORY);
    for (int l = 0; l < kNewPerFolder; ++l) {
      const std::string text = NewLinkText(f, l);
      const size_t sep = text.find('\x01');
      const std::string name = text.substr(0, sep) + ".url";
      const std::string bytes = "[InternetShortcut]\r\nURL=" + text.substr(sep + 1) + "\r\n";
      const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::unlinkat(dir, name.c_str(), 0);
      }
      ::close(fd);
    }
    ::close(dir);
  }
}

void Synchronize(benchmark::State& state, const char* base) {
  const int folders = static_cast<int>(state.range(0)) / kNewPerFolder;
  std::string pattern = std::string(base) + "/quillmere-bench-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    state.SkipWithError("no folder for the runs");
    return;
  }
  FavoritesTree server;
  MakeSyncServer(server, folders);
  FavoritesManager manager;
  int serial = 0;
  std::string programTop, baselineTop;
  size_t written = 0;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        MakeSyncLocal(manager.LocalTree(), folders);
        programTop = FreshFolders(pattern, serial, folders);
        baselineTop = FreshFolders(pattern, serial, folders);
      },
      [&] {
        DiskTarget target(programTop);
        SyncCounts report;
        manager.MergeIntoLocal(server, target, &report);
        written = static_cast<size_t>(report.Count(SyncChange::Kind::kLinkAdded));
      },
      [&] { CreateFilesDirectly(baselineTop, folders); });
  state.counters["files"] = static_cast<double>(written);
  std::filesystem::remove_all(pattern);
}

void BM_SynchronizeTmpfs(benchmark::State& state) {
  Synchronize(state, "/dev/shm");
}
void BM_SynchronizeDisk(benchmark::State& state) {
  Synchronize(state, "/var/tmp");
}
BENCHMARK(BM_SynchronizeTmpfs)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK(BM_SynchronizeDisk)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

}  // namespace

QUILLMERE_BENCH_MAIN()
