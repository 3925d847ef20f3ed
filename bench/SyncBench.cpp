// Sync both ways: the three-way merge in memory against a hash join of the same three trees; a
// whole sync of a large Favorites folder with a few changes against a scan, a fetch and a load of
// the same copy; Synchronize, the whole command, against creating its files directly; and many
// schedules of the simulation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "commands/CommandSupport.h"
#include "commands/Settings.h"
#include "commands/SyncRun.h"
#include "model/DiskSyncTarget.h"
#include "model/FavoritesList.h"
#include "model/FavoritesScan.h"
#include "model/SyncKeys.h"
#include "model/SyncMerge.h"
#include "platform/WholeFile.h"
#include "tests/support/SyncSimulation.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPerFolder = 100;
constexpr int kChanges = 5;  // on each side

std::string FolderName(int f) {
  return "Folder number " + std::to_string(f);
}
std::string LinkName(int l) {
  return "Link title " + std::to_string(l);
}
std::string Url(int f, int l) {
  return "https://example.org/path/" + std::to_string(f) + "/" + std::to_string(l);
}

// A tree of `links` links, 100 a folder; `side` 0 is the base, 1 this machine (kChanges links
// renamed, kChanges moved to another folder), 2 the server (kChanges added, kChanges deleted,
// kChanges given another address).
FavoritesTree MakeTree(int links, int side) {
  FavoritesTree tree;
  FavoriteNode* root = tree.AddNode(nullptr, "Favorites");
  const int folders = links / kPerFolder;
  for (int f = 0; f < folders; ++f) {
    FavoriteNode* folder = tree.AddNode(root, FolderName(f));
    for (int l = 0; l < kPerFolder; ++l) {
      const bool changed = f % (folders / kChanges + 1) == 0 && l == 7;
      if (changed && side == 1 && f % 2 == 0) {
        tree.AddLink(folder, LinkName(l) + " renamed", Url(f, l));
      } else if (changed && side == 1) {
        tree.AddLink(root, LinkName(l) + " moved from " + std::to_string(f), Url(f, l));
      } else if (changed && side == 2 && f % 2 == 0) {
        continue;
      } else if (changed && side == 2) {
        tree.AddLink(folder, LinkName(l), Url(f, l) + "?new");
      } else {
        tree.AddLink(folder, LinkName(l), Url(f, l));
      }
    }
    if (side == 2 && f % (folders / kChanges + 1) == 0) tree.AddLink(folder, "Added", Url(f, -1));
  }
  return tree;
}

// The least a three-way merge must do: a hash join of the three trees by path, every path that
// any of them has as one row with its node in each (a full outer join). Rows are known by their
// parent row, kind and name, in one table; each tree's nodes find or add their row, parents first.
struct JoinRow {
  std::uint32_t parent;
  std::string_view name;
  bool link;
  const FavoriteNode* node[3];
};

std::size_t HashJoin(const FavoritesTree& base, const FavoritesTree& local,
                     const FavoritesTree& server, std::vector<JoinRow>& rows) {
  rows.clear();
  rows.reserve(base.NodeCount() + 64);
  rows.push_back({kNoIndex, {}, false, {base.Root(), local.Root(), server.Root()}});
  struct Keys {
    const std::vector<JoinRow>* rows;
    SyncKey operator()(std::uint32_t i) const {
      const JoinRow& row = (*rows)[i];
      return {row.parent, row.link, row.name};
    }
  };
  SyncKeyIndex<Keys> index{Keys{&rows}};
  index.Reserve(base.NodeCount());
  int tree = 0;
  for (const FavoritesTree* t : {&base, &local, &server}) {
    // Siblings still to join, each run with its parent's row.
    std::vector<std::pair<const FavoriteNode*, std::uint32_t>> pending{{t->Root()->firstChild, 0}};
    while (!pending.empty()) {
      const FavoriteNode* node = pending.back().first;
      if (!node) {
        pending.pop_back();
        continue;
      }
      const std::uint32_t parent = pending.back().second;
      pending.back().first = node->nextSibling;
      const std::size_t sep = node->text.find(FavoriteNode::kUrlSeparator);
      const std::string_view name = node->text.substr(0, sep);
      const bool link = sep != std::string_view::npos;
      const auto next = static_cast<std::uint32_t>(rows.size());
      std::uint32_t row = index.Claim({parent, link, name}, next);
      if (row == SyncKeyIndex<Keys>::kNone) {
        rows.push_back({parent, name, link, {nullptr, nullptr, nullptr}});
        row = next;
      }
      rows[row].node[tree] = node;
      if (node->firstChild) pending.emplace_back(node->firstChild, row);
    }
    ++tree;
  }
  return rows.size();
}

