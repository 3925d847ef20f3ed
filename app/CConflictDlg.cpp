/*
 * Shows the sync conflicts as rows of a five-column tree, each with a combo box for keep mine,
 * take the server's or keep both, and gives the choices back. The combo boxes sit as item widgets
 * in the last column, and ChoiceBox, Choices and ChooseForAll all reach them by row through that
 * column. The combo index, the order of kChoiceTexts and the For all buttons all stand for
 * ConflictChoice values by position, so that enum's order must match them. Sync accepts and Not
 * now rejects; the caller reads Choices only after an accept.
 */
#include "app/CConflictDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/DialogUnits.h"

namespace {

QString FromUtf8(const std::string& text) {
  // The length is passed, so the text needs no terminator and may hold embedded nulls.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// In the order of ConflictChoice.
const char* const kChoiceTexts[] = {"Keep mine", "Take the server's", "Keep both"};
// Columns 0 to 3 hold the texts; this one holds the combo boxes.
constexpr int kChoiceColumn = 4;

}  // namespace

CConflictDlg::CConflictDlg(std::span<const SyncConflict> conflicts,
                           const std::vector<ConflictChoice>& choices, QWidget* parent)
    : QDialog(parent),
      m_list(new QTreeWidget(this)),
      m_sync(new QPushButton("&Sync", this)),
      m_later(new QPushButton("&Not now", this)) {
  setWindowTitle("Quillmere");
  setSizeGripEnabled(true);
  const DialogUnits du(font());
  auto* layout = new QVBoxLayout(this);
  // One conflict gives "One favorite was", three give "3 favorites were", and the fixed sentence
  // follows either.
  const QString count = conflicts.size() == 1 ? QStringLiteral("One favorite was")
                                              : QString("%1 favorites were").arg(conflicts.size());
  auto* intro =
      new QLabel(count +
                     " changed here and on the server in ways that don't go together. Choose which "
                     "version stays. Keep both keeps the other version beside it as \"Name "
                     "(conflict)\"; Not now changes nothing.",
                 this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  m_list->setColumnCount(5);
  m_list->setHeaderLabels({"Favorite", "What happened", "Here", "On the server", "Keep"});
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setTextElideMode(Qt::ElideMiddle);
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  for (std::size_t index = 0; index < conflicts.size(); ++index) {
    const SyncConflict& conflict = conflicts[index];
    auto* item = new QTreeWidgetItem(m_list);
    // Same order as the first four header labels: favorite path, what happened, this machine's
    // version, the server's version.
    const std::string* texts[] = {&conflict.path, &conflict.what, &conflict.mine, &conflict.theirs};
    for (int column = 0; column < 4; ++column) {
      item->setText(column, FromUtf8(*texts[column]));
      // Cut in the middle to fit; the whole text on hover.
      item->setToolTip(column, FromUtf8(*texts[column]));
    }
    auto* choice = new QComboBox(m_list);
    for (const char* text : kChoiceTexts) choice->addItem(text);
    // A row with no starting choice starts at Keep both: with 3 conflicts and 2 choices, row 2
    // gets Keep both.
    choice->setCurrentIndex(index < choices.size() ? static_cast<int>(choices[index])
                                                   : static_cast<int>(ConflictChoice::kKeepBoth));
    m_list->setItemWidget(item, kChoiceColumn, choice);
  }
  // The favorite and what happened to it as wide as their words; the two versions (addresses,
  // mostly) share the rest, cut in the middle to fit and whole on hover.
  QHeaderView* header = m_list->header();
  // Off, so the spare width goes to the two stretched version columns instead of to the choice
  // column.
  header->setStretchLastSection(false);
  for (int column : {0, 1}) {
    m_list->resizeColumnToContents(column);
    // Content width plus 6 units of room, capped at 200 units so a long path can't squeeze the two
    // versions out.
    header->resizeSection(column, std::min(header->sectionSize(column) + du.X(6), du.X(200)));
  }
  header->setSectionResizeMode(2, QHeaderView::Stretch);
  header->setSectionResizeMode(3, QHeaderView::Stretch);
  header->setSectionResizeMode(kChoiceColumn, QHeaderView::ResizeToContents);
  layout->addWidget(m_list, 1);

  auto* all = new QHBoxLayout;
  all->addWidget(new QLabel("For all:", this));
  const char* const allTexts[] = {"Keep &mine", "Take the se&rver's", "Keep &both"};
  for (int index = 0; index < 3; ++index) {
    m_all[index] = new QPushButton(allTexts[index], this);
    // Not auto-default, so Enter still goes to Sync, the default, even after a For all button had
    // focus.
    m_all[index]->setAutoDefault(false);
    // Button index 0, 1 and 2 maps straight to ConflictChoice, just as the combo index does.
    const auto choice = static_cast<ConflictChoice>(index);
    connect(m_all[index], &QPushButton::clicked, this, [this, choice] { ChooseForAll(choice); });
    all->addWidget(m_all[index]);
  }
  all->addStretch(1);
  layout->addLayout(all);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(m_sync, QDialogButtonBox::AcceptRole);
  buttons->addButton(m_later, QDialogButtonBox::RejectRole);
  m_sync->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(du.Size(560, 200));
}

QComboBox* CConflictDlg::ChoiceBox(int row) const {
  QTreeWidgetItem* item = m_list->topLevelItem(row);
  // Null for a row past the end, and null if the widget in that column is not a combo box.
  return item ? qobject_cast<QComboBox*>(m_list->itemWidget(item, kChoiceColumn)) : nullptr;
}

QPushButton* CConflictDlg::AllButton(ConflictChoice choice) const {
  // Indexes m_all by the choice's value, so it holds for the three ConflictChoice values.
  return m_all[static_cast<int>(choice)];
}

std::vector<ConflictChoice> CConflictDlg::Choices() const {
  std::vector<ConflictChoice> choices;
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    // One entry per row, in row order; every row got its combo box in the constructor.
    choices.push_back(static_cast<ConflictChoice>(ChoiceBox(row)->currentIndex()));
  }
  return choices;
}

void CConflictDlg::ChooseForAll(ConflictChoice choice) {
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    // Only sets the boxes; the user may still change single rows before Sync.
    ChoiceBox(row)->setCurrentIndex(static_cast<int>(choice));
  }
}
