/*
 * Settings page that holds the path of the favorites folder in an edit, with a button that fills
 * the edit from a folder picker. The path is read from the settings on init. Validate checks that
 * it is not empty and names an existing folder. On apply it is written both to the program's
 * setting and to the shell's Favorites value. Edits made after the page is created mark it
 * modified.
 */
#include "settings/CPageMoveFavoritesFolder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdio>

#include "commands/Settings.h"
#include "gui/DialogUnits.h"
#include "gui/MessageBox.h"
#include "platform/FileTree.h"
#include "platform/RegistryStore.h"
#include "platform/ShellFolders.h"
#include "settings/FolderBrowser.h"

CPageMoveFavoritesFolder::CPageMoveFavoritesFolder()
    : CPropertyPage("Move favorites folder"),
      m_editFolder(new QLineEdit(this)),
      m_browse(new QPushButton("...", this)) {
  const DialogUnits du(font());
  setFixedSize(du.Size(210, 158));
  auto* label = new QLabel("Move current favorites folder to:", this);
  label->setGeometry(du.Rect(7, 63, 106 + 40, 9));
  m_editFolder->setObjectName("1005");
  // The button gets the room its text needs at any font; the edit ends where it begins.
  const QRect button = du.Rect(185, 74, 18, 14);
  // Suppose the dialog-unit button is 36 pixels wide from x = 370, so right() is 405. With a size
  // hint of 50, the edit loses 14 pixels and the button spans 356 to 405, keeping its right edge.
  const int buttonWidth = std::max(button.width(), m_browse->sizeHint().width());
  const int right = button.right();
  m_editFolder->setGeometry(
      du.Rect(7, 74, 178, 14).adjusted(0, 0, button.width() - buttonWidth, 0));
  m_browse->setObjectName("1012");
  m_browse->setGeometry(right - buttonWidth + 1, button.y(), buttonWidth, button.height());
  // Not auto-default, so Enter does not open the folder picker.
  m_browse->setAutoDefault(false);
  connect(m_editFolder, &QLineEdit::textChanged, this, &CPageMoveFavoritesFolder::OnFieldChanged);
  connect(m_browse, &QPushButton::clicked, this, &CPageMoveFavoritesFolder::OnBrowse);
}

void CPageMoveFavoritesFolder::ResetControls() {
  // Blocking the edit's signals keeps the clear from marking the page modified.
  const QSignalBlocker blocker(m_editFolder);
  m_editFolder->clear();
}

void CPageMoveFavoritesFolder::DoDataExchange(bool saveAndValidate) {
  if (saveAndValidate) {
    // The text goes through UTF-8 bytes both ways, so any name the edit holds comes back unchanged
    // in the string.
    const QByteArray bytes = m_editFolder->text().toUtf8();
    m_strFolder.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  } else {
    m_editFolder->setText(
        QString::fromUtf8(m_strFolder.data(), static_cast<qsizetype>(m_strFolder.size())));
  }
}

bool CPageMoveFavoritesFolder::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_strFolder = ReadSetting(keys::kFolder);
  UpdateData(false);
  return true;
}

// Checks m_strFolder, so it sees the edit's text only after DoDataExchange(true) has copied it
// there.
bool CPageMoveFavoritesFolder::Validate() {
  // An empty text or one that names no folder would leave every command without favorites (a
  // Synchronize would even make the folder anew, empty): refused before anything is stored.
  if (m_strFolder.empty()) {
    ShowMessageBox(this,
                   "Type the folder to keep the favorites in, or pick one with the \"...\" "
                   "button.",
                   MB_OK | MB_ICONSTOP);
    return false;
  }
  if (!platform::IsFolder(m_strFolder)) {
    ShowMessageBox(this,
                   "\"" + m_strFolder +
                       "\" is not a folder. Type the path of an existing folder, or pick one "
                       "with the \"...\" button.",
                   MB_OK | MB_ICONSTOP);
    return false;
  }
  return true;
}

bool CPageMoveFavoritesFolder::OnApply() {
  UpdateData(true);
  // The program's setting and the shell's Favorites value both get the same path.
  WriteSetting(keys::kFolder, m_strFolder);
  // As typed: not trimmed or expanded.
  platform::RegSetString(platform::kUserShellFoldersKey, "Favorites", m_strFolder);
  return CPropertyPage::OnApply();
}

void CPageMoveFavoritesFolder::OnFieldChanged() {
  // textChanged also fires when the text is set from code, on loading or browsing; the page is
  // marked modified only once IsCreated() holds.
  if (IsCreated()) SetModified(true);
}

void CPageMoveFavoritesFolder::OnBrowse() {
  std::string path;
  // A cancelled picker leaves the edit as it was. A chosen path is echoed to standard output and
  // replaces the edit's text, which reaches OnFieldChanged through textChanged.
  if (!BrowseForFolder(this, "Pick a Directory", path)) return;
  if (!path.empty()) {
    std::printf("Selected Folder: %s\n", path.c_str());
    std::fflush(stdout);
  }
  m_editFolder->setText(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
}
