/*
 * Lists the browser profiles found, each with its folder and link counts or the reason its
 * bookmarks can't be read, and lets the user choose one to import. m_problems holds each profile's
 * reason in list order, so OnCurrentChanged can show the current row's reason below the list and
 * enable Import only for a readable row. OnImport, reached from the button or a double click,
 * checks that enabled state before it stores the row in m_chosen and accepts. The constructor
 * picks the starting row and calls OnCurrentChanged once, so the label and the button match it.
 */
#include "app/CImportBrowserDlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/DialogUnits.h"
#include "platform/Counted.h"

CImportBrowserDlg::CImportBrowserDlg(const std::vector<commands::FoundProfile>& profiles,
                                     QWidget* parent)
    : QDialog(parent),
      m_list(new QTreeWidget(this)),
      m_problem(new QLabel(this)),
      m_import(new QPushButton("&Import", this)) {
  setWindowTitle("Import from a browser");
  const DialogUnits du(font());
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      profiles.empty()
          ? "No Firefox or Chromium profile was found for this user."
          : "The browsers' profiles found for this user. The bookmarks of the one you import "
            "come into the Favorites folder as a bookmarks file does: what is missing is "
            "created, nothing is deleted, and the browser may keep running.",
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  m_list->setColumnCount(3);
  m_list->setHeaderLabels({"Browser", "Profile", "Bookmarks"});
  m_list->setRootIsDecorated(false);
  m_list->setWordWrap(true);
  m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  int first = -1;
  for (const commands::FoundProfile& found : profiles) {
    auto* item = new QTreeWidgetItem(m_list);
    item->setText(0,
                  QString::fromUtf8(BrowserName(found.profile.browser).data(),
                                    static_cast<int>(BrowserName(found.profile.browser).size())));
    item->setText(1, QString::fromStdString(found.profile.name +
                                            (found.profile.isDefault ? " (default)" : "")));
    // The profile's folder shows on hover.
    item->setToolTip(1, QString::fromStdString(found.profile.folder));
    // Readable: the folder and link counts, joined by a comma; otherwise the reason takes their
    // place.
    item->setText(
        2, QString::fromStdString(found.problem.empty()
                                      ? platform::Counted(found.folders, "folder", "folders") +
                                            ", " + platform::Counted(found.links, "link", "links")
                                      : found.problem));
    // The default profile of the first browser that has one readable, else the first readable.
    const int index = m_list->indexOfTopLevelItem(item);
    // Pushed in row order, so a row's index finds its reason.
    m_problems.push_back(found.problem);
    // A readable profile becomes the start when there is none yet, or when it is a default and the
    // current start is not; a later default never replaces an earlier one. With readable A (not
    // default), B (default), C (default): A, then B, and C leaves B.
    if (found.problem.empty() &&
        (first < 0 || (found.profile.isDefault &&
                       !profiles[static_cast<std::size_t>(first)].profile.isDefault))) {
      first = index;
    }
  }
  layout->addWidget(m_list);
  m_problem->setWordWrap(true);
  m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_problem);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(m_import, QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(m_import, &QPushButton::clicked, this, &CImportBrowserDlg::OnImport);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CImportBrowserDlg::OnImport);
  connect(m_list, &QTreeWidget::currentItemChanged, this, &CImportBrowserDlg::OnCurrentChanged);

  // With no readable profile no row is current, so Import starts disabled.
  if (first >= 0) m_list->setCurrentItem(m_list->topLevelItem(first));
  // Called directly, since no current-change signal comes when nothing is set current.
  OnCurrentChanged();
  resize(du.Size(280, 150));
}

// A profile whose bookmarks can't be read can't be imported: the list says why.
void CImportBrowserDlg::OnCurrentChanged() {
  QTreeWidgetItem* item = m_list->currentItem();
  const int index = item ? m_list->indexOfTopLevelItem(item) : -1;
  // No current row means no reason, and Import stays off.
  const std::string problem = index >= 0 ? m_problems[static_cast<std::size_t>(index)] : "";
  m_problem->setText(QString::fromStdString(problem));
  // Hidden when empty, so it takes no room under the list.
  m_problem->setVisible(!problem.empty());
  m_import->setEnabled(index >= 0 && problem.empty());
}

void CImportBrowserDlg::OnImport() {
  // A double click on an unreadable row ends here, and the dialog stays open.
  if (!m_import->isEnabled()) return;
  m_chosen = m_list->indexOfTopLevelItem(m_list->currentItem());
  accept();
}
