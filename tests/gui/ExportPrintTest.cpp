/*
 * Tests exporting the local favorites list as text, printing it through a fixed file and the print
 * dialog, and showing it in the print preview. The fixture builds a small tree with one unchecked
 * folder, and the tests answer dialogs through the file chooser and modal handler hooks, which
 * TearDown clears. Printed output is read back from the PDF the print dialog is steered to, using
 * the pdftotext and pdfinfo tools. The preview tests compare its pages with that PDF and drive its
 * scrolling, zoom, key handling and tab layout.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <optional>
#include <regex>
#include <vector>

#include "commands/Commands.h"
#include "gui/DialogIds.h"
#include "gui/DialogUnits.h"
#include "gui/FileDialogs.h"
#include "gui/ModalDialog.h"
#include "print/CPreview.h"
#include "print/ExportPrint.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RecordingOwner.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using testsupport::CommandOutput;

// Answers the print dialog: to a PDF file, or Cancel.
void AnswerPrintDialog(const std::optional<std::string>& pdf) {
  // The handler captures the optional by value because it runs later, when the code under test
  // opens its dialog. An empty optional cancels.
  SetModalHandler([pdf](QDialog& dialog) {
    auto* print = qobject_cast<QPrintDialog*>(&dialog);
    // A failed ASSERT here only returns from the handler, so the dialog is left unanswered and the
    // test carries on.
    ASSERT_NE(print, nullptr) << dialog.windowTitle().toStdString();
    if (!pdf) return dialog.reject();
    // The output goes to a PDF at the given path so the test can read the printed text back from
    // disk.
    print->printer()->setOutputFormat(QPrinter::PdfFormat);
    print->printer()->setOutputFileName(QString::fromStdString(*pdf));
    dialog.done(QDialog::Accepted);
  });
}

}  // namespace

// The fixture tree is Favorites holding Alpha, News (Daily, and Hidden holding Secret) and Zeta,
// with Hidden unchecked.
class ExportPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tree belongs to the session, so every command the tests call reads this tree.
    FavoritesTree& tree = session_.Manager().LocalTree();
    root_ = tree.AddNode(nullptr, "Favorites");
    tree.AddNode(root_, "Alpha\x01http://a/");
    news_ = tree.AddNode(root_, "News");
    // The address holds an ampersand and ends in a tab, to show both survive the export byte for
    // byte.
    tree.AddNode(news_, "Daily\x01http://daily/?q=1&x=\t");
    hidden_ = tree.AddNode(news_, "Hidden");
    tree.AddNode(hidden_, "Secret\x01http://secret/");
    tree.AddNode(root_, "Zeta\x01http://z/");
    // Hidden is unchecked only after its child is added. kList shows that Hidden's checked child
    // Secret is left out along with it.
    hidden_->check = kUnchecked;
  }
  void TearDown() override {
    SetFileChooser({});
    SetModalHandler({});
  }

  // The list of the tree above with "Hidden" left out, byte for byte.
  const std::string kList =
      "Favorites\r\n"
      "\tAlpha\x01http://a/\r\n"
      "\tNews\r\n"
      "\t\tDaily\x01http://daily/?q=1&x=\t\r\n"
      "\tZeta\x01http://z/\r\n";

  // The text is given as a callback rather than a string, so each paint reads the tree as it is at
  // that moment (see PreviewPaintsTheListOfTheTreeAsItIsAtEachPaint).
  CPreview Preview() {
    return CPreview([this] { return commands::LocalListText(session_); }, nullptr);
  }

  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::TempDir elsewhere_;
  testsupport::RecordingOwner owner_;
  // Members are built in declaration order, so owner_ and program_ already exist when the session
  // is made from them.
  Session session_{owner_, Places(program_.path())};
  FavoriteNode* root_ = nullptr;
  FavoriteNode* news_ = nullptr;
  FavoriteNode* hidden_ = nullptr;
};

// The export goes to the path the chooser returns, and the chooser's dialog is parented to the
// widget passed in.
TEST_F(ExportPrint, ExportWritesTheListOfTheCheckedNodesToTheChosenFile) {
  QWidget owner;
  QWidget* askedBy = nullptr;
  const std::string target = elsewhere_ / "mine.txt";
  // The old contents are longer than kList, so an equal read-back proves the file was replaced
  // whole, not overwritten in place.
  WriteFile(target, "an older export that is longer than the new one, to be replaced whole");
  SetFileChooser([&](QFileDialog& dialog) -> std::optional<std::string> {
    askedBy = dialog.parentWidget();
    return target;
  });
  ExportTextWithDialog(&owner, session_);
  EXPECT_EQ(askedBy, &owner);
  EXPECT_EQ(ReadFile(target), kList);
  // Exactly one name in each folder: no stray file beside the target and nothing in the program
  // folder.
  EXPECT_EQ(testsupport::Names(elsewhere_.path()), std::set<std::string>{"mine.txt"});
  EXPECT_TRUE(testsupport::Names(program_.path()).empty());

  // With the root unchecked the list is empty, yet the file is still written, with zero bytes.
  root_->check = kUnchecked;
  ExportTextWithDialog(&owner, session_);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(ReadFile(target), "");
}

// Both failures are expected as error notices to the owner, in call order, while the folder that
// blocks the fixed file keeps its contents.
TEST_F(ExportPrint, AnExportThatCantBeWrittenSaysSoAndKeepsTheOldFile) {
  const std::string missing = elsewhere_ / "no such folder/mine.txt";
  SetFileChooser([&](QFileDialog&) -> std::optional<std::string> { return missing; });
  ExportTextWithDialog(nullptr, session_);
  // Print: the fixed file can't be made either (a folder has its name).
  WriteFile(program_ / "f-structure.txt/kept", "mine\r\n");
  bool asked = false;
  SetModalHandler([&](QDialog&) { asked = true; });
  PrintExported(nullptr, session_);
  ASSERT_EQ(owner_.told.size(), 2u);
  EXPECT_EQ(owner_.told[0].text, "The favorites can't be written to " + missing + ".");
  EXPECT_EQ(owner_.told[1].text,
            "The favorites can't be written to " + program_ / "f-structure.txt" + ".");
  // owner_ records every notice it is given, so its kind can be checked for both failures.
  for (const auto& told : owner_.told) EXPECT_EQ(told.kind, CommandOwner::Notice::kError);
  EXPECT_EQ(ReadFile(program_ / "f-structure.txt/kept"), "mine\r\n");
  EXPECT_EQ(testsupport::Names(program_.path()), std::set<std::string>{"f-structure.txt"});
  EXPECT_FALSE(asked) << "nothing is printed";
}

// An empty optional from the chooser stands for Cancel.
TEST_F(ExportPrint, CancelledExportWritesNothing) {
  SetFileChooser([](QFileDialog&) { return std::optional<std::string>(); });
  ExportTextWithDialog(nullptr, session_);
  EXPECT_TRUE(testsupport::Names(program_.path()).empty());
  EXPECT_TRUE(testsupport::Names(elsewhere_.path()).empty());
}

// The dialog is inspected without being shown. The preselected name is the same fixed name the
// print writes to.
TEST_F(ExportPrint, TheSaveDialogOffersTextFilesAndAsksBeforeReplacing) {
  const std::unique_ptr<QFileDialog> dialog = MakeExportDialog(nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->defaultSuffix(), "txt");
  EXPECT_EQ(dialog->nameFilters(), (QStringList{"text file(*.txt)", "all files(*.*)"}));
  EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  ASSERT_EQ(dialog->selectedFiles().size(), 1);
  EXPECT_EQ(QFileInfo(dialog->selectedFiles().front()).fileName(), "f-structure.txt");
}

// Printing writes the fixed file first, then prints it through the dialog answered by
// AnswerPrintDialog.
TEST_F(ExportPrint, PrintWritesTheFixedFileAndPrintsItToPdfThroughThePrintDialog) {
  const std::string pdf = elsewhere_ / "favorites.pdf";
  AnswerPrintDialog(pdf);
  PrintExported(nullptr, session_);
  EXPECT_EQ(ReadFile(program_ / "f-structure.txt"), kList);
  ASSERT_TRUE(fs::exists(pdf));
  // The text as it reads on paper: monospaced, so tabs keep their columns.
  const std::string text = CommandOutput("pdftotext -layout '" + pdf + "' -");
  // In the PDF text the \x01 between a name and its address reads as an arrow. Each tab reads as
  // eight spaces, and the trailing tab of Daily leaves nothing visible.
  const std::string arrow = " \u2192 ";
  for (const std::string& line : std::vector<std::string>{
           "Favorites\n", "        Alpha" + arrow + "http://a/\n", "        News\n",
           "                Daily" + arrow + "http://daily/?q=1&x=\n",
           "        Zeta" + arrow + "http://z/\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  }
  EXPECT_EQ(text.find("Secret"), std::string::npos) << "unchecked nodes are left out";
  EXPECT_TRUE(owner_.told.empty());

  // Cancel prints nothing; the file is written all the same.
  fs::remove(pdf);
  // The fixed file is removed first, so reading it again proves the cancelled print still rewrote
  // it.
  fs::remove(program_ / "f-structure.txt");
  AnswerPrintDialog(std::nullopt);
  PrintExported(nullptr, session_);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(ReadFile(program_ / "f-structure.txt"), kList);
}

// Three hundred extra links make the list run past two pages.
TEST_F(ExportPrint, ALongListPrintsOnEveryPageItNeeds) {
  FavoritesTree& tree = session_.Manager().LocalTree();
  for (int i = 0; i < 300; ++i) tree.AddNode(root_, "Link " + std::to_string(i) + "\x01http://l/");
  const std::string pdf = elsewhere_ / "long.pdf";
  AnswerPrintDialog(pdf);
  PrintExported(nullptr, session_);
  const std::string info = CommandOutput("pdfinfo '" + pdf + "'");
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  // The offset 6 is the length of "Pages:", and stoi skips the spaces before the count.
  EXPECT_GT(std::stoi(info.substr(pages + 6)), 2);
  const std::string text = CommandOutput("pdftotext '" + pdf + "' -");
  EXPECT_NE(text.find("Link 0 "), std::string::npos);
  EXPECT_NE(text.find("Link 299 "), std::string::npos);
}

// An address wider than the page is wrapped onto the rows below it, within the page's margins,
// instead of being cut at the right edge.
TEST_F(ExportPrint, ALongAddressPrintsWrappedWithinThePage) {
  // Thirty path parts plus an 80-character query make one address far wider than any page line.
  std::string address = "https://www.example.org/articles/";
  for (int i = 0; i < 30; ++i) address += "part" + std::to_string(i) + "-of-a-long-address/";
  address += "index.html?session=" + std::string(80, 'f');
  session_.Manager().LocalTree().AddNode(news_, "Long read\x01" + address);
  const std::string pdf = elsewhere_ / "long-address.pdf";
  AnswerPrintDialog(pdf);
  PrintExported(nullptr, session_);

  // -bbox gives each word's box in points, so xMax can be compared with the page width.
  const std::string boxes = CommandOutput("pdftotext -bbox '" + pdf + "' -");
  static const std::regex kPage(R"re(<page width="([0-9.]+)")re");
  static const std::regex kWord(
      R"re(<word xMin="[0-9.]+" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
  std::smatch page;
  ASSERT_TRUE(std::regex_search(boxes, page, kPage)) << boxes;
  // The right limit is the page width minus the right margin of a default QPrinter layout. One
  // point of slack is allowed.
  const double right =
      std::stod(page[1]) - QPrinter().pageLayout().margins(QPageLayout::Point).right();
  std::string words;
  int rows = 0;
  for (auto word = std::sregex_iterator(boxes.begin(), boxes.end(), kWord);
       word != std::sregex_iterator(); ++word) {
    const std::string text = (*word)[2];
    EXPECT_LE(std::stod((*word)[1]), right + 1) << text << " reaches into the margin";
    // Each piece of the wrapped address comes out as its own word, so long pieces found in the
    // address count its rows.
    if (address.find(text) != std::string::npos && text.size() > 8) ++rows;
    // Words are joined without spaces, so the whole address is found again only if its pieces came
    // out complete and in order.
    words += text;
  }
  EXPECT_NE(words.find(address), std::string::npos) << "the whole address, in order";
  EXPECT_GE(rows, 3) << "on several rows";
}

// The preview lays the list out on the printer's pages as the print does: the same page breaks,
// the paper's margins left blank.
TEST_F(ExportPrint, ThePreviewShowsThePagesAsTheyPrint) {
  // A 300-character address and 300 links force both wrapping and several pages before preview and
  // print are compared.
  FavoritesTree& tree = session_.Manager().LocalTree();
  tree.AddNode(news_, "Long read\x01https://www.example.org/" + std::string(300, 'a'));
  for (int i = 0; i < 300; ++i) tree.AddNode(root_, "Link " + std::to_string(i) + "\x01http://l/");
  const std::string pdf = elsewhere_ / "pages.pdf";
  AnswerPrintDialog(pdf);
  PrintExported(nullptr, session_);
  const std::string info = CommandOutput("pdfinfo '" + pdf + "'");
  ASSERT_NE(info.find("Pages:"), std::string::npos) << info;
  const int printed = std::stoi(info.substr(info.find("Pages:") + 6));

  CPreview preview = Preview();
  preview.show();
  CPreviewPage& page = *preview.Page();
  ASSERT_EQ(page.PageCount(), printed);
  const auto trimmed = [](QString text) { return text.trimmed().toStdString(); };
  // For each page, the first row the preview lays out must match the first non-empty line of that
  // page in the PDF. Both are trimmed because indentation differs between tabs and spaces.
  for (int at = 0; at < printed; ++at) {
    const PageLayout::Row& row =
        page.Pages().Rows()[static_cast<size_t>(page.Pages().FirstRow(at))];
    const QString shown = page.Pages().Lines()[row.line].mid(row.from, row.length);
    const std::string paper = CommandOutput("pdftotext -layout -f " + std::to_string(at + 1) +
                                            " -l " + std::to_string(at + 1) + " '" + pdf + "' -");
    const QStringList paperLines = QString::fromStdString(paper).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(paperLines.isEmpty());
    EXPECT_EQ(trimmed(shown), trimmed(paperLines.front())) << "page " << at + 1;
  }

  // The first page: paper, its top and left margins blank, the first row right below.
  QApplication::processEvents();
  const QImage picture = page.viewport()->grab().toImage();
  const QRect paper = page.PaperRect(0);
  const QRect inside = page.PrintedRect(0);
  ASSERT_GT(inside.top(), paper.top() + 4);
  ASSERT_GT(inside.left(), paper.left() + 4);
  // ink counts non-white pixels in an inclusive rectangle, given as left, top, right, bottom.
  const auto ink = [&](int left, int top, int right, int bottom) {
    int found = 0;
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) found += picture.pixel(x, y) != qRgb(255, 255, 255);
    }
    return found;
  };
  // The right edge is clipped to the grabbed image so pixel() is never read outside it.
  const int right = std::min(paper.right(), picture.width() - 1) - 1;
  // The bands stop one pixel short of the printed area, so only margin pixels are checked.
  EXPECT_EQ(ink(paper.left() + 1, paper.top() + 1, right, inside.top() - 2), 0) << "top margin";
  EXPECT_EQ(ink(paper.left() + 1, paper.top() + 1, inside.left() - 2, picture.height() - 1), 0)
      << "left margin";
  // The first row is expected to leave some ink within one row height below the printed area's
  // top.
  EXPECT_GT(ink(inside.left(), inside.top(), right, inside.top() + qRound(page.RowHeight())), 0)
      << "the first row";
}

// The preview's size is 347 by 329 dialog units in its own font.
TEST_F(ExportPrint, PreviewPaintsTheListOfTheTreeAsItIsAtEachPaint) {
  CPreview preview = Preview();
  EXPECT_EQ(preview.windowTitle(), "Preview");
  EXPECT_EQ(preview.size(), DialogUnits(preview.font()).Size(347, 329));
  EXPECT_TRUE(preview.windowFlags() & Qt::WindowMaximizeButtonHint);

  const QString sep = kPreviewSeparator;
  const QStringList expected{
      "Favorites",
      "\tAlpha" + sep + "http://a/",
      "\tNews",
      "\t\tDaily" + sep + "http://daily/?q=1&x=\t",
      "\tZeta" + sep + "http://z/",
  };
  EXPECT_EQ(preview.PaintedLines(), expected);
  EXPECT_FALSE(preview.grab().isNull());

  // The same preview, not reopened, picks up both the rechecked folder and the new node.
  hidden_->check = kChecked;
  session_.Manager().LocalTree().AddNode(root_, "Added");
  EXPECT_EQ(preview.PaintedLines(),
            (QStringList{expected[0], expected[1], expected[2], expected[3], "\t\tHidden",
                         "\t\t\tSecret" + sep + "http://secret/", expected[4], "\tAdded"}));

  root_->check = kUnchecked;
  // With nothing checked no lines are painted, yet the preview still renders an image.
  EXPECT_TRUE(preview.PaintedLines().isEmpty());
  EXPECT_FALSE(preview.grab().isNull());
}

// CRLF, LF and CR each end a line. A final line end adds no empty line, and an empty input gives
// no lines. Every \x01 becomes the separator.
TEST_F(ExportPrint, PreviewLinesFollowEveryKindOfLineEnd) {
  EXPECT_EQ(PreviewLines(""), QStringList());
  EXPECT_EQ(PreviewLines("a\r\nb\nc\rd\r\n"), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(PreviewLines("a\r\n\r\nlast"), (QStringList{"a", "", "last"}));
  EXPECT_EQ(PreviewLines("x\x01y\x01z\r\n"),
            QStringList{"x" + kPreviewSeparator + "y" + kPreviewSeparator + "z"});
}

// Return and Enter accept the preview, and Escape rejects it. Both close it.
TEST_F(ExportPrint, PreviewClosesOnEnterAndEscape) {
  for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    CPreview preview([this] { return commands::LocalListText(session_); }, nullptr);
    preview.show();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&preview, &press);
    EXPECT_FALSE(preview.isVisible()) << key;
    EXPECT_EQ(preview.result(), key == Qt::Key_Escape ? QDialog::Rejected : QDialog::Accepted);
  }
}

// 3000 links plus the five fixture lines give the 3005 painted lines. Hidden and Secret stay out
// because Hidden is unchecked.
TEST_F(ExportPrint, PreviewScrollsAndZoomsThroughAWholeLongList) {
  FavoritesTree& tree = session_.Manager().LocalTree();
  for (int i = 0; i < 3000; ++i) tree.AddNode(root_, "Link " + std::to_string(i) + "\x01http://l/");
  CPreview preview = Preview();
  preview.show();
  CPreviewPage& page = *preview.Page();
  QScrollBar& bar = *page.verticalScrollBar();
  EXPECT_GE(page.PointSize(), 9) << "starts at a size people read";
  const int lines = static_cast<int>(preview.PaintedLines().size());
  ASSERT_EQ(lines, 3005);
  const int pages = page.PageCount();
  EXPECT_GT(pages, 30);
  EXPECT_EQ(page.FirstShownLine(), 0);

  QTest::keyClick(&page, Qt::Key_PageDown);
  EXPECT_EQ(bar.value(), bar.pageStep());
  QTest::keyClick(&page, Qt::Key_PageUp);
  EXPECT_EQ(bar.value(), 0);
  QTest::keyClick(&page, Qt::Key_End);
  EXPECT_EQ(bar.value(), bar.maximum());
  // The scroll bar spans every page: at its end the last page ends a gap above the bottom.
  EXPECT_NEAR(page.PaperRect(pages - 1).bottom() + 1 + CPreviewPage::kGap,
              page.viewport()->height(), 1);
  EXPECT_EQ(page.LastShownLine(), lines - 1) << "the last line shows";
  EXPECT_FALSE(preview.grab().isNull());
  QTest::keyClick(&page, Qt::Key_Home);
  EXPECT_EQ(bar.value(), 0);
  // A delta of -120 is one wheel notch toward the end of the list.
  QWheelEvent wheel(QPointF(10, 10), page.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(page.viewport(), &wheel);
  EXPECT_GT(bar.value(), 0) << "the wheel scrolls";

  // Zooming keeps the line at the top where it is.
  bar.setValue(bar.maximum() / 2);
  const int top = page.FirstShownLine();
  const qreal start = page.PointSize();
  const qreal rowHeight = page.RowHeight();
  const int paperWidth = page.PaperRect(0).width();
  QTest::keyClick(&page, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_GT(page.PointSize(), start);
  EXPECT_GT(page.RowHeight(), rowHeight);
  EXPECT_GT(page.PaperRect(0).width(), paperWidth) << "the paper grows with the text";
  EXPECT_EQ(page.FirstShownLine(), top);
  QTest::keyClick(&page, Qt::Key_Minus, Qt::ControlModifier);
  // Two steps down from one step up end below the starting size. Ctrl+0 then restores the start.
  QTest::keyClick(&page, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_LT(page.PointSize(), start);
  EXPECT_EQ(page.FirstShownLine(), top);
  QTest::keyClick(&page, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(page.PointSize(), start);
}

TEST_F(ExportPrint, PreviewDrawsTabsAtEightColumnsAndCutsHugeLines) {
  const ListLayout layout(ListLayout::Font(10));
  // A tab spans eight columns, so one column is an eighth of a tab. "\tab" is 8 + 2 = 10 columns,
  // "abc\td" is 3 jumping to 8, plus 1, giving 9, and "abcdefgh\t" is 8 jumping to 16.
  const int column = layout.TabWidth() / 8;
  EXPECT_EQ(layout.Width(u"\tab"), 10 * column);
  EXPECT_EQ(layout.Width(u"abc\td"), 9 * column);
  EXPECT_EQ(layout.Width(u"abcdefgh\t"), 16 * column);
  // A line of 2^20 characters measures the same as kMaxShownChars characters, so anything past
  // that count is cut.
  EXPECT_EQ(layout.Width(QString(1 << 20, 'x')),
            layout.Width(QString(ListLayout::kMaxShownChars, 'x')));
}
