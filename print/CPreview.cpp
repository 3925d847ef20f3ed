/*
 * Shows the list as printed pages stacked one under another in a scroll area, inside a dialog that
 * closes on Enter. CPreviewPage lays the list out with PrinterPages against its own
 * high-resolution QPrinter, once per change of the text, so rows and page breaks match the print.
 * Everything is measured in printer pixels, which Scale() turns into screen pixels for the current
 * zoom point size. PaperRect, RowTop, RowAt and the painting all read the scroll bar values, so
 * UpdateRanges must run after any change of layout, zoom or viewport size. CPreview holds the
 * page, sizes the window and hands the page focus.
 */
#include "print/CPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "gui/DialogUnits.h"

namespace {

// Rounds a screen measure and bounds it to what an int scroll value can hold. A negative range
// becomes 0, so the scroll bar has nothing to scroll: a page column 500 pixels tall in an
// 800-pixel viewport gives 500 - 800 = -300, which becomes 0.
int Clamped(qreal value) {
  return static_cast<int>(std::clamp<qreal>(std::round(value), 0, INT_MAX));
}

}  // namespace

// m_printer must be set up before m_printedRowHeight, which measures the print font against it;
// the member order in the class gives that. The row height is measured once, in printer pixels,
// and Scale turns it into screen pixels at each use.
CPreviewPage::CPreviewPage(std::function<std::string()> listText, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_listText(std::move(listText)),
      m_printer(QPrinter::HighResolution),
      m_printedRowHeight(ListLayout(ListLayout::Font(kPrintPointSize), &m_printer).LineHeight()) {
  // The size people read their other windows at.
  m_startSize = std::max<qreal>(QFontInfo(QApplication::font()).pointSizeF(), 9);
  // ResetZoom returns to this start size.
  m_pointSize = m_startSize;
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  // paintEvent fills the whole viewport itself.
  viewport()->setAutoFillBackground(false);
}

QStringList CPreviewPage::PaintedLines() const {
  return PreviewLines(m_listText());
}

// Calls the list callback on every use and compares the whole text with what was last laid out.
// Only a change, or having no layout yet, rebuilds the pages, and then the scroll ranges follow
// the new page count.
const PageLayout& CPreviewPage::Pages() {
  std::string list = m_listText();
  if (!m_pages || list != m_laidOut) {
    m_pages.emplace(PrinterPages(m_printer, PreviewLines(list)));
    m_laidOut = std::move(list);
    UpdateRanges();
  }
  return *m_pages;
}

// A printer pixel at the print size is shown the way the zoom size shows on screen. With a
// 10-point zoom, a 96 dpi screen and a 1200 dpi printer, 10 × 96 / (10 × 1200) = 0.08 screen
// pixels per printer pixel; at 20 points this doubles to 0.16.
qreal CPreviewPage::Scale() const {
  return m_pointSize * viewport()->logicalDpiY() / (kPrintPointSize * m_printer.resolution());
}

QSizeF CPreviewPage::PaperSize() const {
  return m_printer.pageLayout().fullRectPixels(m_printer.resolution()).size().toSizeF() * Scale();
}

qreal CPreviewPage::RowHeight() const {
  return m_printedRowHeight * Scale();
}

int CPreviewPage::Left() const {
  // Centred while the page is narrower than the window.
  const qreal spare = viewport()->width() - PaperSize().width();
  // With a viewport 800 wide and paper 600 wide, the spare 200 gives 100. Paper wider than the
  // viewport gives a negative spare, and the page starts kGap in, for the horizontal scroll bar to
  // move.
  return std::max(kGap, static_cast<int>(spare / 2));
}

QRect CPreviewPage::PaperRect(int page) const {
  const QSizeF paper = PaperSize();
  // Each page has kGap above it: page 2 of paper 1000 high starts at 12 + 2 × 1012 = 2036 in the
  // column, minus the current scroll.
  const qreal top = kGap + page * (paper.height() + kGap) - verticalScrollBar()->value();
  return QRectF(QPointF(Left() - horizontalScrollBar()->value(), top), paper).toRect();
}

QRect CPreviewPage::PrintedRect(int page) const {
  const int resolution = m_printer.resolution();
  const QPageLayout layout = m_printer.pageLayout();
  // The paint rectangle is the paper without its margins, in printer pixels; its offset and size
  // are scaled onto the paper's place on screen.
  const QRect printed = layout.paintRectPixels(resolution);
  const qreal scale = Scale();
  const QRect paper = PaperRect(page);
  return QRectF(paper.topLeft() + QPointF(printed.x() * scale, printed.y() * scale),
                QSizeF(printed.size()) * scale)
      .toRect();
}

void CPreviewPage::UpdateRanges() {
  // Without a layout there is no page count to size by.
  if (!m_pages) return;
  const QSizeF paper = PaperSize();
  // The column is every page with a gap after it, plus one gap before the first page; one arrow
  // step moves one row, and never less than a pixel.
  const qreal height = m_pages->PageCount() * (paper.height() + kGap) + kGap;
  const qreal width = paper.width() + 2 * kGap;
  const QSize page = viewport()->size();
  verticalScrollBar()->setRange(0, Clamped(height - page.height()));
  verticalScrollBar()->setPageStep(page.height());
  verticalScrollBar()->setSingleStep(std::max(1, Clamped(RowHeight())));
  horizontalScrollBar()->setRange(0, Clamped(width - page.width()));
  horizontalScrollBar()->setPageStep(page.width());
  horizontalScrollBar()->setSingleStep(std::max(1, Clamped(paper.width() / 40)));
}

// Needs m_pages to be set. The row's page follows from its index; its top is that page's start,
// plus the top margin, plus the whole rows above it on the page.
qreal CPreviewPage::RowTop(int row) const {
  const int page = row / m_pages->RowsPerPage();
  const qreal margin = m_printer.pageLayout().paintRectPixels(m_printer.resolution()).y();
  return kGap + page * (PaperSize().height() + kGap) + margin * Scale() +
         (row - m_pages->FirstRow(page)) * RowHeight();
}

int CPreviewPage::RowAt(qreal y) {
  const PageLayout& pages = Pages();
  if (pages.Rows().empty()) return -1;
  // Moves from viewport to column coordinates, then picks the page whose gap-and-paper band holds
  // that height, kept to pages that exist.
  const qreal inDocument = y + verticalScrollBar()->value();
  const int page =
      std::clamp(static_cast<int>(std::floor((inDocument - kGap) / (PaperSize().height() + kGap))),
                 0, pages.PageCount() - 1);
  // With rows 16 high, below = 5 gives ceil(0.3125 - 0.001) = 1, the next row. below = 32 exactly
  // gives 2, and the tolerance keeps float error from skipping a row. A negative below, in the top
  // margin, is clamped to row 0.
  const qreal below = inDocument - RowTop(pages.FirstRow(page));
  // A row cut by the top counts as shown from the next one on; below the page's last row comes
  // the first of the next page.
  const int row =
      std::clamp(static_cast<int>(std::ceil(below / RowHeight() - 1e-3)), 0, pages.RowsPerPage());
  // Past the rows of the last page, the index is held to the list's last row.
  return std::min(pages.FirstRow(page) + row, static_cast<int>(pages.Rows().size()) - 1);
}

int CPreviewPage::FirstShownLine() {
  const int row = RowAt(0);
  // Maps the row back to its list line, so every row of a wrapped line reports the same line.
  return row < 0 ? -1 : Pages().Rows()[static_cast<std::size_t>(row)].line;
}

int CPreviewPage::LastShownLine() {
  const PageLayout& pages = Pages();
  if (pages.Rows().empty()) return -1;
  // The last row whose bottom is inside the viewport.
  const qreal bottom = verticalScrollBar()->value() + viewport()->height();
  // Starts at the row one row height above the viewport's bottom and walks back while that row's
  // bottom passes the viewport's. It stops at row 0 even when that row does not fit wholly.
  int row = std::max(0, RowAt(viewport()->height() - RowHeight()));
  while (row > 0 && RowTop(row) + RowHeight() > bottom + 1e-3) --row;
  return pages.Rows()[static_cast<std::size_t>(row)].line;
}

void CPreviewPage::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Mid));
  const PageLayout& pages = Pages();
  // The printer's font at the printer's size in its pixels, drawn scaled: the rows fall as they
  // do on paper.
  QFont font = ListLayout::Font(kPrintPointSize);
  // The font is sized in screen points so that its pixel size on the viewport equals the
  // printer's. For example, 10 × 1200 / 96 = 125 points, which the painter's scale of 0.08 then
  // brings down to the zoomed size.
  font.setPointSizeF(kPrintPointSize * m_printer.resolution() / viewport()->logicalDpiY());
  const qreal scale = Scale();
  const qreal pageHeight = PaperSize().height() + kGap;
  // Pages wholly above the scroll position are skipped; the max keeps the index from going
  // negative at the very top.
  const int first =
      std::max(0, static_cast<int>((verticalScrollBar()->value() - kGap) / pageHeight));
  for (int page = first; page < pages.PageCount(); ++page) {
    const QRect paper = PaperRect(page);
    if (paper.top() >= viewport()->height()) break;  // the rest lies below the window
    // The shadow is drawn first and offset by 2 pixels, so the white paper covers all of it but
    // its lower and right edges.
    painter.fillRect(paper.translated(2, 2), palette().color(QPalette::Shadow));
    painter.fillRect(paper, Qt::white);
    painter.save();
    // The clip keeps text that runs past the paint rectangle off the gap. save and restore undo
    // the clip, translation and scale before the next page.
    painter.setClipRect(paper);
    painter.translate(PrintedRect(page).topLeft());
    painter.scale(scale, scale);
    painter.setFont(font);
    painter.setPen(Qt::black);
    pages.Draw(painter, page);
    painter.restore();
  }
}

