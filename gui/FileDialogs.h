#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

// A file dialog set up but not shown, to choose a file to write: it asks before replacing one,
// and a name typed without an extension gets the suffix. No title: the toolkit's own.
std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* owner, const QString& title,
                                            const QString& suffix, const QStringList& filters,
                                            const QString& name);
// The same to choose an existing file to read.
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* owner, const QString& title,
                                            const QStringList& filters);

// Shows the dialog modally: the full path of the chosen file (in the file system's encoding), or
// nothing when the user cancelled.
std::optional<std::string> ChooseFile(QFileDialog& dialog);

// Tests answer the file dialogs through this instead of a window: the handler sees the dialog as
// set up and returns the answer. An empty handler brings the real dialogs back.
using FileChooser = std::function<std::optional<std::string>(QFileDialog& dialog)>;
void SetFileChooser(FileChooser chooser);