void BM_ThreeWayMerge(benchmark::State& state) {
  const int links = static_cast<int>(state.range(0));
  const FavoritesTree base = MakeTree(links, 0);
  const FavoritesTree local = MakeTree(links, 1);
  const FavoritesTree server = MakeTree(links, 2);
  std::size_t nodes = 0;
  std::vector<JoinRow> rows;
  benchsupport::MeasureAgainstBaseline(
      state,
      [&] {
        MergeInput input;
        input.base = &base;
        input.local = &local;
        input.server = &server;
        const SyncPlan plan = MergeThreeWays(input);
        nodes = plan.Planned().size();
      },
      [&] { benchmark::DoNotOptimize(HashJoin(base, local, server, rows)); });
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["ns_per_link"] = state.counters["median_ms"] * 1e6 / links;
}
BENCHMARK(BM_ThreeWayMerge)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);

// ---- a whole sync on disk ------------------------------------------------------------------

class Quiet : public CommandOwner {
 public:
  void LogStatus(std::string_view) override {}
  void ClearStatus() override {}
  void Tell(std::string_view, Notice) override {}
  bool Ask(std::string_view, bool answer, std::string_view) override { return answer; }
  bool ChooseConflicts(std::span<const SyncConflict>, std::vector<ConflictChoice>&) override {
    return true;
  }
  bool FillInSettings() override { return false; }
  void Progress(std::string_view, long long, long long) override {}
  bool Interrupted() override { return false; }
};

// What the command works with, but the server copy in memory: the Favorites folder scanned and
// changed on disk, the base and the history written in the state folder.
class BenchSides : public commands::SyncSides {
 public:
  BenchSides(const std::string& favorites, const Places& places)
      : m_favorites(favorites), m_places(places), m_folder(favorites) {}
  std::optional<std::string> copy;
  int version = 0;

  Expected<ServerCopy> Fetch() override { return ServerCopy{copy, std::to_string(version)}; }
  Expected<std::string> Replace(std::string_view bytes, const std::string&) override {
    copy = std::string(bytes);
    return std::to_string(++version);
  }
  void TellStoreFailure(const Error&) override {}
  void KeepInHistory(std::string_view bytes) override {
    commands::KeepInHistory(m_places, bytes, false);
  }
  ScanReport ScanLocal(FavoritesTree& tree) override { return ScanFavorites(tree, m_favorites); }
  SyncFolderTarget& Folder() override { return m_folder; }
  std::optional<std::string> ReadBase() override {
    std::string bytes;
    if (!platform::ReadWholeFile(m_places.WorkingFile("sync-base.txt"), bytes)) return {};
    return bytes;
  }
  bool WriteBase(std::string_view bytes) override {
    return platform::ReplaceFileWhole(m_places.WorkingFile("sync-base.txt"), bytes) == 0;
  }

 private:
  std::string m_favorites;
  const Places& m_places;
  DiskSyncTarget m_folder;
};

void WriteShortcutFile(const std::string& path, const std::string& url) {
  const std::string bytes = "[InternetShortcut]\r\nURL=" + url + "\r\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, bytes.data(), bytes.size()) < 0) ::unlink(path.c_str());
  ::close(fd);
}

