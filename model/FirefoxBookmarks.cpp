#include "model/FirefoxBookmarks.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/CommandOwner.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDatabase = "places.sqlite";
constexpr const char* kLog = "places.sqlite-wal";
// No title or address a browser keeps comes near this; a value past it is damage or an attack.
constexpr int kMaxValue = 64 << 20;
// How many steps of SQLite's machine pass between two looks at the owner: a few milliseconds.
constexpr int kStepsBetweenLooks = 1000000;
// How often a copy taken while Firefox wrote is taken again before giving up.
constexpr int kCopyAttempts = 8;

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The roots of the bookmarks tree, by their GUIDs and by their older names.
enum class Root { kPlaces, kMenu, kToolbar, kTags, kUnfiled, kMobile };
struct RootName {
  std::string_view guid;
  std::string_view oldName;  // moz_bookmarks_roots.root_name
  Root root;
};
constexpr RootName kRoots[] = {
    {"root________", "places", Root::kPlaces},   {"menu________", "menu", Root::kMenu},
    {"toolbar_____", "toolbar", Root::kToolbar}, {"tags________", "tags", Root::kTags},
    {"unfiled_____", "unfiled", Root::kUnfiled}, {"mobile______", "mobile", Root::kMobile},
};

// moz_bookmarks.type
constexpr int kTypeBookmark = 1;
constexpr int kTypeFolder = 2;

struct Row {
  long long id;
  long long parent;
  int type;
  std::string title;
  std::string url;
};

std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

struct Look {
  CommandOwner* owner;
  bool interrupted = false;
};

int OnProgress(void* context) {
  Look* look = static_cast<Look*>(context);
  if (look->owner && look->owner->Interrupted()) look->interrupted = true;
  return look->interrupted ? 1 : 0;
}

class PlacesReader {
 public:
  PlacesReader(const std::string& file, CommandOwner* owner) : m_file(file), m_look{owner} {}

  Expected<BookmarksRead> Read(FavoritesTree& tree, const BookmarksOptions& options) {
    tree.Clear();
    if (auto opened = Open(); !opened) return Unexpected(std::move(opened).error());
    if (auto checked = Check(); !checked) return Unexpected(std::move(checked).error());
    if (auto roots = FindRoots(); !roots) return Unexpected(std::move(roots).error());
    if (auto rows = ReadRows(); !rows) return Unexpected(std::move(rows).error());
    BookmarksRead read;
    if (!Build(tree, read, options)) {
      tree.Clear();
      return Fail(Error::Kind::kTooLarge, TooMany());
    }
    return read;
  }

 private:
  Expected<void> Open() {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    m_db.reset(db);
    if (opened != SQLITE_OK) return Fail(Error::Kind::kIo, m_file + " can't be opened.");
    // Nothing the file holds runs: no triggers, no views standing in for the tables, no SQL from
    // its schema beyond what the tables need, and no value larger than a bookmark needs.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValue);
    sqlite3_progress_handler(db, kStepsBetweenLooks, OnProgress, &m_look);
    return {};
  }

  Error Failed(int code) const {
    if (m_look.interrupted) return Error(Error::Kind::kCancelled, "The import was stopped.");
    if (code == SQLITE_NOTADB) {
      return Error(Error::Kind::kDamaged, m_file + " is no Firefox bookmarks database.");
    }
    return Error(Error::Kind::kDamaged, "The Firefox bookmarks database " + m_file +
                                            " is damaged (" + sqlite3_errmsg(m_db.get()) + ").");
  }

