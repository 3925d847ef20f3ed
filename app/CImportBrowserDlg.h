#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "commands/BrowserImport.h"

class QLabel;
class QPushButton;
class QTreeWidget;

// "Import from a browser ...": the Firefox and Chromium profiles found for the user, each with
// the bookmarks it holds (or why they can't be read), the browser's default profile chosen
// first; Import brings the chosen one into the Favorites folder.
class CImportBrowserDlg : public QDialog {
  Q_OBJECT
 public:
  CImportBrowserDlg(const std::vector<commands::FoundProfile>& profiles, QWidget* parent);

  // The place in the list of the profile to import; -1 when none was chosen.
  int Chosen() const { return m_chosen; }
  QTreeWidget* List() const { return m_list; }
  QPushButton* ImportButton() const { return m_import; }
  // Why the chosen profile's bookmarks can't be read, whole; empty when they can.
  QLabel* Problem() const { return m_problem; }

 private:
  void OnImport();
  void OnCurrentChanged();

  std::vector<std::string> m_problems;  // for each profile listed, why it can't be read
  QTreeWidget* m_list;
  QLabel* m_problem;
  QPushButton* m_import;
  int m_chosen = -1;
};