void Sync(benchmark::State& state, const char* where) {
  const int links = static_cast<int>(state.range(0));
  std::string top = std::string(where) + "/quillmere-syncbench-XXXXXX";
  if (!::mkdtemp(top.data())) {
    state.SkipWithError("no folder for the runs");
    return;
  }
  const std::string favorites = top + "/Favorites";
  const Places places(top + "/state", favorites);
  places.EnsureStateFolder();
  // The base and this machine's folder: the same links.
  const FavoritesTree base = MakeTree(links, 0);
  const std::string baseList = BuildText(base);
  ::mkdir(favorites.c_str(), 0755);
  for (int f = 0; f < links / kPerFolder; ++f) {
    const std::string folder = favorites + "/" + FolderName(f);
    ::mkdir(folder.c_str(), 0755);
    for (int l = 0; l < kPerFolder; ++l) {
      WriteShortcutFile(folder + "/" + LinkName(l) + ".url", Url(f, l));
    }
  }
  // Each run: this machine renamed kChanges links, the server added kChanges; the sync sends
  // the one and makes the other (10 changes), and the setup puts the server copy, the base and
  // the added files back for the next run.
  const int step = links / kPerFolder / kChanges;
  std::vector<std::pair<std::string, std::string>> renamed;
  std::vector<std::string> added;
  FavoritesTree server = MakeTree(links, 0);
  for (int c = 0; c < kChanges; ++c) {
    const std::string folder = favorites + "/" + FolderName(c * step);
    renamed.emplace_back(folder + "/" + LinkName(3) + ".url", folder + "/Renamed.url");
    added.push_back(folder + "/Added.url");
    FavoriteNode* node = server.Root()->firstChild;
    for (int i = 0; i < c * step; ++i) node = node->nextSibling;
    server.AddLink(node, "Added", Url(c * step, -1));
  }
  const std::string serverList = BuildText(server);
  Quiet owner;
  BenchSides sides(favorites, places);
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        for (const auto& [from, to] : renamed) {
          if (fs::exists(from)) {
            fs::rename(from, to);
          }
        }
        for (const std::string& file : added) fs::remove(file);
        sides.copy = serverList;
        platform::ReplaceFileWhole(places.WorkingFile("sync-base.txt"), baseList);
        fs::remove_all(places.WorkingFile("history"));
      },
      [&] {
        const commands::Outcome outcome = commands::RunSync(sides, owner, {}, {}, nullptr);
        if (outcome != commands::Outcome::kDone) state.SkipWithError("the sync failed");
      },
      [&] {
        FavoritesTree scanned;
        ScanFavorites(scanned, favorites);
        const Expected<ServerCopy> fetched = sides.Fetch();
        FavoritesTree loaded;
        LoadText(loaded, *fetched->bytes);
        benchmark::DoNotOptimize(scanned.NodeCount() + loaded.NodeCount());
      });
  fs::remove_all(top);
}

void BM_SyncTmpfs(benchmark::State& state) {
  Sync(state, "/dev/shm");
}
void BM_SyncDisk(benchmark::State& state) {
  Sync(state, "/var/tmp");
}
BENCHMARK(BM_SyncTmpfs)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK(BM_SyncDisk)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// ---- Synchronize as the user waits for it --------------------------------------------------

// The whole command (the look-ahead, the merge onto disk, the local tree made the folder as it
// is then), writing kNewPerFolder new links into each folder of a Favorites folder that holds
// kOldPerFolder already, against creating the same files directly.
constexpr int kOldPerFolder = 4;
constexpr int kNewPerFolder = 25;

std::string Shortcut(const std::string& url) {
  return "[InternetShortcut]\r\nURL=" + url + "\r\n";
}

// A Favorites folder with its folders and their old links, made outside the timed part.
std::string OldFolders(const std::string& base, int& serial, int folders) {
  const std::string top = base + "/run" + std::to_string(serial++);
  ::mkdir(top.c_str(), 0755);
  for (int f = 0; f < folders; ++f) {
    const std::string folder = top + "/" + FolderName(f);
    ::mkdir(folder.c_str(), 0755);
    for (int l = 0; l < kOldPerFolder; ++l) {
      platform::ReplaceFileWhole(folder + "/" + LinkName(l) + ".url", Shortcut(Url(f, l)));
    }
  }
  return top;
}

