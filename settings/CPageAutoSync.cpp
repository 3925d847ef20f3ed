/*
 * Settings page for automatic sync. Four radio buttons sit in a button group whose checked id is
 * the interval setting, and a checkbox sets whether to sync once at startup. OnInitDialog reads
 * both settings into m_nEvery and m_bAtStart and pushes them into the controls; OnApply pulls the
 * controls back into these fields and writes them. User clicks on either control mark the page
 * modified.
 */
#include "settings/CPageAutoSync.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

#include "commands/Settings.h"
#include "gui/DialogUnits.h"

CPageAutoSync::CPageAutoSync()
    : CPropertyPage("Automatic sync"),
      m_every(new QButtonGroup(this)),
      m_atStart(new QCheckBox("Also once when the window &opens", this)) {
  const DialogUnits du(font());
  setFixedSize(du.Size(210, 158));

  auto* intro = new QLabel(
      "While the window is open and no command runs, it syncs both ways with the server by "
      "itself, and tells you when that changed something, failed or waits for your choice.",
      this);
  intro->setWordWrap(true);
  intro->setGeometry(du.Rect(7, 7, 196, 36));

  const char* const texts[] = {"&Never", "Every &15 minutes", "Every &hour", "Every &day"};
  for (int index = 0; index < 4; ++index) {
    auto* radio = new QRadioButton(texts[index], this);
    radio->setObjectName(QString::number(1020 + index));
    radio->setGeometry(du.Rect(7, 48 + 14 * index, 100, 10));
    // The group id equals the index, and that id is the stored value: 0 for never, up to 3 for
    // every day.
    m_every->addButton(radio, index);
  }
  m_atStart->setObjectName("1024");
  m_atStart->setGeometry(du.Rect(7, 110, 190, 10));
  // Only user clicks reach OnFieldChanged. Checking a button from code emits no click, so loading
  // values does not mark the page modified.
  connect(m_every, &QButtonGroup::idClicked, this, &CPageAutoSync::OnFieldChanged);
  connect(m_atStart, &QCheckBox::clicked, this, &CPageAutoSync::OnFieldChanged);
}

void CPageAutoSync::ResetControls() {
  // Blocking the checkbox keeps the reset from counting as a user change.
  const QSignalBlocker blocker(m_atStart);
  m_atStart->setChecked(false);
  m_every->button(0)->setChecked(true);
}

void CPageAutoSync::DoDataExchange(bool saveAndValidate) {
  if (saveAndValidate) {
    m_nEvery = m_every->checkedId();
    m_bAtStart = m_atStart->isChecked() ? 1 : 0;
    return;
  }
  // A hand-edited value out of range shows as never, as the window takes it.
  QAbstractButton* chosen = m_every->button(m_nEvery);
  (chosen ? chosen : m_every->button(0))->setChecked(true);
  m_atStart->setChecked(m_bAtStart != 0);
}

bool CPageAutoSync::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The settings are read into the fields first, then pushed into the controls.
  m_nEvery = ReadSetting(keys::kAutoSync);
  m_bAtStart = ReadSetting(keys::kAutoSyncAtStart);
  UpdateData(false);
  return true;
}

bool CPageAutoSync::OnApply() {
  // The controls are read back into the fields before the fields are written.
  UpdateData(true);
  WriteSetting(keys::kAutoSync, m_nEvery);
  WriteSetting(keys::kAutoSyncAtStart, m_bAtStart);
  return CPropertyPage::OnApply();
}

void CPageAutoSync::OnFieldChanged() {
  SetModified(true);
}
