/*
 * Builds a settings page for choosing one of four ways to store the favorites on a server, along
 * with the account, the encryption flag and the passphrase for the server copy. The constructor
 * lays out radio buttons, line edits and a checkbox in dialog units of the page's font.
 * DoDataExchange copies between those widgets and the public m_ fields in either direction, and
 * the other methods call UpdateData with the matching flag around their own work. OnInitDialog
 * reads the stored settings into the fields; OnApply writes them back, and it writes only the
 * chosen method's addresses. Clicking a method reloads that method's stored address and empties
 * the other addresses, while any edit marks the page modified once it has been created.
 */
#include "settings/CPageSaveMethod.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>

#include "commands/Settings.h"
#include "gui/DialogUnits.h"

namespace {

// The length is passed explicitly, so a string holding a NUL byte keeps the bytes after it instead
// of ending there.
QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The inverse of ToQString: the UTF-8 bytes are taken together with their count, so every setting
// field holds UTF-8 text.
std::string FromQString(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

// Every position is given in dialog units, so the fixed 210 by 210 page scales with the font. Each
// control's object name is its numeric id as text.
CPageSaveMethod::CPageSaveMethod()
    : CPropertyPage("Save method"), m_methods(new QButtonGroup(this)) {
  const DialogUnits du(font());
  setFixedSize(du.Size(210, 210));

  // One row per method, in the order of the group ids 0 to 3 that m_nMethod stores. Each row gives
  // the label, the object name's number, the top and the width in dialog units.
  const struct {
    const char* text;
    int id, y, width;
  } radios[] = {
      {"Through &email", 1010, 7, 61},
      {"Through &ftp", 1011, 57, 54},
      {"&Get a temporary test account", 1012, 96, 111},
      {"Store a&ddress:", 1013, 111, 56},
  };
  // The loop index, not the table's id, becomes the button's id in the group. That is why
  // checkedId() yields 0..3 and why m_methods->button(m_nMethod) can find the button again.
  for (int index = 0; index < 4; ++index) {
    // Wider than the units the page is laid out in: this font's letters may be wider.
    auto* radio = new QRadioButton(radios[index].text, this);
    radio->setObjectName(QString::number(radios[index].id));
    radio->setGeometry(du.Rect(7, radios[index].y, radios[index].width + 30, 10));
    m_methods->addButton(radio, index);
  }
  // clicked fires only on a user's action, not on setChecked. So DoDataExchange checking a button
  // while loading never runs these reload handlers.
  connect(m_methods->button(0), &QAbstractButton::clicked, this, &CPageSaveMethod::OnThroughEmail);
  connect(m_methods->button(1), &QAbstractButton::clicked, this, &CPageSaveMethod::OnThroughFtp);
  connect(m_methods->button(2), &QAbstractButton::clicked, this, &CPageSaveMethod::OnTestAccount);
  connect(m_methods->button(3), &QAbstractButton::clicked, this, &CPageSaveMethod::OnStoreAddress);

  // The arguments are the label's x, y and width, then the edit's x, y and width. Labels start at
  // x 20, indented under the choices they belong to.
  m_editPop3 = AddField("&pop3 address:", 1005, 20, 21, 47, 83, 17, 120);
  m_editSmtp = AddField("&smtp address:", 1006, 20, 38, 46, 83, 35, 120);
  m_editFtp = AddField("ftp &address:", 1009, 20, 75, 40, 83, 71, 120);
  // The choice's own text names the field beside it.
  m_editStore = new QLineEdit(this);
  m_editStore->setObjectName("1014");
  m_editStore->setGeometry(du.Rect(83, 109, 120, 14));
  // The placeholder shows only while the edit is empty and is not its text, so DoDataExchange
  // never reads it into m_strStore.
  m_editStore->setPlaceholderText("sftp://, https://, imaps://, file://, rclone:");
  // This edit is connected here by hand because it is not made by AddField, which connects all the
  // other edits.
  connect(m_editStore, &QLineEdit::textChanged, this, &CPageSaveMethod::OnFieldChanged);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  // The line is drawn in the middle of its frame: a frame of one pixel loses it to rounding on a
  // screen that scales by one and a half.
  const int lineHeight = std::max(3, du.Y(2));
  // The frame is centred on y 128. With the smallest height of 3 pixels, 3 / 2 = 1, so the frame
  // starts one pixel above that line.
  line->setGeometry(du.X(7), du.Y(128) - lineHeight / 2, du.X(196), lineHeight);
  m_editUser = AddField("&User name:", 1007, 20, 135, 38, 84, 133, 119);
  m_editPass = AddField("Pass&word:", 1008, 20, 152, 34, 84, 151, 119);
  // Password echo only hides what is shown: text() still hands the typed characters to
  // DoDataExchange.
  m_editPass->setEchoMode(QLineEdit::Password);

  // Below the choices and the account: the encryption of the server copy, whichever way it goes.
  auto* lineBelow = new QFrame(this);
  lineBelow->setFrameShape(QFrame::HLine);
  lineBelow->setFrameShadow(QFrame::Plain);
  // This line uses the same height as the upper one, so both rules draw alike, centred here on y
  // 171.
  lineBelow->setGeometry(du.X(7), du.Y(171) - lineHeight / 2, du.X(196), lineHeight);
  m_checkEncrypt = new QCheckBox("Encrypt the server &copy", this);
  m_checkEncrypt->setObjectName("1020");
  m_checkEncrypt->setGeometry(du.Rect(7, 177, 150, 10));
  // clicked, not toggled, is connected, so setChecked during data exchange never marks the page
  // modified.
  connect(m_checkEncrypt, &QAbstractButton::clicked, this, &CPageSaveMethod::OnFieldChanged);
  m_editPassphrase = AddField("Passp&hrase:", 1021, 20, 193, 38, 84, 191, 119);
  m_editPassphrase->setEchoMode(QLineEdit::Password);

  // Tab order: the radio group, then the fields top to bottom.
  setTabOrder(m_methods->button(3), m_editPop3);
  setTabOrder(m_editPop3, m_editSmtp);
  setTabOrder(m_editSmtp, m_editFtp);
  setTabOrder(m_editFtp, m_editStore);
  setTabOrder(m_editStore, m_editUser);
  setTabOrder(m_editUser, m_editPass);
  setTabOrder(m_editPass, m_checkEncrypt);
  setTabOrder(m_checkEncrypt, m_editPassphrase);
}

// Creates an edit 14 units high and a label 9 units high; the label is 16 units wider than asked,
// to allow for a wider font. The label is made the edit's buddy, so its & shortcut moves focus to
// the edit. Both are parented to the page, which deletes them with itself.
QLineEdit* CPageSaveMethod::AddField(const char* label, int id, int labelX, int labelY,
                                     int labelWidth, int x, int y, int width) {
  const DialogUnits du(font());
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::number(id));
  edit->setGeometry(du.Rect(x, y, width, 14));
  auto* text = new QLabel(label, this);
  text->setBuddy(edit);
  text->setGeometry(du.Rect(labelX, labelY, labelWidth + 16, 9));
  connect(edit, &QLineEdit::textChanged, this, &CPageSaveMethod::OnFieldChanged);
  return edit;
}

// Empties every control without marking the page modified. The blockers keep textChanged from
// reaching OnFieldChanged while the edits are cleared.
void CPageSaveMethod::ResetControls() {
  QLineEdit* edits[] = {m_editPop3, m_editSmtp, m_editFtp,       m_editStore,
                        m_editUser, m_editPass, m_editPassphrase};
  for (QLineEdit* edit : edits) {
    const QSignalBlocker blocker(edit);
    edit->clear();
  }
  {
    const QSignalBlocker blocker(m_checkEncrypt);
    m_checkEncrypt->setChecked(false);
  }
  // An exclusive group refuses to uncheck its last checked button. Exclusivity is switched off
  // while all four buttons are cleared, then switched back on.
  m_methods->setExclusive(false);
  for (QAbstractButton* radio : m_methods->buttons()) radio->setChecked(false);
  m_methods->setExclusive(true);
}

// With saveAndValidate true, the widgets are read into the fields; with false, the fields are
// written into the widgets. The early return keeps the two halves from ever running together.
void CPageSaveMethod::DoDataExchange(bool saveAndValidate) {
  if (saveAndValidate) {
    m_nMethod = m_methods->checkedId();  // -1 with no button chosen
    m_strPop3 = FromQString(m_editPop3->text());
    m_strSmtp = FromQString(m_editSmtp->text());
    m_strFtp = FromQString(m_editFtp->text());
    m_strStore = FromQString(m_editStore->text());
    m_strUser = FromQString(m_editUser->text());
    m_strPass = FromQString(m_editPass->text());
    m_bEncrypt = m_checkEncrypt->isChecked();
    m_strPassphrase = FromQString(m_editPassphrase->text());
    return;
  }
  // For m_nMethod 2 this checks the third button, and the exclusive group unchecks whichever
  // button was on before.
  if (QAbstractButton* radio = m_methods->button(m_nMethod)) {
    radio->setChecked(true);
  } else {
    // A method outside 0..3 selects no button.
    m_methods->setExclusive(false);
    for (QAbstractButton* button : m_methods->buttons()) button->setChecked(false);
    m_methods->setExclusive(true);
  }
  // These setText calls are not blocked. A changed text reaches OnFieldChanged, which marks the
  // page modified only once IsCreated() holds.
  m_editPop3->setText(ToQString(m_strPop3));
  m_editSmtp->setText(ToQString(m_strSmtp));
  m_editFtp->setText(ToQString(m_strFtp));
  m_editStore->setText(ToQString(m_strStore));
  m_editUser->setText(ToQString(m_strUser));
  m_editPass->setText(ToQString(m_strPass));
  // setChecked does not emit clicked, so restoring the flag never marks the page modified.
  m_checkEncrypt->setChecked(m_bEncrypt);
  m_editPassphrase->setText(ToQString(m_strPassphrase));
}

// Reads only the chosen method's addresses. For example, with method 1 only the ftp address is
// read, and pop3, smtp and store stay empty.
bool CPageSaveMethod::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_nMethod = ReadSetting(keys::kSaveMethod);
  // Addresses of the other methods start empty in a new page, as its edits do.
  m_strPop3.clear();
  m_strSmtp.clear();
  m_strFtp.clear();
  m_strStore.clear();
  if (m_nMethod == 0) {
    m_strPop3 = ReadSetting(keys::kPop3);
    m_strSmtp = ReadSetting(keys::kSmtp);
  } else if (m_nMethod == 1) {
    m_strFtp = ReadSetting(keys::kFtp);
  } else if (m_nMethod == 3) {
    m_strStore = ReadSetting(keys::kStore);
  }
  m_strUser = ReadSetting(keys::kUser);
  m_strPass = ReadSetting(keys::kPass);
  // Any nonzero stored value means encrypted. The flag and the passphrase also go into the
  // m_bStored/m_strStored copies that OnApply compares against.
  m_bEncrypt = m_bStoredEncrypt = ReadSetting(keys::kEncrypt) != 0;
  m_strPassphrase = m_strStoredPassphrase = ReadSetting(keys::kPassphrase);
  UpdateData(false);
  return true;
}