// The least a program must do to create the new files: per folder an open, per file an openat
// that makes it new (O_EXCL), one write of the same bytes, a close (removed if the write fails).
void CreateNewLinks(const std::string& top, int folders) {
  for (int f = 0; f < folders; ++f) {
    const int dir = ::open((top + "/" + FolderName(f)).c_str(), O_RDONLY | O_DIRECTORY);
    for (int l = kOldPerFolder; l < kOldPerFolder + kNewPerFolder; ++l) {
      const std::string name = LinkName(l) + ".url";
      const std::string bytes = Shortcut(Url(f, l));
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

void SynchronizeCommand(benchmark::State& state, const char* base) {
  const int folders = static_cast<int>(state.range(0)) / kNewPerFolder;
  const testsupport::TempHome home;  // the settings
  WriteSetting(keys::kSaveMethod, 2);
  WriteSetting(keys::kUser, "alice");
  WriteSetting(keys::kPass, "s3cret");
  std::string top = std::string(base) + "/quillmere-bench-XXXXXX";
  if (!::mkdtemp(top.data())) return state.SkipWithError("no folder for the runs");
  std::string list = "Favorites\r\n";
  for (int f = 0; f < folders; ++f) {
    list += "\t" + FolderName(f) + "\r\n";
    for (int l = 0; l < kOldPerFolder + kNewPerFolder; ++l) {
      list += "\t\t" + LinkName(l) + "\x01" + Url(f, l) + "\r\n";
    }
  }
  Quiet owner;
  std::unique_ptr<Session> session;
  int serial = 0;
  std::string baselineTop;
  std::size_t shown = 0;
  benchsupport::MeasureWithSetup(
      state,
      [&] {
        // The last round's folders go first: a million files a round would fill tmpfs's inodes.
        if (session) fs::remove_all(session->GetPlaces().FavoritesFolder());
        if (!baselineTop.empty()) fs::remove_all(baselineTop);
        session.reset();
        const Places places(top + "/state", OldFolders(top, serial, folders));
        baselineTop = OldFolders(top, serial, folders);
        places.EnsureStateFolder();
        const std::string serverFile = places.WorkingFile(Places::kServerFile);
        platform::ReplaceFileWhole(serverFile, list);
        session = std::make_unique<Session>(owner, places);
        commands::RefreshLocal(*session);
        session->Manager().SetServerCopy(list, serverFile);
      },
      [&] {
        commands::Synchronize(*session);
        shown = session->Manager().LocalTree().NodeCount();
      },
      [&] { CreateNewLinks(baselineTop, folders); });
  // Every new link shown, or the command did not do its work.
  state.counters["nodes shown"] = static_cast<double>(shown);
  session.reset();
  fs::remove_all(top);
}

void BM_SynchronizeCommandTmpfs(benchmark::State& state) {
  SynchronizeCommand(state, "/dev/shm");
}
void BM_SynchronizeCommandDisk(benchmark::State& state) {
  SynchronizeCommand(state, "/var/tmp");
}
BENCHMARK(BM_SynchronizeCommandTmpfs)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK(BM_SynchronizeCommandDisk)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

// ---- the simulation, at length -------------------------------------------------------------

void BM_SimulationSchedules(benchmark::State& state) {
  unsigned seed = 100000;
  std::size_t schedules = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i, ++seed, ++schedules) {
      const std::string failure =
          testsupport::SyncSchedule(seed, seed % 2 == 0).Run(seed % 3 == 0 ? 60 : 30);
      if (!failure.empty()) {
        state.SkipWithError(("seed " + std::to_string(seed) + ": " + failure).c_str());
        return;
      }
    }
  }
  state.counters["schedules"] = static_cast<double>(schedules);
}
BENCHMARK(BM_SimulationSchedules)->Unit(benchmark::kSecond)->Iterations(50);

}  // namespace

QUILLMERE_BENCH_MAIN()