  Expected<Statement> Prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()),
                                            &statement, nullptr);
    Statement owned(statement);
    if (prepared != SQLITE_OK) return Unexpected(Failed(prepared));
    return owned;
  }

  // A database damaged anywhere is refused whole rather than read in part.
  Expected<void> Check() {
    auto check = Prepare("PRAGMA quick_check(1)");
    if (!check) return Unexpected(std::move(check).error());
    const int step = sqlite3_step(check->get());
    if (step != SQLITE_ROW) return Unexpected(Failed(step));
    const std::string verdict = Text(check->get(), 0);
    if (verdict != "ok") {
      return Fail(Error::Kind::kDamaged,
                  "The Firefox bookmarks database " + m_file + " is damaged (" + verdict + ").");
    }
    return {};
  }

  Expected<void> FindRoots() {
    auto roots = Prepare(
        "SELECT guid, id FROM moz_bookmarks WHERE guid IN ('root________', 'menu________', "
        "'toolbar_____', 'tags________', 'unfiled_____', 'mobile______')");
    bool byGuid = true;
    if (!roots && !m_look.interrupted) {
      // Older profiles name their roots in a table of their own; a database with neither is
      // refused for what the first question found.
      auto older = Prepare("SELECT root_name, folder_id FROM moz_bookmarks_roots");
      if (!older) return Unexpected(std::move(roots).error());
      roots = std::move(older);
      byGuid = false;
    }
    if (!roots) return Unexpected(std::move(roots).error());
    int step;
    while ((step = sqlite3_step(roots->get())) == SQLITE_ROW) {
      const std::string name = Text(roots->get(), 0);
      for (const RootName& root : kRoots) {
        if (name == (byGuid ? root.guid : root.oldName)) {
          m_roots.try_emplace(root.root, sqlite3_column_int64(roots->get(), 1));
        }
      }
    }
    if (step != SQLITE_DONE) return Unexpected(Failed(step));
    if (!m_roots.contains(Root::kMenu)) {
      return Fail(Error::Kind::kDamaged,
                  m_file + " is no Firefox bookmarks database: it has no bookmarks menu.");
    }
    return {};
  }

  // Every folder, link and separator but the tags, in each folder's order.
  Expected<void> ReadRows() {
    auto rows = Prepare(
        "SELECT b.id, b.parent, b.type, substr(b.title, 1, 4096), substr(p.url, 1, 65537) "
        "FROM moz_bookmarks b LEFT JOIN moz_places p ON p.id = b.fk "
        "WHERE b.parent <> ?1 AND b.parent NOT IN (SELECT id FROM moz_bookmarks WHERE parent = ?1) "
        "ORDER BY b.parent, b.position, b.id");
    if (!rows) return Unexpected(std::move(rows).error());
    const auto tags = m_roots.find(Root::kTags);
    sqlite3_bind_int64(rows->get(), 1, tags == m_roots.end() ? -1 : tags->second);
    int step;
    while ((step = sqlite3_step(rows->get())) == SQLITE_ROW) {
      // Room for the roots and a separator or two beyond the bookmarks a read takes.
      if (m_rows.size() > kMaxBookmarks + 64) return Fail(Error::Kind::kTooLarge, TooMany());
      sqlite3_stmt* row = rows->get();
      m_rows.push_back({sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1),
                        sqlite3_column_int(row, 2), Text(row, 3), Text(row, 4)});
    }
    if (step != SQLITE_DONE) return Unexpected(Failed(step));
    // The rows come ordered by folder: each folder's children are one run.
    for (std::size_t i = 0; i < m_rows.size();) {
      std::size_t end = i + 1;
      while (end < m_rows.size() && m_rows[end].parent == m_rows[i].parent) ++end;
      m_children.try_emplace(m_rows[i].parent, i, end);
      i = end;
    }
    return {};
  }

  std::string TooMany() const {
    return m_file + " holds more than " + std::to_string(kMaxBookmarks) +
           " folders and links, more than one import takes.";
  }

  bool HasChildren(Root root) const {
    const auto id = m_roots.find(root);
    return id != m_roots.end() && m_children.contains(id->second);
  }

  // The tree as the browser's export has it, walked with a stack: a damaged or forged database
  // may nest folders to any depth.
  bool Build(FavoritesTree& tree, BookmarksRead& read, const BookmarksOptions& options) {
    using Folder = BookmarksBuilder::Folder;
    BookmarksBuilder builder(tree, read, options);
    std::unordered_set<long long> seen;  // each row once, whatever its parent says
    for (const auto& [root, id] : m_roots) seen.insert(id);
    struct Pending {
      std::size_t next, end;
      Folder folder;
    };
    std::vector<Pending> pending;
    const auto walk = [&](long long id, Folder folder) {
      const auto children = m_children.find(id);
      if (children != m_children.end()) {
        pending.push_back({children->second.first, children->second.second, folder});
      }
      while (!pending.empty() && !builder.TooMany()) {
        Pending& top = pending.back();
        if (top.next == top.end) {
          pending.pop_back();
          continue;
        }
        const Row& row = m_rows[top.next++];
        const Folder in = top.folder;
        if (!seen.insert(row.id).second) continue;
        if (row.type == kTypeBookmark) {
          builder.AddLink(in, row.title, row.url);
        } else if (row.type == kTypeFolder) {
          const std::optional<Folder> added = builder.AddFolder(in, row.title);
          const auto inner = m_children.find(row.id);
          if (added && inner != m_children.end()) {
            pending.push_back({inner->second.first, inner->second.second, *added});
          }
        }
      }
    };
    walk(m_roots.at(Root::kMenu), builder.Root());
    const struct {
      Root root;
      std::string_view title;
      bool toolbar;
    } shown[] = {
        {Root::kToolbar, "Bookmarks Toolbar", true},
        {Root::kUnfiled, "Other Bookmarks", false},
        {Root::kMobile, "Mobile Bookmarks", false},
    };
    for (const auto& root : shown) {
      if (builder.TooMany() || !HasChildren(root.root)) continue;
      if (const auto folder = builder.AddFolder(builder.Root(), root.title, root.toolbar)) {
        walk(m_roots.at(root.root), *folder);
      }
    }
    if (builder.TooMany()) return false;
    builder.Finish();
    return true;
  }

  std::string m_file;
  Look m_look;
  Database m_db;
  std::unordered_map<Root, long long> m_roots;
  std::vector<Row> m_rows;
  // Where each folder's children lie in m_rows, by the folder's id.
  std::unordered_map<long long, std::pair<std::size_t, std::size_t>> m_children;
};

