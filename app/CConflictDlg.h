#pragma once

#include <QDialog>
#include <span>
#include <vector>

#include "platform/CommandOwner.h"

class QComboBox;
class QPushButton;
class QTreeWidget;

// The question a sync asks when a favorite was changed here and on the server in ways that don't
// go together: one row per conflict (the favorite, what happened, both versions) with its choice,
// keep mine, take the server's or keep both, which the sync then carries out.
class CConflictDlg : public QDialog {
  Q_OBJECT
 public:
  // choices holds the choice each row starts with, one per conflict.
  CConflictDlg(std::span<const SyncConflict> conflicts, const std::vector<ConflictChoice>& choices,
               QWidget* parent);

  // The choices as the rows show them now.
  std::vector<ConflictChoice> Choices() const;
  // Every row to the same choice.
  void ChooseForAll(ConflictChoice choice);

  QTreeWidget* List() const { return m_list; }
  QComboBox* ChoiceBox(int row) const;
  QPushButton* SyncButton() const { return m_sync; }
  QPushButton* LaterButton() const { return m_later; }
  QPushButton* AllButton(ConflictChoice choice) const;

 private:
  QTreeWidget* m_list;
  QPushButton* m_sync;
  QPushButton* m_later;
  QPushButton* m_all[3];  // by ConflictChoice
};
