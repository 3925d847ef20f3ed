#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <QPrinter>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "print/PageLayout.h"

// The pages of the print preview: the list laid out on the printer's pages exactly as it prints
// (PageLayout: the paper, its margins, the page breaks, long lines wrapped), one page under the
// other. It scrolls with the wheel, the scroll bars and the keys (arrows, Page Up/Down, Home/End)
// and zooms with Ctrl+plus/minus (Ctrl+0 or Ctrl+wheel too). The text is taken from the tree at
// every paint; the pages are laid out again when it changed.
class CPreviewPage : public QAbstractScrollArea {
  Q_OBJECT
 public:
  CPreviewPage(std::function<std::string()> listText, QWidget* parent);

  QStringList PaintedLines() const;
  // The size the printed text is shown at, in points on the screen.
  qreal PointSize() const { return m_pointSize; }
  void ZoomIn();
  void ZoomOut();
  void ResetZoom();
  // The pages as the next paint shows them.
  const PageLayout& Pages();
  int PageCount() { return Pages().PageCount(); }
  // Where the page's paper and the area printed on lie in the viewport, as scrolled now.
  QRect PaperRect(int page) const;
  QRect PrintedRect(int page) const;
  // A row's height on the screen.
  qreal RowHeight() const;
  // The first and the last line of the list shown in the viewport (-1 when none is).
  int FirstShownLine();
  int LastShownLine();

  static constexpr qreal kMinPointSize = 4;
  static constexpr qreal kMaxPointSize = 72;
  static constexpr int kGap = 12;  // pixels around and between the pages

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Screen pixels per printer pixel.
  qreal Scale() const;
  QSizeF PaperSize() const;
  int Left() const;
  void Zoom(qreal pointSize);
  void UpdateRanges();
  // Where the row's top lies in the whole column of pages, in screen pixels.
  qreal RowTop(int row) const;
  // The row drawn at the height y of the viewport, or the nearest one below it.
  int RowAt(qreal y);

  std::function<std::string()> m_listText;
  QPrinter m_printer;      // the pages the print dialog starts with
  int m_printedRowHeight;  // in the printer's pixels
  std::string m_laidOut;   // the list the pages were laid out from
  std::optional<PageLayout> m_pages;
  qreal m_startSize;
  qreal m_pointSize;
};

// The print preview window: the local tree's favorites list as it prints.
class CPreview : public QDialog {
  Q_OBJECT
 public:
  // listText gives the favorites list as it is at the moment of each paint.
  CPreview(std::function<std::string()> listText, QWidget* parent);

  CPreviewPage* Page() const { return m_page; }
  // The lines the next paint draws, from the tree as it is now; tabs still as tabs.
  QStringList PaintedLines() const { return m_page->PaintedLines(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CPreviewPage* m_page;
};
