#include "print/ListLayout.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

ListLayout::ListLayout(const QFont& font, QPaintDevice* device)
    : m_font(font), m_metrics(font, device) {
  m_tab = 8 * std::max(1, m_metrics.horizontalAdvance(QLatin1Char('x')));
}

QFont ListLayout::Font(qreal pointSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(pointSize);
  return font;
}

template <typename Piece>
int ListLayout::Walk(QStringView text, int x, Piece piece) const {
  const QStringView shown = text.left(kMaxShownChars);
  const int origin = x;
  qsizetype start = 0;
  for (qsizetype at = 0; at <= shown.size(); ++at) {
    if (at < shown.size() && shown[at] != QLatin1Char('\t')) continue;
    const QStringView part = shown.mid(start, at - start);
    if (!part.isEmpty()) {
      piece(x, part);
      x += m_metrics.horizontalAdvance(part.toString());
    }
    if (at < shown.size()) {
      // The column the text reached, rounded: a text that ends on a tab stop within a pixel of
      // rounding goes on to the next stop, as it would on a character grid.
      const int column = (x - origin + m_tab / 16) / (m_tab / 8);
      x = origin + (column / 8 + 1) * m_tab;
    }
    start = at + 1;
  }
  return x - origin;
}

int ListLayout::Width(QStringView text) const {
  return Walk(text, 0, [](int, QStringView) {});
}

qsizetype ListLayout::Fit(QStringView text, int width) const {
  text = text.left(kMaxShownChars);
  if (Width(text) <= width) return text.size();
  // The longest start that fits, found by halving: no glyph of the font is narrower than half a
  // character width, so no more than that many characters can fit.
  qsizetype low = 1;
  qsizetype high = std::min<qsizetype>(text.size(), 2 * width / std::max(1, CharWidth()) + 1);
  while (low < high) {
    const qsizetype middle = (low + high + 1) / 2;
    if (Width(text.left(middle)) <= width) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  // Not inside a character made of several (a surrogate pair, a letter and its accents).
  const QString near = text.left(std::min(text.size(), low + 16)).toString();
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, near);
  characters.setPosition(low);
  if (!characters.isAtBoundary() && characters.toPreviousBoundary() > 0) {
    low = characters.position();
  }
  for (qsizetype at = low - 1; at >= low / 2 && at > 0; --at) {
    if (QStringView(u" /?&=-_,;").contains(text[at])) return at + 1;
  }
  return low;
}

void ListLayout::Draw(QPainter& painter, int x, int top, QStringView text) const {
  const int baseline = top + m_metrics.ascent();
  Walk(text, x, [&](int at, QStringView part) { painter.drawText(at, baseline, part.toString()); });
}
