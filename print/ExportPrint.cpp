/*
 * Runs the export and print commands for the favorites list. Export asks for a path through a save
 * dialog and hands it to commands::Export. Printing first exports to the working print file, then
 * asks for a printer and draws the list with the same page layout the preview uses; a failed print
 * is reported to the session's owner.
 */
#include "print/ExportPrint.h"

#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "commands/Commands.h"
#include "gui/FileDialogs.h"
#include "gui/ModalDialog.h"
#include "platform/CommandOwner.h"
#include "print/CPreview.h"
#include "print/PageLayout.h"

std::unique_ptr<QFileDialog> MakeExportDialog(QWidget* owner) {
  return MakeSaveDialog(owner, {}, QStringLiteral("txt"),
                        {QStringLiteral("text file(*.txt)"), QStringLiteral("all files(*.*)")},
                        QString::fromLatin1(Places::kPrintFile));
}

void ExportTextWithDialog(QWidget* owner, Session& session) {
  const std::unique_ptr<QFileDialog> dialog = MakeExportDialog(owner);
  const std::optional<std::string> path = ChooseFile(*dialog);
  // A cancelled dialog gives no path, and nothing is written.
  if (!path) return;
  commands::Export(session, *path);
}

bool PrintList(QPrinter& printer, const std::string& list) {
  // The layout is measured against the printer itself, so the painter must use the same print font
  // for the measured widths and line heights to hold.
  const PageLayout pages = PrinterPages(printer, PreviewLines(list));
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  painter.setFont(ListLayout::Font(kPrintPointSize));
  painter.setPen(Qt::black);
  for (int page = 0; page < pages.PageCount(); ++page) {
    // newPage runs only between pages. A failure there, or in begin, stops the print and returns
    // false.
    if (page > 0 && !printer.newPage()) return false;
    pages.Draw(painter, page);
  }
  return painter.end();
}

void PrintExported(QWidget* owner, Session& session) {
  const Places& places = session.GetPlaces();
  places.EnsureStateFolder();
  const std::string file = places.WorkingFile(Places::kPrintFile);
  // The print dialog is shown only once the export to the working file has finished.
  if (commands::Export(session, file) != commands::Outcome::kDone) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromLatin1(Places::kPrintFile));
  QPrintDialog dialog(&printer, owner);
  dialog.setWindowTitle(QStringLiteral("Print exported favorites"));
  if (RunModal(dialog) != QDialog::Accepted) return;
  // The printed list is the local tree's text as it is now, drawn by PrintList, not read back from
  // the file just written.
  if (!PrintList(printer, commands::LocalListText(session))) {
    session.Owner().Tell(
        "The favorites could not be printed. Check the printer or the file "
        "name in the print dialog and try again.",
        CommandOwner::Notice::kError);
  }
}
