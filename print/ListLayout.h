#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringView>

class QPaintDevice;
class QPainter;

// How a line of a favorites list is drawn, on the screen and on paper alike: in a monospaced font,
// tab stops every eight character widths. A line longer than kMaxShownChars is drawn cut: laying
// out a line of megabytes would hold the window (no address comes near it).
class ListLayout {
 public:
  static constexpr int kMaxShownChars = 65536;

  // The font for that device (the screen when null); its metrics are the device's.
  ListLayout(const QFont& font, QPaintDevice* device = nullptr);

  static QFont Font(qreal pointSize);
  const QFont& GetFont() const { return m_font; }
  int LineHeight() const { return m_metrics.height(); }
  int TabWidth() const { return m_tab; }
  int CharWidth() const { return m_tab / 8; }
  // The width the text takes when drawn; its tab stops count from where it starts.
  int Width(QStringView text) const;
  // How many characters at the start of the text fit into the width: at least one character
  // (and never half of one), and where the piece that fits has a place to break after (a space,
  // "/", "?", "&", ...) in its second half, only up to there.
  qsizetype Fit(QStringView text, int width) const;
  // Draws the text with its top left corner at (x, top).
  void Draw(QPainter& painter, int x, int top, QStringView text) const;

 private:
  template <typename Piece>
  int Walk(QStringView text, int x, Piece piece) const;

  QFont m_font;
  QFontMetrics m_metrics;
  int m_tab;
};
