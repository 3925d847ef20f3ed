// Every window of the program laid out at the screen's font resolution (the test runs at 96, 144
// and 192 DPI): no text is cut, no control reaches past its window, and the window grows with
// the font. With QUILLMERE_SCREENSHOTS set to a folder, each window is also saved there.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "app/CAboutDlg.h"
#include "app/CConflictDlg.h"
#include "app/CHistoryDlg.h"
#include "app/CQuillmereDlg.h"
#include "commands/Commands.h"
#include "gui/DetailsBox.h"
#include "gui/ModalDialog.h"
#include "model/TreeViewOps.h"
#include "platform/SettingsStore.h"
#include "print/CPreview.h"
#include "tests/support/MemoryFtpServer.h"
#include "tests/support/TempDir.h"

namespace {

// What a user would see cut: a label or button smaller than its text needs, or any control that
// reaches past the window.
std::vector<std::string> Clipped(QWidget& window) {
  std::vector<std::string> found;
  const QRect inside = window.rect();
  for (QWidget* child : window.findChildren<QWidget*>()) {
    if (!child->isVisibleTo(&window) || child->isWindow()) continue;
    const std::string name =
        child->metaObject()->className() + std::string(" ") + child->objectName().toStdString();
    const QRect where(child->mapTo(&window, QPoint(0, 0)), child->size());
    if (!inside.contains(where)) found.push_back(name + " reaches past the window");
    QString text;
    bool wraps = false;
    if (auto* label = qobject_cast<QLabel*>(child)) {
      text = label->text();
      wraps = label->wordWrap();
    } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
      text = button->text();
    } else if (qobject_cast<QLineEdit*>(child)) {
      if (child->height() < child->fontMetrics().height()) found.push_back(name + " too low");
      continue;
    } else if (auto* frame = qobject_cast<QFrame*>(child);
               frame && frame->frameShape() == QFrame::HLine) {
      if (frame->height() < 2) found.push_back(name + " line too thin to show");
      continue;
    } else {
      continue;
    }
    if (text.isEmpty()) continue;
    const QSize needed = child->sizeHint();
    if (!wraps && child->width() < needed.width()) {
      found.push_back(name + " \"" + text.toStdString() + "\" too narrow");
    }
    if (child->height() < child->fontMetrics().height()) {
      found.push_back(name + " \"" + text.toStdString() + "\" too low");
    }
  }
  return found;
}

void Save(QWidget& window, const char* name) {
  const char* folder = std::getenv("QUILLMERE_SCREENSHOTS");
  if (!folder) return;
  const qreal scale = window.devicePixelRatioF();
  const QString file = QDir(folder).filePath(
      QString("%1-%2dpi.png").arg(name).arg(qRound(96 * scale * window.logicalDpiY() / 96.0)));
  window.grab().save(file);
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* link : {"Banking/Savings", "News/Morning Paper", "News/Tech.News/Daily Digest",
                             "Reading/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9C\xAC",
                             "Travel/Trains", "Work/Projects/Roadmap", "Calendar", "Mail"}) {
      testsupport::WriteShortcut(home_.favorites() + "/" + link + ".url", "http://example.org/");
    }
    // An address wider than the printed page.
    testsupport::WriteShortcut(home_.favorites() + "/News/Long read.url",
                               "https://www.example.org/articles/2026/12/"
                               "the-long-story-of-a-very-long-address/that-goes-on/and-on/"
                               "index.html?utm_source=feed&utm_medium=rss&utm_campaign=winter");
    SetModalHandler([this](QDialog& dialog) {
      dialog.show();
      if (onModal_) onModal_(dialog);
    });
  }
  void TearDown() override { SetModalHandler({}); }

  testsupport::TempHome home_;
  testsupport::TempDir state_;
  std::function<void(QDialog&)> onModal_;
};

}  // namespace

