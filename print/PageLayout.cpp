#include "print/PageLayout.h"

#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <algorithm>

#include "model/FavoriteNode.h"

// The separator drawn as itself would be invisible or an empty box that reads as a broken
// character; an arrow keeps name and URL apart and reads as "goes to".
const QString kPreviewSeparator = QStringLiteral(" \u2192 ");

QStringList PreviewLines(const std::string& list) {
  QString text = QString::fromUtf8(list.data(), static_cast<qsizetype>(list.size()));
  text.replace(QChar(FavoriteNode::kUrlSeparator), kPreviewSeparator);
  static const QRegularExpression kLineEnd(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = text.split(kLineEnd);
  if (lines.back().isEmpty()) lines.removeLast();  // after the last line end comes no line
  return lines;
}

PageLayout::PageLayout(QStringList lines, const ListLayout& layout, QSize printable)
    : m_lines(std::move(lines)),
      m_layout(layout),
      m_rowsPerPage(std::max(1, printable.height() / std::max(1, layout.LineHeight()))) {
  m_rows.reserve(static_cast<std::size_t>(m_lines.size()));
  for (int line = 0; line < m_lines.size(); ++line) Wrap(line, printable.width());
}

void PageLayout::Wrap(int line, int width) {
  const QStringView text = QStringView(m_lines[line]).left(ListLayout::kMaxShownChars);
  qsizetype first = m_layout.Fit(text, width);
  m_rows.push_back({line, 0, first, 0});
  if (first == text.size()) return;
  // Further rows start half a tab past the line's text, within the first half of the page.
  qsizetype tabs = 0;
  while (tabs < text.size() && text[tabs] == QLatin1Char('\t')) ++tabs;
  const int indent = std::min(m_layout.Width(text.left(tabs)) + m_layout.TabWidth() / 2, width / 2);
  for (qsizetype from = first; from < text.size();) {
    const qsizetype length = m_layout.Fit(text.mid(from), width - indent);
    m_rows.push_back({line, from, length, indent});
    from += length;
  }
}

int PageLayout::PageCount() const {
  return std::max<int>(1, static_cast<int>((m_rows.size() + m_rowsPerPage - 1) / m_rowsPerPage));
}

void PageLayout::Draw(QPainter& painter, int page) const {
  const std::size_t first = static_cast<std::size_t>(FirstRow(page));
  const std::size_t end = std::min(m_rows.size(), first + static_cast<std::size_t>(m_rowsPerPage));
  for (std::size_t at = first; at < end; ++at) {
    const Row& row = m_rows[at];
    const QStringView text = QStringView(m_lines[row.line]).mid(row.from, row.length);
    m_layout.Draw(painter, row.x, static_cast<int>(at - first) * m_layout.LineHeight(), text);
  }
}

PageLayout PrinterPages(QPrinter& printer, QStringList lines) {
  const ListLayout layout(ListLayout::Font(kPrintPointSize), &printer);
  return PageLayout(std::move(lines), layout,
                    printer.pageLayout().paintRectPixels(printer.resolution()).size());
}