void CPreviewPage::Zoom(qreal pointSize) {
  // The top row and whether the view sits at the start are taken before the size changes, since
  // RowAt and the scroll value both depend on Scale.
  const int row = std::max(0, RowAt(0));
  const bool atStart = verticalScrollBar()->value() == 0;
  m_pointSize = std::clamp(pointSize, kMinPointSize, kMaxPointSize);
  // The ranges grow to the new scale before the scroll value is set, or the value would be clamped
  // to the old maximum.
  UpdateRanges();
  // The row at the top stays at the top; at the start the first page stays whole.
  if (m_pages && !m_pages->Rows().empty() && !atStart) {
    verticalScrollBar()->setValue(Clamped(std::floor(RowTop(row))));
  }
  viewport()->update();
}

void CPreviewPage::ZoomIn() {
  Zoom(m_pointSize * 1.25);
}

void CPreviewPage::ZoomOut() {
  Zoom(m_pointSize / 1.25);
}

void CPreviewPage::ResetZoom() {
  Zoom(m_startSize);
}

void CPreviewPage::keyPressEvent(QKeyEvent* event) {
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  if (event->modifiers() & Qt::ControlModifier) {
    switch (event->key()) {
      case Qt::Key_Plus:
      // Ctrl with the = key also zooms in, since plus often needs Shift.
      case Qt::Key_Equal:
        return ZoomIn();
      case Qt::Key_Minus:
        return ZoomOut();
      case Qt::Key_0:
        return ResetZoom();
      default:
        break;
    }
  }
  switch (event->key()) {
    case Qt::Key_Home:
      vertical->setValue(vertical->minimum());
      // Ctrl+Home also scrolls back to the left edge; End only moves down.
      if (event->modifiers() & Qt::ControlModifier) horizontal->setValue(horizontal->minimum());
      return;
    case Qt::Key_End:
      vertical->setValue(vertical->maximum());
      return;
    case Qt::Key_PageUp:
      return vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
    case Qt::Key_PageDown:
      return vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
    case Qt::Key_Up:
      return vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
    case Qt::Key_Down:
      return vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    case Qt::Key_Left:
      return horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
    case Qt::Key_Right:
      return horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    default:
      event->ignore();  // Enter and Esc close the window
  }
}

void CPreviewPage::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // Each Ctrl+wheel event is one zoom step, whatever its size. It is accepted so that the scroll
    // area does not also scroll.
    if (event->angleDelta().y() > 0) ZoomIn();
    if (event->angleDelta().y() < 0) ZoomOut();
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void CPreviewPage::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The ranges depend on the viewport size, so a resize recomputes them.
  UpdateRanges();
}

void CPreviewPage::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // Lays the text out before the first paint so the scroll ranges exist. UpdateRanges runs even
  // when the layout was already current, since Pages calls it only when it lays out anew.
  Pages();
  UpdateRanges();
}

CPreview::CPreview(std::function<std::string()> listText, QWidget* parent)
    : QDialog(parent), m_page(new CPreviewPage(std::move(listText), this)) {
  setWindowTitle(QStringLiteral("Preview"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_page);
  // The start size is in dialog units of the font, so it grows with the font.
  resize(DialogUnits(font()).Size(347, 329));
  // Focus goes to the page so that the arrow, paging and zoom keys reach it at once.
  m_page->setFocus();
}

void CPreview::keyPressEvent(QKeyEvent* event) {
  // Enter closes the window as OK would; there is no button to be the default.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