// Size and time of a file, to see whether it changed while it was copied.
struct FileState {
  bool exists = false;
  std::uintmax_t size = 0;
  fs::file_time_type time{};
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path) {
  std::error_code error;
  FileState state;
  state.size = fs::file_size(path, error);
  if (error) return {};
  state.time = fs::last_write_time(path, error);
  if (error) return {};
  state.exists = true;
  return state;
}

// A new folder of a name nobody else uses, private to the user; removed with what it holds when
// the copy is done with.
class CopyFolder {
 public:
  static Expected<CopyFolder> Make(const std::string& inside) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "firefox-copy-%08x", static_cast<unsigned>(random()));
      const fs::path path = fs::path(inside) / name;
      std::error_code error;
      if (fs::create_directory(path, error)) {
        fs::permissions(path, fs::perms::owner_all, error);
        return CopyFolder(path);
      }
      if (error && error != std::errc::file_exists) {
        return Fail(Error::Kind::kIo, "A folder for a copy of the bookmarks can't be made in " +
                                          inside + " (" + error.message() + ").");
      }
    }
    return Fail(Error::Kind::kIo,
                "A folder for a copy of the bookmarks can't be made in " + inside);
  }
  CopyFolder(CopyFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
  CopyFolder& operator=(CopyFolder&&) = delete;
  ~CopyFolder() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }

 private:
  explicit CopyFolder(fs::path path) : m_path(std::move(path)) {}
  fs::path m_path;
};

// Copies the database and its log as they were at one moment: when either changed while they
// were copied (Firefox wrote, or moved the log into the database), they are copied again.
Expected<void> CopyConsistently(const fs::path& from, const fs::path& to) {
  const fs::path database = from / kDatabase, log = from / kLog;
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
    const FileState databaseBefore = StateOf(database), logBefore = StateOf(log);
    if (!databaseBefore.exists) {
      return Fail(Error::Kind::kNotFound,
                  from.string() + " holds no Firefox bookmarks (" + kDatabase + ").");
    }
    if (databaseBefore.size + logBefore.size > kMaxPlacesFile) {
      return Fail(Error::Kind::kTooLarge,
                  database.string() + " is larger than " + std::to_string(kMaxPlacesFile >> 20) +
                      " MiB, more than a Firefox profile's bookmarks take.");
    }
    std::error_code error;
    fs::copy_file(database, to / kDatabase, fs::copy_options::overwrite_existing, error);
    if (!error && logBefore.exists) {
      fs::copy_file(log, to / kLog, fs::copy_options::overwrite_existing, error);
    } else if (!error) {
      fs::remove(to / kLog, error);
    }
    if (error) {
      return Fail(Error::Kind::kIo,
                  database.string() + " can't be copied (" + error.message() + ").");
    }
    if (StateOf(database) == databaseBefore && StateOf(log) == logBefore) return {};
  }
  return Fail(Error::Kind::kBusy,
              "Firefox kept writing its bookmarks while they were read. Try again in a moment.");
}

}  // namespace

Expected<BookmarksRead> ReadPlacesDatabase(const std::string& databaseFile, FavoritesTree& tree,
                                           const BookmarksOptions& options, CommandOwner* owner) {
  return PlacesReader(databaseFile, owner).Read(tree, options);
}

Expected<BookmarksRead> ReadFirefoxProfile(const std::string& profileFolder,
                                           const std::string& workFolder, FavoritesTree& tree,
                                           const BookmarksOptions& options, CommandOwner* owner) {
  tree.Clear();
  auto copy = CopyFolder::Make(workFolder);
  if (!copy) return Unexpected(std::move(copy).error());
  if (auto copied = CopyConsistently(profileFolder, copy->Path()); !copied) {
    return Unexpected(std::move(copied).error());
  }
  auto read = ReadPlacesDatabase((copy->Path() / kDatabase).string(), tree, options, owner);
  if (!read) {
    // Name the user's file, not the copy.
    Error error = std::move(read).error();
    const std::string copyFile = (copy->Path() / kDatabase).string();
    if (const auto at = error.text.find(copyFile); at != std::string::npos) {
      error.text.replace(at, copyFile.size(), (fs::path(profileFolder) / kDatabase).string());
    }
    return Fail(std::move(error));
  }
  return read;
}
