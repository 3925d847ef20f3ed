/*
 * Holds one process-wide modal handler; RunModal uses the dialog's real modal loop unless a
 * handler is set.
 */
#include "gui/ModalDialog.h"

#include <QDialog>

namespace {

ModalHandler& Handler() {
  static ModalHandler handler;
  return handler;
}

}  // namespace

void SetModalHandler(ModalHandler handler) {
  Handler() = std::move(handler);
}

int RunModal(QDialog& dialog) {
  if (!Handler()) return dialog.exec();
  // Clears any result left by an earlier run of the same dialog before the handler acts.
  dialog.setResult(QDialog::Rejected);
  Handler()(dialog);
  dialog.hide();
  return dialog.result();
}
