/*
 * Shows modal message boxes for a style bit set and maps the answer to IDOK, IDYES or IDNO. A
 * handler installed with SetMessageBoxHandler answers first; otherwise content with details goes
 * to DetailsBox, and the rest to a QMessageBox.
 */
#include "gui/MessageBox.h"

#include <QMessageBox>
#include <QString>

#include "gui/DetailsBox.h"
#include "gui/ProgramName.h"

namespace {

MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
  Handler() = std::move(handler);
}

int ShowMessageBox(QWidget* parent, std::string_view text, int style, std::string_view details) {
  const MessageBoxContent content{kProgramName, std::string(text), std::string(details), style};
  if (Handler()) return Handler()(content);
  if (!details.empty()) return DetailsBox(content, parent).Run();

  QMessageBox box(parent);
  box.setWindowTitle(QString::fromLatin1(kProgramName));
  box.setText(FromUtf8(text));
  // The low four bits pick the buttons and the next four the icon: MB_ICONSTOP | MB_YESNO is 0x14,
  // giving 0x10 here and 0x04 below.
  switch (style & 0xF0) {
    case MB_ICONSTOP:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  if ((style & 0x0F) == MB_YESNO) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton((style & MB_DEFBUTTON2) ? QMessageBox::No : QMessageBox::Yes);
    // Esc answers No, so closing the box returns IDNO.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return IDOK;
}