// Writes the method, and only that method's addresses. Choosing the test account (2), or no method
// (-1), therefore leaves every stored address as it was. User and password are always written.
bool CPageSaveMethod::OnApply() {
  UpdateData(true);
  WriteSetting(keys::kSaveMethod, m_nMethod);
  if (m_nMethod == 0) {
    WriteSetting(keys::kPop3, m_strPop3);
    WriteSetting(keys::kSmtp, m_strSmtp);
  } else if (m_nMethod == 1) {
    WriteSetting(keys::kFtp, m_strFtp);
  } else if (m_nMethod == 3) {
    WriteSetting(keys::kStore, m_strStore);
  }
  WriteSetting(keys::kUser, m_strUser);
  WriteSetting(keys::kPass, m_strPass);
  // Unchanged, they stay as stored: a passphrase is not written into the store anew for nothing.
  if (m_bEncrypt != m_bStoredEncrypt) WriteSetting(keys::kEncrypt, m_bEncrypt ? 1 : 0);
  if (m_strPassphrase != m_strStoredPassphrase) WriteSetting(keys::kPassphrase, m_strPassphrase);
  // The stored copies now match what was written, so a second Apply with no change writes neither
  // value again.
  m_bStoredEncrypt = m_bEncrypt;
  m_strStoredPassphrase = m_strPassphrase;
  // Returns whatever the base class returns; ApplyShownPages stops at the first page that returns
  // false.
  return CPropertyPage::OnApply();
}

