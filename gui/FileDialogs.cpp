/*
 * Builds file dialogs set up for saving or opening and shows them, unless a test has installed a
 * chooser, which then answers in their place. The chooser lives in one function-local static, so
 * SetFileChooser replaces it for every later ChooseFile call.
 */
#include "gui/FileDialogs.h"

#include <QFile>
#include <QFileDialog>

namespace {

FileChooser& Chooser() {
  static FileChooser chooser;
  return chooser;
}

}  // namespace

std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* owner, const QString& title,
                                            const QString& suffix, const QStringList& filters,
                                            const QString& name) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  if (!title.isEmpty()) dialog->setWindowTitle(title);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(suffix);
  dialog->setNameFilters(filters);
  dialog->selectFile(name);
  return dialog;
}

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* owner, const QString& title,
                                            const QStringList& filters) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  dialog->setWindowTitle(title);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters(filters);
  return dialog;
}

void SetFileChooser(FileChooser chooser) {
  Chooser() = std::move(chooser);
}

std::optional<std::string> ChooseFile(QFileDialog& dialog) {
  // An installed chooser takes over completely, and the dialog's own exec is not reached.
  if (Chooser()) return Chooser()(dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  // Only the first selected file is returned, converted by encodeName into the file system's 8-bit
  // form.
  return QFile::encodeName(files.front()).toStdString();
}
