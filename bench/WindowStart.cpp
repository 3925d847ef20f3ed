// Start-up as a user waits for it, one process per run: from main() to the window's first paint,
// and to the local tree painted once the Favorites folder is read.
//
//   WindowStart window FAVORITES STATE   the program's window on that Favorites folder
//   WindowStart minimal FAVORITES        the least a Qt program does to show the same folder: one
//                                        getdents walk, openat + read + close per file, the
//                                        nodes kept in a vector, a small item model in a QTreeView
//
// Prints "first-paint-ms painted-tree-ms nodes". Run alternately by scripts of the caller's own
// (a new process each time, so no run gets pages another freed).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTreeView>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/CQuillmereDlg.h"
#include "commands/Places.h"

namespace {

QElapsedTimer g_clock;
qint64 g_firstPaint = -1;

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && g_firstPaint < 0) g_firstPaint = g_clock.elapsed();
    return false;
  }
};

// The minimal program's tree.
struct Node {
  std::string name;
  int parent;
  int row;
  std::vector<int> children;
};

void Walk(int dirFd, int parent, std::vector<Node>& nodes) {
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) return;
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    entries.emplace_back(entry->d_name, entry->d_type == DT_DIR);
  }
  char buffer[64 * 1024];
  for (const auto& [name, isDir] : entries) {
    const int index = static_cast<int>(nodes.size());
    nodes.push_back({name, parent, static_cast<int>(nodes[parent].children.size()), {}});
    nodes[parent].children.push_back(index);
    if (isDir) {
      const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub >= 0) Walk(sub, index, nodes);
    } else {
      const int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        if (::read(fd, buffer, sizeof buffer) < 0) std::perror("read");
        ::close(fd);
      }
    }
  }
  ::closedir(dir);
}

class MinimalModel : public QAbstractItemModel {
 public:
  explicit MinimalModel(const std::vector<Node>& nodes) : m_nodes(nodes) {}
  QModelIndex index(int row, int, const QModelIndex& parent) const override {
    if (!parent.isValid()) return row == 0 ? createIndex(0, 0, quintptr{0}) : QModelIndex();
    const Node& node = m_nodes[parent.internalId()];
    if (row < 0 || row >= static_cast<int>(node.children.size())) return {};
    return createIndex(row, 0, static_cast<quintptr>(node.children[static_cast<size_t>(row)]));
  }
  QModelIndex parent(const QModelIndex& index) const override {
    const Node& node = m_nodes[index.internalId()];
    if (node.parent < 0) return {};
    return createIndex(m_nodes[static_cast<size_t>(node.parent)].row, 0,
                       static_cast<quintptr>(node.parent));
  }
  int rowCount(const QModelIndex& parent) const override {
    if (!parent.isValid()) return 1;
    return static_cast<int>(m_nodes[parent.internalId()].children.size());
  }
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return QString::fromStdString(m_nodes[index.internalId()].name);
  }

 private:
  const std::vector<Node>& m_nodes;
};

}  // namespace

int main(int argc, char** argv) {
  g_clock.start();
  if (argc < 3) {
    std::fprintf(stderr, "usage: WindowStart window FAVORITES STATE | minimal FAVORITES\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string favorites = argv[2];
  QApplication application(argc, argv);
  FirstPaint watch;
  qint64 painted = -1;
  std::size_t nodes = 0;
  if (mode == "window" && argc == 4) {
    CQuillmereDlg window(Places(argv[3], favorites));
    window.installEventFilter(&watch);
    window.OnInitDialog();
    window.show();
    while (g_firstPaint < 0 || window.Busy() || window.m_session.Manager().LocalGeneration() == 0) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    window.grab();
    painted = g_clock.elapsed();
    nodes = window.m_session.Manager().LocalTree().NodeCount();
  } else if (mode == "minimal") {
    QTreeView view;
    view.installEventFilter(&watch);
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.resize(600, 600);
    std::vector<Node> tree{{"Favorites", -1, 0, {}}};
    const int top = ::open(favorites.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top >= 0) Walk(top, 0, tree);
    MinimalModel model(tree);
    view.setModel(&model);
    view.expand(model.index(0, 0, {}));
    view.show();
    while (g_firstPaint < 0) QApplication::processEvents(QEventLoop::AllEvents, 5);
    view.grab();
    painted = g_clock.elapsed();
    nodes = tree.size();
  } else {
    return 2;
  }
  std::printf("%lld %lld %zu\n", static_cast<long long>(g_firstPaint),
              static_cast<long long>(painted), nodes);
  return 0;
}
