#include "gui/DetailsBox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "gui/DialogUnits.h"

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStyle::StandardPixmap IconOf(int style) {
  switch (style & 0xF0) {
    case MB_ICONSTOP:
      return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION:
      return QStyle::SP_MessageBoxQuestion;
    default:
      return QStyle::SP_MessageBoxInformation;
  }
}

}  // namespace

DetailsBox::DetailsBox(const MessageBoxContent& content, QWidget* parent)
    : QDialog(parent), m_yesNo((content.style & 0x0F) == MB_YESNO) {
  setWindowTitle(FromUtf8(content.caption));
  setSizeGripEnabled(true);
  const DialogUnits du(font());

  auto* icon = new QLabel(this);
  const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(IconOf(content.style), nullptr, this).pixmap(side, side));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* text = new QLabel(FromUtf8(content.text), this);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setMinimumWidth(du.X(200));

  auto* buttons = new QDialogButtonBox(this);
  if (m_yesNo) {
    m_yes = buttons->addButton(QDialogButtonBox::Yes);
    m_no = buttons->addButton(QDialogButtonBox::No);
    ((content.style & MB_DEFBUTTON2) ? m_no : m_yes)->setDefault(true);
  } else {
    m_yes = buttons->addButton(QDialogButtonBox::Ok);
    m_yes->setDefault(true);
  }
  m_toggle = buttons->addButton(QStringLiteral("Show Details..."), QDialogButtonBox::ActionRole);
  m_toggle->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_toggle, &QPushButton::clicked, this, &DetailsBox::ToggleDetails);

  // Every item on a line of its own; a line longer than the area wraps, at any character when it
  // has no space (an address), so nothing is cut off at the right edge.
  QString details = FromUtf8(content.details);
  if (details.endsWith(QLatin1Char('\n'))) details.chop(1);  // no empty line after the last
  m_details = new QPlainTextEdit(details, this);
  m_details->setReadOnly(true);
  m_details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_details->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  m_details->setMinimumSize(du.Size(260, 96));
  m_details->setVisible(false);

  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(du.X(7));
  grid->setVerticalSpacing(du.Y(7));
  grid->addWidget(icon, 0, 0);
  grid->addWidget(text, 0, 1);
  grid->addWidget(buttons, 1, 0, 1, 2);
  grid->addWidget(m_details, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(2, 1);
}

int DetailsBox::Run() {
  exec();
  return Answer();
}

int DetailsBox::Answer() const {
  if (!m_yesNo) return IDOK;
  return result() == QDialog::Accepted ? IDYES : IDNO;
}

void DetailsBox::ToggleDetails() {
  const bool show = !m_details->isVisible();
  m_details->setVisible(show);
  m_toggle->setText(show ? QStringLiteral("Hide Details...") : QStringLiteral("Show Details..."));
  // Hidden again, the box takes back the room the list had.
  if (!show) {
    adjustSize();
    return;
  }
  // Shown, a long list gets a page of room (up to kPageLines lines, within the screen), so
  // hundreds of lines read a page at a time rather than a dozen.
  const int lines = std::min(m_details->document()->blockCount(), kPageLines);
  const int wanted =
      lines * m_details->fontMetrics().lineSpacing() +
      2 * (m_details->frameWidth() + static_cast<int>(m_details->document()->documentMargin()));
  const int grow = wanted - m_details->viewport()->height();
  if (grow <= 0) return;
  const int frame = frameGeometry().height() - height();
  const int room =
      screen() ? screen()->availableGeometry().height() * 9 / 10 - frame : height() + grow;
  resize(width(), std::min(height() + grow, std::max(height(), room)));
}
