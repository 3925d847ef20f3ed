#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <vector>

// The items a view shows, at every level, open or not: the rows of its model.
inline int ShownItems(const QAbstractItemView& view) {
  const QAbstractItemModel& model = *view.model();
  int count = 0;
  std::vector<QModelIndex> pending{QModelIndex()};
  while (!pending.empty()) {
    const QModelIndex parent = pending.back();
    pending.pop_back();
    const int rows = model.rowCount(parent);
    count += rows;
    for (int row = 0; row < rows; ++row) pending.push_back(model.index(row, 0, parent));
  }
  return count;
}