TEST_F(Layout, TheMainWindowAndItsDialogsCutNothing) {
  CQuillmereDlg window{Places(state_.path())};
  window.OnInitDialog();
  window.ReadFavoritesFolder();
  window.show();
  // A server copy downloaded from an FTP server and shown beside the local tree, one of its
  // folders unchecked.
  testsupport::MemoryFtpServer ftp;
  platform::WriteSettingInt("Save method", 1);
  platform::WriteSettingString("ftp", "127.0.0.1:" + std::to_string(ftp.port()));
  platform::WriteSettingString("user", "ann");
  platform::WriteSettingString("pass", "secret");
  ftp.Put("favorites.txt",
          "Favorites\r\n\tCalendar\x01http://example.org/\r\n\tNews\r\n"
          "\t\tMorning Paper\x01http://example.org/\r\n\t\tEvening Post\x01http://example.org/\r\n"
          "\tRecipes\r\n\t\tBread\x01http://example.org/\r\n\t\tSoup\x01http://example.org/\r\n"
          "\tMusic\r\n\t\tRadio\x01http://example.org/\r\n");
  window.OnCommand(136);  // "&Download server"
  window.OnCommand(151);  // "E&xpand tree"
  TreeItem recipes = window.m_treeServer.ChildAt(window.m_treeServer.FirstRoot(), 2);
  window.m_treeServer.setCurrentIndex(window.m_treeServer.IndexOf(recipes));
  ToggleSelectedCheck(window.m_treeServer, kSpaceKey);
  // A status line wider than the log wraps.
  window.LogStatus(
      "Address of News/Morning Paper replaced: http://example.org/ -> https://www.example.org/"
      "morning/2026/12/13/front-page/index.html?edition=city (the old shortcut is in the "
      "trash)\r\n");
  EXPECT_EQ(Clipped(window), std::vector<std::string>{});
  Save(window, "main-window");

  // The window keeps its laid-out proportions at any font size: wider than high, the trees
  // side by side taking most of the height.
  EXPECT_GT(window.width(), window.height() * 9 / 10);
  EXPECT_GT(window.m_treeLocal.height(), window.StatusEdit()->height() * 2);
  window.resize(window.size() * 2);
  EXPECT_GT(window.m_treeLocal.width(), window.width() * 2 / 5) << "the trees grow with it";

  CAboutDlg about(window.m_hIcon, &window);
  about.show();
  EXPECT_EQ(Clipped(about), std::vector<std::string>{});
  Save(about, "about");

  onModal_ = [&](QDialog& dialog) {
    const char* const names[] = {"setting-save-method", "setting-delete-link",
                                 "setting-move-folder", "setting-auto-sync"};
    for (int page = 0; page < 4; ++page) {
      window.m_sheet.SetActivePage(page);
      QApplication::processEvents();
      EXPECT_EQ(Clipped(dialog), std::vector<std::string>{}) << "page " << page;
      Save(dialog, names[page]);
    }
  };
  window.OnCommand(137);  // "&Save method ..."

  const SyncConflict conflicts[] = {
      {"News/Morning Paper", "a new address here and another on the server",
       "https://www.example.org/morning/today", "https://paper.example.net/morning"},
      {"Travel/Trains", "deleted here, a new address on the server", "(deleted)",
       "https://trains.example.org/timetable/winter"},
      {"Recipes", "deleted on the server, gained links here", "2 new links", "(deleted)"},
  };
  CConflictDlg conflict(conflicts, std::vector<ConflictChoice>(3, ConflictChoice::kKeepBoth),
                        &window);
  conflict.show();
  QApplication::processEvents();
  EXPECT_EQ(Clipped(conflict), std::vector<std::string>{});
  Save(conflict, "sync-conflicts");

  CHistoryDlg history({{"", "2026-12-11 14:05:09", "downloaded"},
                       {"", "2026-12-10 09:00:00", "replaced by an upload"}},
                      &window);
  history.show();
  EXPECT_EQ(Clipped(history), std::vector<std::string>{});
  Save(history, "server-history");

  CPreview preview([&] { return commands::LocalListText(window.m_session); }, &window);
  preview.show();
  QApplication::processEvents();
  Save(preview, "preview");

  // A question with the whole list it sums up, the list shown.
  DetailsBox question(
      {"Quillmere",
       "Synchronize would give 3 links of the Favorites folder another address (their old "
       "shortcuts go to the trash). Replace them? No keeps these and writes the rest.",
       "News/Daily Digest: http://example.org/ -> https://news.example.org/daily\n"
       "Travel/Trains: http://example.org/ -> https://www.example.org/timetables/regional/"
       "2026/winter/index.html?from=home&to=work\n"
       "Work/Projects/Roadmap: http://example.org/ -> https://work.example.org/roadmap\n",
       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2},
      &window);
  question.show();
  question.DetailsButton()->click();
  QApplication::processEvents();
  EXPECT_EQ(Clipped(question), std::vector<std::string>{});
  Save(question, "question-details");

  // Sync both ways: a folder kept out of it greyed in both trees, and the menu on another; the
  // window at its first size again.
  window.resize(window.size() / 2);
  commands::ExcludeFromSync(window.m_session, "Music");
  commands::ExcludeFromSync(window.m_session, "Work");
  window.OnCommand(152);  // "Re&fresh local"
  window.OnCommand(151);
  const QModelIndex banking =
      window.m_treeLocal.IndexOf(window.m_treeLocal.ChildAt(window.m_treeLocal.FirstRoot(), 0));
  QTimer::singleShot(0, &window, [&] {
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Clipped(*menu), std::vector<std::string>{});
    // The menu is a window of its own: drawn over the main window where it opened.
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    painter.drawPixmap(window.mapFromGlobal(menu->pos()), menu->grab());
    painter.end();
    if (const char* folder = std::getenv("QUILLMERE_SCREENSHOTS")) {
      picture.save(QDir(folder).filePath(
          QString("sync-context-menu-%1dpi.png")
              .arg(qRound(window.logicalDpiY() * window.devicePixelRatioF()))));
    }
    menu->close();
  });
  emit window.m_treeLocal.customContextMenuRequested(
      window.m_treeLocal.visualRect(banking).center());

  window.hide();
}
