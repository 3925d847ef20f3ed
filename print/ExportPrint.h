#pragma once

#include <memory>
#include <string>

class QFileDialog;
class QPrinter;
class QWidget;
class Session;

// The file dialog of "&Export as text file ...", set up but not shown.
std::unique_ptr<QFileDialog> MakeExportDialog(QWidget* owner);

// "&Export as text file ...": asks for a file and writes the local tree's favorites list there.
void ExportTextWithDialog(QWidget* owner, Session& session);
// "&Print exported favorites ...": writes "f-structure.txt" in the state folder, then prints the
// list through the system print dialog (a printer or a PDF file). Cancel prints nothing.
void PrintExported(QWidget* owner, Session& session);
// Prints the list on the printer's pages as the preview shows them (PrinterPages): false when the
// printer can't be written to.
bool PrintList(QPrinter& printer, const std::string& list);
