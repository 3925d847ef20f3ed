/*
 * Serves a favorites tree to a Qt view without copying it: each index carries its node pointer, so
 * index, parent, rowCount and data read the nodes directly. The top node is the single root row.
 * Large folders get a child array on first lookup, kept until SetTop resets the model. While
 * frozen, every method answers as if the tree were empty, so no node is touched.
 */
#include "app/FavoritesModel.h"

#include <QGuiApplication>
#include <QPalette>
#include <QString>

namespace {

// Folders up to this size are walked: an array would cost more than it saves.
constexpr unsigned kWalkedChildren = 32;

// Longer names are cut at kMaxShownBytes and end in an ellipsis. For example, with 1030 bytes and
// a three-byte character starting at byte 1023, byte 1024 is a continuation byte, so cut backs up
// to 1023 and that whole character is dropped.
QString ShownName(std::string_view name) {
  if (name.size() <= static_cast<size_t>(FavoritesModel::kMaxShownBytes)) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  }
  size_t cut = FavoritesModel::kMaxShownBytes;
  // Not inside a UTF-8 sequence: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
}

}  // namespace

FavoritesModel::FavoritesModel(QObject* parent) : QAbstractItemModel(parent) {}

void FavoritesModel::SetTop(FavoriteNode* top) {
  // The reset happens before the caches are cleared because both hold pointers into the old tree.
  beginResetModel();
  m_top = top;
  m_frozen = false;
  m_children.clear();
  m_greyed.clear();
  endResetModel();
}

void FavoritesModel::SetGreyed(std::unordered_set<const FavoriteNode*> nodes) {
  // No rows change, only how they look: the view repaints (CTreeCtrl::SetGreyed).
  m_greyed = std::move(nodes);
}

bool FavoritesModel::Greyed(const FavoriteNode* node) const {
  if (m_greyed.empty()) return false;
  // A few levels up at most: exclusions are few, and a path is as deep as the folders are.
  for (; node; node = node == m_top ? nullptr : node->parent) {
    if (m_greyed.contains(node)) return true;
  }
  return false;
}

const QIcon* FavoritesModel::StateImage(int checkState) const {
  // Index 0 and values outside the array yield no picture, so such nodes show no decoration.
  if (!m_images || checkState <= 0 || checkState >= static_cast<int>(m_images->size())) {
    return nullptr;
  }
  return &(*m_images)[static_cast<size_t>(checkState)];
}

QModelIndex FavoritesModel::IndexOf(const FavoriteNode* node) const {
  if (!node || m_frozen) return {};
  // The top is row 0 because it is the one top-level row; other nodes report the row stored in
  // them.
  return createIndex(node == m_top ? 0 : static_cast<int>(node->row), 0, node);
}

FavoriteNode* FavoritesModel::ChildAt(const FavoriteNode* node, int row) const {
  if (row < 0 || static_cast<unsigned>(row) >= node->childCount) return nullptr;
  if (node->childCount <= kWalkedChildren) {
    FavoriteNode* child = node->firstChild;
    for (int i = 0; i < row && child; ++i) child = child->nextSibling;
    return child;
  }
  // An array is filled only while it is empty, so it lists the children as of the first lookup;
  // only SetTop clears it.
  std::vector<FavoriteNode*>& children = m_children[node];
  if (children.empty()) {
    children.reserve(node->childCount);
    for (FavoriteNode* child = node->firstChild; child; child = child->nextSibling) {
      children.push_back(child);
    }
  }
  return static_cast<size_t>(row) < children.size() ? children[static_cast<size_t>(row)] : nullptr;
}

QModelIndex FavoritesModel::index(int row, int column, const QModelIndex& parent) const {
  if (m_frozen || column != 0 || !m_top) return {};
  // Under the invisible root only row 0, the top node, exists.
  if (!parent.isValid()) return row == 0 ? createIndex(0, 0, m_top) : QModelIndex();
  FavoriteNode* child = ChildAt(NodeOf(parent), row);
  return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex FavoritesModel::parent(const QModelIndex& child) const {
  if (m_frozen || !child.isValid()) return {};
  const FavoriteNode* node = NodeOf(child);
  // The top reports no parent even when its node has one, which keeps it the model's single root
  // row.
  if (node == m_top || !node->parent) return {};
  return IndexOf(node->parent);
}

int FavoritesModel::rowCount(const QModelIndex& parent) const {
  if (m_frozen || !m_top) return 0;
  if (!parent.isValid()) return 1;
  return static_cast<int>(NodeOf(parent)->childCount);
}

int FavoritesModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool FavoritesModel::hasChildren(const QModelIndex& parent) const {
  if (m_frozen || !m_top) return false;
  return !parent.isValid() || NodeOf(parent)->firstChild != nullptr;
}

QVariant FavoritesModel::data(const QModelIndex& index, int role) const {
  if (m_frozen || !index.isValid()) return {};
  const FavoriteNode* node = NodeOf(index);
  switch (role) {
    case Qt::DisplayRole:
      return ShownName(node->Name());
    case Qt::DecorationRole:
      if (const QIcon* icon = StateImage(node->Check())) {
        // A greyed node's state image is drawn in disabled mode at 16 pixels.
        if (Greyed(node)) return icon->pixmap(16, QIcon::Disabled);
        return *icon;
      }
      return {};
    case Qt::ForegroundRole:
      if (Greyed(node)) return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case kCheckRole:
      return node->Check();
    default:
      return {};
  }
}

Qt::ItemFlags FavoritesModel::flags(const QModelIndex& index) const {
  if (m_frozen || !index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
