// The message boxes as the user sees them: a question that sums up a list offers the whole list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <string>

#include "gui/DetailsBox.h"
#include "gui/MessageBox.h"

namespace {

// A list longer than the area and lines wider than it: addresses without a space to break at.
std::string LongList(int lines) {
  std::string list;
  for (int i = 0; i < lines; ++i) {
    // Each line has two runs of 120 letters with no space to break at, and its index keeps every
    // line distinct, so no line matches another by chance.
    list += "News/Link " + std::to_string(i) + ": http://old.example.org/" + std::string(120, 'a') +
            std::to_string(i) + " -> http://new.example.org/" + std::string(120, 'b') +
            std::to_string(i) + "\n";
  }
  return list;
}

}  // namespace

TEST(DetailsBox, OffersTheWholeListScrolledAndWrappedBesideTheQuestion) {
  const std::string list = LongList(200);
  // MB_DEFBUTTON2 makes the second answer, No, the default button.
  DetailsBox box({"Quillmere", "Replace the addresses of 200 links?", list,
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2},
                 nullptr);
  box.show();
  QPlainTextEdit& details = *box.Details();
  EXPECT_FALSE(details.isVisible()) << "the question comes first";
  EXPECT_EQ(box.DetailsButton()->text(), "Show Details...");
  EXPECT_TRUE(box.NoButton()->isDefault()) << "the default answer is the default button";
  EXPECT_FALSE(box.YesButton()->isDefault());

  // The same button toggles: this click shows the list and the click below hides it again.
  QTest::mouseClick(box.DetailsButton(), Qt::LeftButton);
  EXPECT_TRUE(details.isVisible());
  EXPECT_TRUE(box.isVisible()) << "showing the list answers nothing";
  EXPECT_EQ(box.DetailsButton()->text(), "Hide Details...");
  // The list ends each line with a newline, and toPlainText leaves out the last one, so one is
  // added back before comparing.
  EXPECT_TRUE(details.toPlainText().toStdString() + "\n" == list) << "every line, whole";
  EXPECT_EQ(details.document()->blockCount(), 200);
  EXPECT_TRUE(details.isReadOnly());
  // Long lines wrap instead of running past the right edge; the list scrolls.
  EXPECT_EQ(details.lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(details.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
  // A horizontal maximum of 0 means nothing runs past the right edge, so even the space-free
  // addresses are broken anywhere.
  EXPECT_EQ(details.horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(details.verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(box.grab().isNull());

  QTest::mouseClick(box.DetailsButton(), Qt::LeftButton);
  EXPECT_FALSE(details.isVisible());
  QTest::mouseClick(box.YesButton(), Qt::LeftButton);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.Answer(), IDYES);
}

TEST(DetailsBox, EscapeAndTheCloseBoxAnswerNo) {
  // true presses Escape; false closes the window as the close box would.
  for (const bool byKey : {true, false}) {
    DetailsBox box({"Quillmere", "Go on?", "a\nb\n", MB_YESNO | MB_ICONQUESTION}, nullptr);
    box.show();
    // Without MB_DEFBUTTON2, Yes is the default, yet both ways out must still answer No.
    EXPECT_TRUE(box.YesButton()->isDefault());
    if (byKey) {
      QTest::keyClick(&box, Qt::Key_Escape);
    } else {
      box.close();
    }
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.Answer(), IDNO) << byKey;
  }
}

TEST(MessageBox, TheSeamSeesTheDetailsAndTheCaption) {
  MessageBoxContent seen;
  // The handler takes the place of the shown box: it records the content and answers IDYES without
  // opening a window.
  SetMessageBoxHandler([&](const MessageBoxContent& box) {
    seen = box;
    return IDYES;
  });
  EXPECT_EQ(ShowMessageBox(nullptr, "Remove them?", MB_YESNO | MB_ICONQUESTION, "a\nb\n"), IDYES);
  // Cleared here because the handler captures the local seen by reference, which must not outlive
  // this test.
  SetMessageBoxHandler({});
  // The caption is not passed to ShowMessageBox, yet it reaches the handler as "Quillmere".
  EXPECT_EQ(seen.caption, "Quillmere");
  EXPECT_EQ(seen.text, "Remove them?");
  EXPECT_EQ(seen.details, "a\nb\n");
  EXPECT_EQ(seen.style, MB_YESNO | MB_ICONQUESTION);
}
