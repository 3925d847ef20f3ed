/*
 * Shows pages as tabs above OK, Cancel and Apply, and creates a page's contents only when its tab
 * is first shown. DoModal destroys every page's contents before and after each run. Changing tabs
 * saves the leaving page's widgets into its fields, then either refreshes or creates the new page.
 * OK and Apply save the shown page, validate and then apply every created page, and clear the
 * modified flags; PageModified enables Apply while any page reports a change.
 */
#include "settings/CPropertySheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/DialogIds.h"
#include "gui/ModalDialog.h"
#include "settings/CPropertyPage.h"

CPropertySheet::CPropertySheet(QWidget* parent)
    : QDialog(parent),
      m_tabs(new QTabWidget(this)),
      m_ok(new QPushButton("OK", this)),
      m_cancel(new QPushButton("Cancel", this)),
      m_apply(new QPushButton("&Apply", this)) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  // SetFixedSize makes the dialog take the size its tabs and buttons ask for, so a page with a
  // fixed size sets the sheet's size.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(m_tabs);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_apply);
  layout->addLayout(buttons);
  m_ok->setDefault(true);
  // Apply is enabled only by PageModified and is disabled again after a successful apply.
  m_apply->setEnabled(false);
  // Every page's tab in sight: the sheet grows to hold them rather than scroll them.
  m_tabs->setUsesScrollButtons(false);

  connect(m_tabs, &QTabWidget::currentChanged, this, &CPropertySheet::OnTabChanged);
  connect(m_ok, &QPushButton::clicked, this, &CPropertySheet::OnOk);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_apply, &QPushButton::clicked, this, &CPropertySheet::OnApplyNow);
}

CPropertySheet::~CPropertySheet() {
  // The pages belong to their owner, not to the sheet: let go of them before the tab widget
  // would delete them.
  const QSignalBlocker blocker(m_tabs);
  // Index 0 is removed until none remain. The blocker keeps currentChanged from reaching
  // OnTabChanged while the sheet is being destroyed.
  while (m_tabs->count() > 0) {
    QWidget* page = m_tabs->widget(0);
    m_tabs->removeTab(0);
    page->setParent(nullptr);
  }
}

// Adding the same page twice is ignored. Blocking signals keeps the first tab, which becomes
// current on its own, from running OnTabChanged.
void CPropertySheet::AddPage(CPropertyPage* page) {
  if (std::find(m_pages.begin(), m_pages.end(), page) != m_pages.end()) return;
  page->m_sheet = this;
  m_pages.push_back(page);
  const QSignalBlocker blocker(m_tabs);
  m_tabs->addTab(page, page->Caption());
}

// Returns null for any index out of range, including the -1 that m_current holds before a page is
// shown.
CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

void CPropertySheet::SetTitle(const std::string& title) {
  setWindowTitle(QString::fromStdString(title));
}

// Before DoModal the index is only remembered. While the sheet is open, the tab switch fires
// OnTabChanged, which saves the old page and shows the new one.
void CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  m_startPage = index;
  if (m_open) m_tabs->setCurrentIndex(index);
}

int CPropertySheet::GetActiveIndex() const {
  return m_open ? m_current : m_startPage;
}

// With no pages this returns IDCANCEL without showing anything. m_current is -1, so no page counts
// as left. The tab switch is blocked and ShowPage is called directly, because no signal fires when
// the start tab is already current.
int CPropertySheet::DoModal() {
  if (m_pages.empty()) return IDCANCEL;
  for (CPropertyPage* page : m_pages) page->Destroy();
  m_apply->setEnabled(false);
  m_open = true;
  m_current = -1;
  {
    const QSignalBlocker blocker(m_tabs);
    m_tabs->setCurrentIndex(m_startPage);
  }
  ShowPage(m_startPage);
  const int result = RunModal(*this);
  m_open = false;
  // Pages are destroyed after the run whether it was accepted or cancelled, so unapplied edits are
  // dropped.
  for (CPropertyPage* page : m_pages) page->Destroy();
  return result == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CPropertySheet::ShowPage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return;
  m_current = index;
  if (page->IsCreated()) {
    page->UpdateData(false);
  } else {
    page->Create();
  }
}

void CPropertySheet::OnTabChanged(int index) {
  if (!m_open) return;
  if (CPropertyPage* leaving = GetPage(m_current); leaving && leaving->IsCreated()) {
    leaving->UpdateData(true);
  }
  ShowPage(index);
}

// If, for example, page 2 fails Validate, the sheet switches to tab 2 and applies nothing. Pages
// never shown are neither validated nor applied. If an OnApply fails, the pages before it have
// already applied and the flags stay set.
bool CPropertySheet::ApplyShownPages() {
  if (CPropertyPage* current = GetPage(m_current)) current->UpdateData(true);
  for (int index = 0; index < GetPageCount(); ++index) {
    CPropertyPage* page = GetPage(index);
    if (page->IsCreated() && !page->Validate()) {
      m_tabs->setCurrentIndex(index);
      return false;
    }
  }
  for (CPropertyPage* page : m_pages) {
    if (page->IsCreated() && !page->OnApply()) return false;
  }
  for (CPropertyPage* page : m_pages) page->m_modified = false;
  m_apply->setEnabled(false);
  return true;
}

void CPropertySheet::OnOk() {
  if (ApplyShownPages()) accept();
}

void CPropertySheet::OnApplyNow() {
  ApplyShownPages();
}

// Apply stays enabled while even one page is modified.
void CPropertySheet::PageModified() {
  const bool any = std::any_of(m_pages.begin(), m_pages.end(),
                               [](const CPropertyPage* page) { return page->IsModified(); });
  m_apply->setEnabled(any);
}
