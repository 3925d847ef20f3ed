#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "print/ListLayout.h"

class QPainter;
class QPrinter;

// How a favorites list falls onto pages, for the printer and the preview alike: one row per line
// of the list, as many rows a page as its printable area holds. A line wider than the area (a long
// address) is wrapped, its further rows indented to half a tab past where its text begins, so
// nothing is cut at the right edge.
class PageLayout {
 public:
  // A row: the part of a line that is drawn from x on.
  struct Row {
    int line;
    qsizetype from;
    qsizetype length;
    int x;
  };

  // Sizes in the pixels of the device the layout measures with.
  PageLayout(QStringList lines, const ListLayout& layout, QSize printable);

  const QStringList& Lines() const { return m_lines; }
  const std::vector<Row>& Rows() const { return m_rows; }
  int RowsPerPage() const { return m_rowsPerPage; }
  int PageCount() const;
  // The row at the top of the page.
  int FirstRow(int page) const { return page * m_rowsPerPage; }
  // Draws the page's rows with the printable area's top left corner at the painter's origin, in
  // the painter's font.
  void Draw(QPainter& painter, int page) const;

 private:
  void Wrap(int line, int width);

  QStringList m_lines;
  ListLayout m_layout;
  int m_rowsPerPage;
  std::vector<Row> m_rows;
};

// The favorites list as lines to draw: each line end (CR LF, or a lone CR or LF) ends a line, and
// the byte between a link's name and its URL is shown as kPreviewSeparator.
QStringList PreviewLines(const std::string& list);
extern const QString kPreviewSeparator;

// The size a printed list is read at.
inline constexpr qreal kPrintPointSize = 10;
// The lines laid out on the printer's pages as it is set up now (paper, margins, resolution).
PageLayout PrinterPages(QPrinter& printer, QStringList lines);