// Saves the widgets first, so edits to the user, password and passphrase survive the reload. Then
// the stored pop3 and smtp addresses are brought back and the others emptied. An ftp address typed
// and left unapplied is therefore lost when the user switches to email and back.
void CPageSaveMethod::OnThroughEmail() {
  UpdateData(true);
  m_strPop3 = ReadSetting(keys::kPop3);
  m_strSmtp = ReadSetting(keys::kSmtp);
  m_strFtp.clear();
  m_strStore.clear();
  UpdateData(false);
  SetModified(true);
}

// Works as OnThroughEmail does, but only the stored ftp address comes back.
void CPageSaveMethod::OnThroughFtp() {
  UpdateData(true);
  m_strPop3.clear();
  m_strSmtp.clear();
  m_strFtp = ReadSetting(keys::kFtp);
  m_strStore.clear();
  UpdateData(false);
  SetModified(true);
}

// The test account has no address of its own, so all four address fields are emptied.
void CPageSaveMethod::OnTestAccount() {
  UpdateData(true);
  m_strPop3.clear();
  m_strSmtp.clear();
  m_strFtp.clear();
  m_strStore.clear();
  UpdateData(false);
  SetModified(true);
}

// Only the stored store address is reloaded; the other three addresses are emptied.
void CPageSaveMethod::OnStoreAddress() {
  UpdateData(true);
  m_strPop3.clear();
  m_strSmtp.clear();
  m_strFtp.clear();
  m_strStore = ReadSetting(keys::kStore);
  UpdateData(false);
  SetModified(true);
}

// Text set before the page is created, for example while DoDataExchange fills it, does not mark
// the page modified.
void CPageSaveMethod::OnFieldChanged() {
  if (IsCreated()) SetModified(true);
}
