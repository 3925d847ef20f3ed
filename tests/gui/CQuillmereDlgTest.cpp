// The main window driven as a user drives it, on the offscreen platform: menus, the exit
// question, the status log, the settings check, and the Upload, Download and Synchronize
// sequences against a Favorites folder and a program folder of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/CHelpWindow.h"
#include "app/CHistoryDlg.h"
#include "app/CQuillmereApp.h"
#include "app/CQuillmereDlg.h"
#include "app/CommandIds.h"
#include "commands/Commands.h"
#include "gui/FileDialogs.h"
#include "gui/MessageBox.h"
#include "gui/ModalDialog.h"
#include "model/TreeViewOps.h"
#include "platform/SettingsStore.h"
#include "print/ExportPrint.h"
#include "tests/gui/ShownItems.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/MemoryFtpServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testsupport::WriteShortcut;

namespace {

// The texts of a view's items, depth-first, indented by level; "+" marks an expanded item and
// the check state follows in brackets.
std::string ViewText(const CTreeCtrl& view) {
  const QAbstractItemModel& model = *view.model();
  std::string out;
  std::vector<std::pair<QModelIndex, int>> pending;
  for (int i = model.rowCount() - 1; i >= 0; --i) pending.emplace_back(model.index(i, 0), 0);
  while (!pending.empty()) {
    auto [index, depth] = pending.back();
    pending.pop_back();
    out += std::string(static_cast<size_t>(depth), '\t') + (view.isExpanded(index) ? "+" : "") +
           index.data().toString().toStdString() + "[" +
           std::to_string(index.data(CTreeCtrl::kCheckRole).toInt()) + "]\n";
    for (int i = model.rowCount(index) - 1; i >= 0; --i)
      pending.emplace_back(model.index(i, 0, index), depth + 1);
  }
  return out;
}

QModelIndex Find(CTreeCtrl& view, const char* text) {
  const QModelIndexList found =
      view.model()->match(view.model()->index(0, 0), Qt::DisplayRole, QString(text), 1,
                          Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? QModelIndex() : found.front();
}

// Root reads and writes past file modes. While this lives, the calling thread (the one the
// commands run on) does without that power, so a folder's mode counts as for any other user.
class ObeyPermissions {
 public:
  ObeyPermissions() {
    ::syscall(SYS_capget, &m_header, m_saved);
    __user_cap_data_struct fewer[2] = {m_saved[0], m_saved[1]};
    for (const int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      fewer[power / 32].effective &= ~(1u << (power % 32));
    }
    m_dropped = ::syscall(SYS_capset, &m_header, fewer) == 0;
  }
  ~ObeyPermissions() { ::syscall(SYS_capset, &m_header, m_saved); }
  bool Dropped() const { return m_dropped; }

 private:
  __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct m_saved[2] = {};
  bool m_dropped = false;
};

// Counts the times a widget is painted.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// What a view's items look like: the picture of the area they are drawn in (anything drawn over
// it included), how much of it is drawn on, and its darkest grey.
struct Picture {
  QImage image;
  int ink = 0;
  int darkest = 255;

  static Picture Of(CTreeCtrl& view) {
    Picture picture{view.grab(view.viewport()->geometry()).toImage(), 0, 255};
    const QRgb background =
        picture.image.pixel(picture.image.width() - 1, picture.image.height() - 1);
    for (int y = 0; y < picture.image.height(); ++y) {
      for (int x = 0; x < picture.image.width(); ++x) {
        const QRgb pixel = picture.image.pixel(x, y);
        if (pixel == background) continue;
        ++picture.ink;
        picture.darkest = std::min(picture.darkest, qGray(pixel));
      }
    }
    return picture;
  }
};

// Bounds on time are looser where every memory access is checked.
#ifdef __SANITIZE_ADDRESS__
constexpr int kSlower = 3;
#else
constexpr int kSlower = 1;
#endif

void PressSpaceOn(CTreeCtrl& view, const char* text) {
  const QModelIndex item = Find(view, text);
  ASSERT_TRUE(item.isValid()) << text;
  view.setCurrentIndex(item);
  QTest::keyClick(&view, Qt::Key_Space);
}

}  // namespace

class MainDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteShortcut(home_.favorites() + "/Alpha.url", "http://alpha.example/");
    WriteShortcut(home_.favorites() + "/News/Daily.url", "http://daily.example/");
    WriteShortcut(home_.favorites() + "/News/Sport/Scores.url", "http://scores.example/");
    SetMessageBoxHandler([this](const MessageBoxContent& box) {
      boxes_.push_back(box);
      return nextAnswer_;
    });
    SetModalHandler([this](QDialog& dialog) {
      modals_.push_back(dialog.windowTitle().toStdString());
      if (onModal_) onModal_(dialog);
    });
    // The working files live in a state folder of the test's own.
    dialog_ = std::make_unique<CQuillmereDlg>(Places(program_.path()));
    dialog_->OnInitDialog();
    dialog_->ReadFavoritesFolder();
  }
  void TearDown() override {
    dialog_.reset();
    SetMessageBoxHandler({});
    SetModalHandler({});
  }

  void Settings(int method, const char* user = "user", const char* pass = "pass") {
    platform::WriteSettingInt("Save method", method);
    platform::WriteSettingString("user", user);
    platform::WriteSettingString("pass", pass);
  }
  // The user's FTP server, the given one.
  void FtpSettingsFor(const testsupport::MemoryFtpServer& server) {
    Settings(1);
    platform::WriteSettingString("ftp", "127.0.0.1:" + std::to_string(server.port()));
  }
  // The mail way, both of its servers the given one.
  void MailSettingsFor(const testsupport::ScriptedServer& server) {
    Settings(0);
    platform::WriteSettingString("pop3", "127.0.0.1");
    platform::WriteSettingString("smtp", "127.0.0.1");
    dialog_->m_session.Network().pop3Port = server.port();
    dialog_->m_session.Network().smtpPort = server.port();
  }
  std::vector<std::string> Menu(int popup) const {
    std::vector<std::string> items;
    for (QAction* a : dialog_->MenuBar()->actions().at(popup)->menu()->actions()) {
      items.push_back(a->isSeparator()
                          ? "-"
                          : a->text().toStdString() + "=" + std::to_string(a->data().toInt()));
    }
    return items;
  }

  testsupport::TempHome home_;
  testsupport::TempDir program_;
  std::vector<MessageBoxContent> boxes_;
  int nextAnswer_ = IDNO;
  std::vector<std::string> modals_;
  std::function<void(QDialog&)> onModal_;
  std::unique_ptr<CQuillmereDlg> dialog_;
};

TEST_F(MainDialog, OpensWithTheLocalTreeTheMenuAndNothingElse) {
  CQuillmereDlg& d = *dialog_;
  EXPECT_EQ(d.windowTitle(), "Quillmere");
  EXPECT_FALSE(d.windowIcon().isNull());
  d.show();
  EXPECT_TRUE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_LT(d.minimumSize().width(), d.width()) << "the window can be made smaller";
  EXPECT_GT(d.maximumSize().width(), 4 * d.width()) << "and larger";

  std::vector<std::string> popups;
  for (QAction* a : d.MenuBar()->actions()) popups.push_back(a->text().toStdString());
  EXPECT_EQ(popups, (std::vector<std::string>{"&File", "&Action", "&Setting", "&Help"}));
  EXPECT_EQ(Menu(1), (std::vector<std::string>{
                         "&Upload local=135", "&Download server=136", "&Snychronize=134",
                         "Sync both &ways=157", "-", "E&xpand tree=151", "Re&fresh local=152", "-",
                         "Server &history ...=153", "-", "&Backup=139", "&Restore=140", "-",
                         "&Manage favorites folder ...=150"}));
  EXPECT_EQ(d.MenuCommand(ID_ACTION_REFRESH_LOCAL)->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(Menu(0), (std::vector<std::string>{
                         "&Export as text file ...=141", "&Print exported favorites ...=142",
                         "P&rint preview ...=143", "-", "&Import bookmarks file ...=154",
                         "Import from a bro&wser ...=156", "Export as &bookmarks file ...=155", "-",
                         "E&xit=2"}));
  // The two removed items keep their commands.
  for (int id : {ID_ACTION_DELETE_SERVER, ID_ACTION_LIST_SERVER}) {
    ASSERT_NE(d.MenuCommand(id), nullptr) << id;
  }
  EXPECT_EQ(d.MenuCommand(ID_ACTION_DELETE_SERVER)->text(), "D&elte server");
  EXPECT_EQ(d.MenuCommand(ID_ACTION_LIST_SERVER)->text(), "&List server");
  const std::pair<int, const char*> others[] = {{141, "&Export as text file ..."},
                                                {142, "&Print exported favorites ..."},
                                                {143, "P&rint preview ..."},
                                                {2, "E&xit"},
                                                {137, "&Save method ..."},
                                                {145, "&Delete link folder ..."},
                                                {148, "&Move favorites folder ..."},
                                                {158, "&Automatic sync ..."},
                                                {131, "&Contents..."},
                                                {133, "&About"}};
  for (const auto& [id, text] : others) {
    ASSERT_NE(d.MenuCommand(id), nullptr) << id;
    EXPECT_EQ(d.MenuCommand(id)->text(), text);
  }
  EXPECT_FALSE(d.OnCommand(9999)) << "an unknown command is not routed";

  // The local tree with its first level open; a link shows its name only.
  EXPECT_EQ(ViewText(d.m_treeLocal),
            "+Favorites[2]\n\tAlpha[2]\n\tNews[2]\n\t\tDaily[2]\n\t\tSport[2]\n\t\t\tScores[2]\n");
  EXPECT_EQ(ShownItems(d.m_treeServer), 0);
  EXPECT_EQ(d.StatusText(), "");
  EXPECT_FALSE(d.MenuCommand(ID_ACTION_RESTORE)->isEnabled()) << "no backup yet";
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(modals_.empty());
}

// Alt and a letter reach one item: no two items a menu shows (nor two menus of the bar) share an
// access key.
TEST_F(MainDialog, EveryMenuGivesEachItemAnAccessKeyOfItsOwn) {
  const auto keyOf = [](const QString& text) {
    for (qsizetype at = text.indexOf('&'); at >= 0 && at + 1 < text.size();
         at = text.indexOf('&', at + 2)) {
      if (text[at + 1] != '&') return text[at + 1].toLower();
    }
    return QChar();
  };
  const auto clashes = [&](const QList<QAction*>& actions) {
    std::map<QChar, std::vector<std::string>> byKey;
    for (QAction* action : actions) {
      if (action->isSeparator() || !action->isVisible()) continue;
      byKey[keyOf(action->text())].push_back(action->text().toStdString());
    }
    std::vector<std::string> found;
    for (const auto& [key, texts] : byKey) {
      if (key.isNull() || texts.size() > 1) {
        std::string all;
        for (const std::string& text : texts) all += (all.empty() ? "" : " / ") + text;
        found.push_back(key.isNull() ? "no key: " + all : all);
      }
    }
    return found;
  };
  EXPECT_EQ(clashes(dialog_->MenuBar()->actions()), std::vector<std::string>{});
  for (QAction* popup : dialog_->MenuBar()->actions()) {
    EXPECT_EQ(clashes(popup->menu()->actions()), std::vector<std::string>{})
        << popup->text().toStdString();
  }
}

TEST_F(MainDialog, ExitAsksFirstByEveryRouteAndEnterDoesNothing) {
  CQuillmereDlg& d = *dialog_;
  d.show();
  const std::function<void()> routes[] = {
      [&] { d.MenuCommand(IDCANCEL)->trigger(); },
      [&] { QTest::keyClick(&d, Qt::Key_Escape); },
      [&] { d.close(); },
  };
  for (const auto& route : routes) {
    boxes_.clear();
    nextAnswer_ = IDNO;
    route();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Quillmere");
    EXPECT_EQ(boxes_[0].text, "Are you sure want to exit?");
    EXPECT_EQ(boxes_[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_TRUE(d.isVisible()) << "No keeps the window open";
  }
  boxes_.clear();
  QTest::keyClick(&d, Qt::Key_Return);
  QTest::keyClick(d.StatusEdit(), Qt::Key_Enter);
  d.OnCommand(IDOK);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(d.isVisible());

  nextAnswer_ = IDYES;
  d.MenuCommand(IDCANCEL)->trigger();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(MainDialog, StatusLogAppendsKeepsWhatTheUserTypedAndShowsTheLastLine) {
  CQuillmereDlg& d = *dialog_;
  d.show();
  d.LogStatus("first\r\n");
  QPlainTextEdit* edit = d.StatusEdit();
  edit->moveCursor(QTextCursor::End);
  QTest::keyClicks(edit, "typed");
  d.LogStatus(std::string_view("\r\nsecond\r\n"));
  EXPECT_EQ(d.StatusText(), "first\r\ntyped\r\nsecond\r\n");
  EXPECT_EQ(edit->toPlainText(), "first\ntyped\nsecond\n");
  for (int i = 0; i < 40; ++i) d.LogStatus("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(edit->verticalScrollBar()->value(), edit->verticalScrollBar()->maximum());
  EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
}

// A long line (an address) wraps at the log's edge instead of running past it, and stays whole
// in the log. A question that sums up a list hands the whole list to its box.
TEST_F(MainDialog, TheLogWrapsLongLinesAndAQuestionOffersItsWholeList) {
  CQuillmereDlg& d = *dialog_;
  d.show();
  const std::string line =
      "Address of News/Daily replaced: http://example.org/" + std::string(400, 'x') + "\r\n";
  d.LogStatus(line);
  QApplication::processEvents();
  QPlainTextEdit* edit = d.StatusEdit();
  EXPECT_EQ(d.StatusText(), line);
  EXPECT_EQ(edit->document()->blockCount(), 2);
  EXPECT_GT(edit->document()->firstBlock().lineCount(), 2) << "wrapped";
  EXPECT_EQ(edit->horizontalScrollBar()->maximum(), 0) << "nothing runs past the edge";

  // A question during a command comes with the lines that led up to it shown in the log.
  std::string shownWhenAsked;
  SetMessageBoxHandler([&](const MessageBoxContent& box) {
    boxes_.push_back(box);
    shownWhenAsked = edit->toPlainText().toStdString();
    return nextAnswer_;
  });
  nextAnswer_ = IDYES;
  const std::string list =
      "News/Daily: http://a/ -> http://b/\nTravel/Trains: http://c/ -> http://d/\n";
  QTimer::singleShot(0, &d, [&] {
    d.LogStatus("Synchronize: 2 addresses to replace\r\n");
    EXPECT_TRUE(d.Ask("Replace the addresses of 2 links?", false, list));
    d.OnStop();
  });
  // A download that waits on a server that greets and says no more.
  testsupport::ScriptedServer pop3(std::vector<testsupport::ScriptedServer::Step>{
      {"", "+OK ready\r\n"}, {"user user\r\n", "", testsupport::ScriptedServer::After::kHang}});
  MailSettingsFor(pop3);
  d.m_session.Network().replyLimit = std::chrono::seconds(2);
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  EXPECT_NE(shownWhenAsked.find("Synchronize: 2 addresses to replace"), std::string::npos)
      << shownWhenAsked;
  nextAnswer_ = IDNO;
  EXPECT_FALSE(d.Ask("Remove them?", true));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "Replace the addresses of 2 links?");
  EXPECT_EQ(boxes_[0].details, list);
  EXPECT_EQ(boxes_[0].style, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_EQ(boxes_[1].details, "");
  EXPECT_EQ(boxes_[1].style, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(MainDialog, MissingSettingsOpenTheSheetUntilCompleteOrCancelled) {
  CQuillmereDlg& d = *dialog_;
  // First run, nothing stored: the sheet opens on its first page; Cancel drops the upload.
  d.m_sheet.SetActivePage(2);
  d.OnCommand(ID_ACTION_UPLOAD_LOCAL);
  EXPECT_EQ(modals_, std::vector<std::string>{"Setting"});
  EXPECT_FALSE(fs::exists(program_ / "favorites-local.txt"));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(d.StatusText(), "");

  // OK with the fields still empty opens the sheet again, on its first page each time.
  int openings = 0;
  onModal_ = [&](QDialog&) {
    EXPECT_EQ(d.m_sheet.GetActiveIndex(), 0);
    if (++openings < 3) d.m_sheet.OkButton()->click();
  };
  modals_.clear();
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  EXPECT_EQ(openings, 3);
  EXPECT_FALSE(fs::exists(program_ / "favorites-server.txt"));

  // Which settings each method needs.
  struct Case {
    int method;
    std::vector<const char*> keys;  // filled in, besides user and pass
    bool passes;
  };
  const Case cases[] = {
      {0, {"pop3", "smtp"}, true},  {0, {"pop3"}, false}, {0, {"smtp"}, false}, {1, {"ftp"}, true},
      {1, {"pop3", "smtp"}, false}, {2, {}, true},        {7, {}, false},
  };
  onModal_ = nullptr;
  for (const Case& c : cases) {
    testsupport::TempHome fresh;
    Settings(c.method);
    for (const char* key : c.keys) platform::WriteSettingString(key, "127.0.0.1");
    modals_.clear();
    EXPECT_EQ(commands::CheckTransferSettings(d.m_session), c.passes)
        << c.method << " " << c.keys.size();
    EXPECT_EQ(modals_.size(), c.passes ? 0u : 1u);
  }
  // User or password missing: the sheet, whatever the method.
  for (const char* missing : {"user", "pass"}) {
    testsupport::TempHome fresh;
    Settings(2);
    platform::WriteSettingString(missing, "");
    EXPECT_FALSE(commands::CheckTransferSettings(d.m_session)) << missing;
  }
}

TEST_F(MainDialog, SynchronizeBeforeAnyDownloadOnlyTellsTheUser) {
  Settings(2);
  const std::string before = ViewText(dialog_->m_treeLocal);
  dialog_->OnCommand(ID_ACTION_SYNCHRONIZE);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Please download favorites from server first.");
  EXPECT_EQ(boxes_[0].style, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(boxes_[0].caption, "Quillmere");
  EXPECT_TRUE(modals_.empty()) << "no settings check either";
  EXPECT_EQ(ViewText(dialog_->m_treeLocal), before);
}

// The user's FTP server, one that keeps its files in memory: the sequences run as they run
// against any server.
TEST_F(MainDialog, UploadDownloadAndSynchronizeThroughTheMenu) {
  CQuillmereDlg& d = *dialog_;
  testsupport::MemoryFtpServer ftp;
  FtpSettingsFor(ftp);

  // Upload: what the user unchecked stays out of the list.
  PressSpaceOn(d.m_treeLocal, "Sport");
  d.OnCommand(ID_ACTION_UPLOAD_LOCAL);
  EXPECT_EQ(ReadFile(program_ / "favorites-local.txt"),
            "Favorites\r\n\tAlpha\x01http://alpha.example/\r\n\tNews\r\n"
            "\t\tDaily\x01http://daily.example/\r\n");
  EXPECT_EQ(ViewText(d.m_treeLocal).find("Sport[1]") != std::string::npos, true)
      << "an upload leaves the views as they are";

  EXPECT_EQ(ftp.Get("favorites.txt"), ReadFile(program_ / "favorites-local.txt"));

  // Download of another machine's copy: shown with its first level open, and a second download
  // replaces it.
  ftp.Put("favorites.txt",
          "Favorites\r\n\tAlpha\x01http://alpha.example/\r\n\tNews\r\n"
          "\t\tWeekly\x01http://weekly.example/\r\n\t\tMonthly\x01http://monthly.example/\r\n"
          "\tMusic\r\n\t\tRadio\x01http://radio.example/\r\n");
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  const std::string server =
      "+Favorites[2]\n\tAlpha[2]\n\tNews[2]\n\t\tWeekly[2]\n\t\tMonthly[2]\n\tMusic[2]\n"
      "\t\tRadio[2]\n";
  EXPECT_EQ(ViewText(d.m_treeServer), server);
  EXPECT_EQ(ShownItems(d.m_treeServer), 7);

  // Synchronize takes the checked server nodes the local folder lacks.
  PressSpaceOn(d.m_treeServer, "Monthly");
  d.OnCommand(ID_ACTION_SYNCHRONIZE);
  const std::string favorites = home_.favorites();
  EXPECT_NE(ReadFile(favorites + "/News/Weekly.url").find("URL=http://weekly.example/\r\n"),
            std::string::npos);
  EXPECT_NE(ReadFile(favorites + "/Music/Radio.url").find("URL=http://radio.example/\r\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(favorites + "/News/Monthly.url"));
  EXPECT_TRUE(fs::exists(favorites + "/News/Sport/Scores.url")) << "nothing is removed";
  // The local view is the folder read again: in the folder's order.
  EXPECT_EQ(ViewText(d.m_treeLocal),
            "+Favorites[2]\n\tAlpha[2]\n\tMusic[2]\n\t\tRadio[2]\n\tNews[2]\n\t\tDaily[2]\n"
            "\t\tSport[2]\n\t\t\tScores[2]\n\t\tWeekly[2]\n");
  EXPECT_NE(ViewText(d.m_treeServer).find("Monthly[1]"), std::string::npos)
      << "the server view is left as it was";
  EXPECT_TRUE(boxes_.empty());

  // A download that finds no file ends the command and keeps what the view showed.
  ftp.Remove("favorites.txt");
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  EXPECT_EQ(ShownItems(d.m_treeServer), 7);
}

// The same menu with "Encrypt the server copy" on: the server holds no name or address, the
// views show the favorites as ever, and a passphrase that does not open the copy leaves the
// server view as it was, saying why in the status log.
TEST_F(MainDialog, AnEncryptedServerCopyThroughTheMenu) {
  CQuillmereDlg& d = *dialog_;
  testsupport::MemoryFtpServer ftp;
  FtpSettingsFor(ftp);
  platform::WriteSettingInt("encrypt", 1);
  platform::WriteSettingString("passphrase", "tulip walnut");
  d.OnCommand(ID_ACTION_UPLOAD_LOCAL);
  const std::string sealed = ftp.Get("favorites.txt");
  EXPECT_EQ(sealed.substr(0, 7), "\x89QMSEAL");
  for (const char* text : {"Alpha", "alpha.example", "Daily", "daily.example", "Sport"}) {
    EXPECT_EQ(sealed.find(text), std::string::npos) << text;
  }
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  const std::string shown = ViewText(d.m_treeServer);
  EXPECT_NE(shown.find("\t\tDaily[2]"), std::string::npos) << shown;

  platform::WriteSettingString("passphrase", "tulip walnut 2");
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  EXPECT_NE(d.StatusText().find("the passphrase does not open the server copy"), std::string::npos)
      << d.StatusText();
  EXPECT_EQ(ViewText(d.m_treeServer), shown);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainDialog, AnFtpErrorEndsTheCommandWithAStopBox) {
  CQuillmereDlg& d = *dialog_;
  Settings(1);
  platform::WriteSettingString("ftp", "127.0.0.1");
  d.m_session.Network().ftpPort = testsupport::UnusedLoopbackPort();
  d.OnCommand(ID_ACTION_UPLOAD_LOCAL);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(boxes_[0].text.empty());
  EXPECT_EQ(boxes_[0].style, MB_OK | MB_ICONSTOP);
  EXPECT_EQ(d.StatusText(), "");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MainDialog, ExpandTreeOpensEveryLevelOfBothViews) {
  CQuillmereDlg& d = *dialog_;
  d.OnCommand(ID_ACTION_EXPAND_TREE);
  EXPECT_EQ(
      ViewText(d.m_treeLocal),
      "+Favorites[2]\n\tAlpha[2]\n\t+News[2]\n\t\tDaily[2]\n\t\t+Sport[2]\n\t\t\tScores[2]\n");
  EXPECT_EQ(ShownItems(d.m_treeServer), 0);
}

TEST_F(MainDialog, SpaceTogglesChecksAndOtherKeysOnlyMove) {
  CQuillmereDlg& d = *dialog_;
  PressSpaceOn(d.m_treeLocal, "Scores");
  EXPECT_EQ(ViewText(d.m_treeLocal),
            "+Favorites[3]\n\tAlpha[2]\n\tNews[3]\n\t\tDaily[2]\n\t\tSport[1]\n\t\t\tScores[1]\n");
  PressSpaceOn(d.m_treeLocal, "Favorites");
  EXPECT_EQ(ViewText(d.m_treeLocal),
            "+Favorites[2]\n\tAlpha[2]\n\tNews[2]\n\t\tDaily[2]\n\t\tSport[2]\n\t\t\tScores[2]\n");
  // Down moves the selection as ever and changes no box.
  d.m_treeLocal.setCurrentIndex(Find(d.m_treeLocal, "Favorites"));
  QTest::keyClick(&d.m_treeLocal, Qt::Key_Down);
  EXPECT_EQ(d.m_treeLocal.currentIndex(), Find(d.m_treeLocal, "Alpha"));
  EXPECT_EQ(ViewText(d.m_treeLocal).find("[1]"), std::string::npos);
  EXPECT_EQ(ViewText(d.m_treeLocal).find("[3]"), std::string::npos);
}

TEST_F(MainDialog, AboutAndHelp) {
  CQuillmereDlg& d = *dialog_;
  d.OnCommand(ID_HELP_ABOUT);
  d.OnSysCommand(IDM_ABOUTBOX | 0x3);
  d.OnSysCommand(0xF060);  // another system command opens nothing
  EXPECT_EQ(modals_, (std::vector<std::string>{"About Quillmere", "About Quillmere"}));
  d.OnCommand(ID_HELP_CONTENTS);
  ASSERT_NE(d.HelpWindow(), nullptr);
  EXPECT_TRUE(d.HelpWindow()->isVisible());
  d.OnCommand(ID_HELP_CONTENTS);
  EXPECT_EQ(d.findChildren<CHelpWindow*>().size(), 1) << "one help window, shown again";
}

TEST_F(MainDialog, BackupEnablesRestoreAndRestoreShowsTheTreeOnce) {
  CQuillmereDlg& d = *dialog_;
  d.OnCommand(ID_ACTION_BACKUP);
  EXPECT_TRUE(d.MenuCommand(ID_ACTION_RESTORE)->isEnabled());
  fs::remove_all(home_.favorites() + "/News");
  WriteShortcut(home_.favorites() + "/Later.url", "http://later.example/");
  nextAnswer_ = IDYES;  // Restore asks first
  d.OnCommand(ID_ACTION_RESTORE);
  EXPECT_EQ(ViewText(d.m_treeLocal),
            "+Favorites[2]\n\tAlpha[2]\n\tNews[2]\n\t\tDaily[2]\n\t\tSport[2]\n\t\t\tScores[2]\n");
  EXPECT_FALSE(fs::exists(home_.favorites() + "/Later.url"));
  EXPECT_TRUE(fs::exists(home_.favorites() + "2/News/Daily.url")) << "the backup stays";
}

TEST_F(MainDialog, ExportWritesTheChosenFileOnlyWhenConfirmed) {
  testsupport::TempDir elsewhere;
  for (const bool confirm : {false, true}) {
    SetFileChooser([&](QFileDialog&) -> std::optional<std::string> {
      if (!confirm) return std::nullopt;
      return elsewhere / "export.txt";
    });
    dialog_->OnCommand(ID_FILE_EXPORT_TEXT);
    EXPECT_EQ(fs::exists(elsewhere / "export.txt"), confirm);
  }
  SetFileChooser({});
  EXPECT_NE(ReadFile(elsewhere / "export.txt").find("\tAlpha\x01http://alpha.example/\r\n"),
            std::string::npos);
  EXPECT_TRUE(testsupport::Names(program_.path()).empty());
}

TEST_F(MainDialog, AHostileServerCopyNestedDeepIsShownAndExpandedSafely) {
  testsupport::MemoryFtpServer ftp;
  FtpSettingsFor(ftp);
  // Each line one TAB deeper than the last: the file grows with the square of the depth, so the
  // depth stays modest here; the view's own test goes 100,000 levels deep.
  std::string list = "Favorites\r\n";
  for (int depth = 1; depth <= 3000; ++depth) {
    list += std::string(static_cast<size_t>(depth), '\t') + "d\r\n";
  }
  ftp.Put("favorites.txt", list);
  dialog_->OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  EXPECT_EQ(ShownItems(dialog_->m_treeServer), 3001);
  dialog_->show();
  dialog_->OnCommand(ID_ACTION_EXPAND_TREE);
  EXPECT_FALSE(dialog_->grab().isNull());
  dialog_->OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  EXPECT_EQ(ShownItems(dialog_->m_treeServer), 3001);
}

TEST_F(MainDialog, AListThatCantBeWrittenIsNotUploaded) {
  CQuillmereDlg& d = *dialog_;
  testsupport::ScriptedServer server(
      std::vector<testsupport::ScriptedServer::Step>{{"", "+OK ready\r\n"}});
  MailSettingsFor(server);
  // A folder of the list's name: the list can't be stored.
  WriteFile(program_ / "favorites-local.txt/kept", "mine\r\n");
  d.OnCommand(ID_ACTION_UPLOAD_LOCAL);
  EXPECT_EQ(d.StatusText(), "favorites-local.txt can't be written\r\n");
  EXPECT_EQ(server.Connections(), 0) << "neither deleted nor sent";
  EXPECT_EQ(ReadFile(program_ / "favorites-local.txt/kept"), "mine\r\n");
  EXPECT_EQ(testsupport::Names(program_.path()),
            (std::set<std::string>{".lock", "favorites-local.txt"}));
}

// A POP3 server that greets, reads the user name and then says nothing more: the command waits,
// and the window answers while it does.
TEST_F(MainDialog, CancelAndTheCloseBoxAnswerDuringASlowTransfer) {
  CQuillmereDlg& d = *dialog_;
  using Step = testsupport::ScriptedServer::Step;
  testsupport::ScriptedServer server(std::vector<Step>{
      {"", "+OK ready\r\n"}, {"user x\r\n", "", testsupport::ScriptedServer::After::kHang}});
  MailSettingsFor(server);
  d.m_session.Network().replyLimit = std::chrono::seconds(2);
  d.show();

  struct Seen {
    bool busy = false, menusGrey = false, stopEnabled = false, interrupted = false;
    std::string progress;
  } seen;
  // Runs at the command's first look at the window's events.
  QTimer::singleShot(0, &d, [&] {
    seen.busy = d.Busy();
    seen.menusGrey = !d.MenuBar()->actions().at(1)->isEnabled();
    seen.stopEnabled = d.StopButton()->isEnabled();
    d.Progress("bytes", 512, 2048);
    seen.progress = d.ProgressLabel()->text().toStdString();
    // No other command starts meanwhile, by the menu or by its key.
    d.MenuCommand(ID_ACTION_SYNCHRONIZE)->trigger();
    d.MenuCommand(ID_ACTION_REFRESH_LOCAL)->trigger();
    QTest::mouseClick(d.StopButton(), Qt::LeftButton);
    seen.interrupted = d.Interrupted();
  });
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  EXPECT_TRUE(seen.busy);
  EXPECT_TRUE(seen.menusGrey);
  EXPECT_TRUE(seen.stopEnabled);
  EXPECT_EQ(seen.progress, "512 of 2,048 bytes");
  EXPECT_TRUE(seen.interrupted) << "Cancel stops the command";
  EXPECT_TRUE(boxes_.empty()) << "Synchronize did not run";
  EXPECT_EQ(server.Connections(), 1);
  // Afterwards the window takes commands again.
  EXPECT_FALSE(d.Busy());
  EXPECT_TRUE(d.MenuBar()->actions().at(1)->isEnabled());
  EXPECT_FALSE(d.StopButton()->isEnabled());
  EXPECT_EQ(d.ProgressLabel()->text(), "");
  EXPECT_TRUE(d.m_treeLocal.isEnabled());
  EXPECT_EQ(ShownItems(d.m_treeServer), 0);
  EXPECT_FALSE(d.Interrupted());

  // The close box during a command asks; Yes ends the command, then the window.
  testsupport::ScriptedServer slow(std::vector<Step>{
      {"", "+OK ready\r\n"}, {"user x\r\n", "", testsupport::ScriptedServer::After::kHang}});
  MailSettingsFor(slow);
  d.m_session.Network().replyLimit = std::chrono::seconds(2);
  bool askedWhileBusy = false;
  SetMessageBoxHandler([&](const MessageBoxContent& box) {
    askedWhileBusy = d.Busy() && box.text == "Are you sure want to exit?";
    return IDYES;
  });
  QTimer::singleShot(0, &d, [&] {
    d.close();
    seen.interrupted = d.Interrupted();
    seen.busy = d.isVisible();
  });
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  EXPECT_TRUE(askedWhileBusy);
  EXPECT_TRUE(seen.interrupted);
  EXPECT_TRUE(seen.busy) << "the window stays until the command ended";
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

// Both trees stay shown while a command runs, greyed (a view gone blank looks as if the favorites
// were lost), and are shown as before once it ends.
TEST_F(MainDialog, BothTreesStayShownGreyedWhileACommandRuns) {
  CQuillmereDlg& d = *dialog_;
  testsupport::MemoryFtpServer ftp;
  FtpSettingsFor(ftp);
  ftp.Put("favorites.txt",
          "Favorites\r\n\tCalendar\x01http://c/\r\n\tMusic\r\n\t\tRadio\x01http://r/\r\n");
  d.show();
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  PressSpaceOn(d.m_treeServer, "Music");
  const Picture local = Picture::Of(d.m_treeLocal);
  const Picture server = Picture::Of(d.m_treeServer);
  ASSERT_GT(local.ink, 0);
  ASSERT_GT(server.ink, 0);

  // A download from a mail server that greets and then says nothing more.
  testsupport::ScriptedServer pop3(std::vector<testsupport::ScriptedServer::Step>{
      {"", "+OK ready\r\n"}, {"user user\r\n", "", testsupport::ScriptedServer::After::kHang}});
  MailSettingsFor(pop3);
  d.m_session.Network().replyLimit = std::chrono::seconds(2);
  std::optional<Picture> localDuring, serverDuring;
  QTimer::singleShot(0, &d, [&] {
    localDuring = Picture::Of(d.m_treeLocal);
    serverDuring = Picture::Of(d.m_treeServer);
    QTest::mouseClick(d.StopButton(), Qt::LeftButton);
  });
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  ASSERT_TRUE(localDuring && serverDuring);
  for (const auto& [before, during] : {std::pair{local, *localDuring}, {server, *serverDuring}}) {
    EXPECT_GT(during.ink, before.ink / 2) << "still shown";
    EXPECT_GT(during.darkest, before.darkest) << "greyed";
  }
  EXPECT_EQ(Picture::Of(d.m_treeLocal).image, local.image) << "shown as before";
  EXPECT_EQ(Picture::Of(d.m_treeServer).image, server.image);
  EXPECT_NE(ViewText(d.m_treeServer).find("Music[1]"), std::string::npos);
}

TEST_F(MainDialog, RefreshLocalAndAMovedFavoritesFolderAreReadAtOnce) {
  CQuillmereDlg& d = *dialog_;
  PressSpaceOn(d.m_treeLocal, "Alpha");
  WriteShortcut(home_.favorites() + "/Added.url", "http://added.example/");
  d.MenuCommand(ID_ACTION_REFRESH_LOCAL)->trigger();
  EXPECT_EQ(ViewText(d.m_treeLocal),
            "+Favorites[2]\n\tAdded[2]\n\tAlpha[2]\n\tNews[2]\n\t\tDaily[2]\n\t\tSport[2]\n"
            "\t\t\tScores[2]\n");

  // The folder moves on the settings sheet: the local view shows the new one when it closes.
  const std::string other = home_ / "Elsewhere";
  WriteShortcut(other + "/There.url", "http://there.example/");
  onModal_ = [&](QDialog&) {
    auto* edit = d.m_pageMoveFolder.findChild<QLineEdit*>("1005");
    edit->setText(QString::fromStdString(other));
    d.m_sheet.OkButton()->click();
  };
  d.OnCommand(ID_SETTING_MOVE_FAVORITES_FOLDER);
  EXPECT_EQ(ViewText(d.m_treeLocal), "+Favorites[2]\n\tThere[2]\n");
  // Opening the sheet without a change keeps the view as the user left it.
  PressSpaceOn(d.m_treeLocal, "There");
  onModal_ = [&](QDialog&) { d.m_sheet.CancelButton()->click(); };
  d.OnCommand(ID_SETTING_SAVE_METHOD);
  EXPECT_EQ(ViewText(d.m_treeLocal), "+Favorites[1]\n\tThere[1]\n");
}

TEST_F(MainDialog, ServerHistoryListsTheKeptCopies) {
  CQuillmereDlg& d = *dialog_;
  std::vector<std::string> shown;
  onModal_ = [&](QDialog& dialog) {
    auto* history = qobject_cast<CHistoryDlg*>(&dialog);
    ASSERT_NE(history, nullptr);
    shown.push_back(std::to_string(history->List()->topLevelItemCount()) +
                    (history->ShowButton()->isEnabled() ? " show" : " none"));
  };
  d.OnCommand(ID_ACTION_SERVER_HISTORY);
  EXPECT_EQ(modals_, std::vector<std::string>{"Server history"});

  // The dialog itself: the copies newest first; Show names the chosen one.
  CHistoryDlg history({{"/s/2", "2026-12-11 14:05:09", "downloaded"},
                       {"/s/1", "2026-12-10 09:00:00", "replaced by an upload"}},
                      nullptr);
  ASSERT_EQ(history.List()->topLevelItemCount(), 2);
  EXPECT_EQ(history.List()->topLevelItem(0)->text(0), "2026-12-11 14:05:09");
  EXPECT_EQ(history.List()->topLevelItem(1)->text(1), "replaced by an upload");
  history.List()->setCurrentItem(history.List()->topLevelItem(1));
  history.ShowButton()->click();
  EXPECT_EQ(history.result(), QDialog::Accepted);
  EXPECT_EQ(history.Chosen(), 1);
}

TEST_F(MainDialog, BookmarksFilesGoThroughTheirFileDialogs) {
  CQuillmereDlg& d = *dialog_;
  std::vector<std::string> asked;
  std::optional<std::string> answer;
  SetFileChooser([&](QFileDialog& dialog) {
    asked.push_back(dialog.windowTitle().toStdString() + " " +
                    (dialog.acceptMode() == QFileDialog::AcceptSave ? "save" : "open") + " " +
                    dialog.nameFilters().join(";").toStdString());
    return answer;
  });
  d.OnCommand(ID_FILE_IMPORT_BOOKMARKS);
  d.OnCommand(ID_FILE_EXPORT_BOOKMARKS);
  EXPECT_TRUE(boxes_.empty()) << "cancelled: nothing done";
  answer = home_ / "bookmarks.html";
  WriteFile(*answer, "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n");
  d.OnCommand(ID_FILE_IMPORT_BOOKMARKS);
  d.OnCommand(ID_FILE_EXPORT_BOOKMARKS);
  SetFileChooser({});
  const std::string filters = "bookmarks file(*.html *.htm);all files(*)";
  EXPECT_EQ(asked, (std::vector<std::string>{"Import bookmarks file open " + filters,
                                             "Export as bookmarks file save " + filters,
                                             "Import bookmarks file open " + filters,
                                             "Export as bookmarks file save " + filters}));
  EXPECT_FALSE(d.Busy());
}

// The window paints before the Favorites folder is read: OnInitDialog reads nothing, the reading
// runs as a command once the window answers, and the local view is filled when it ends. Cancel
// leaves the view empty, nothing read, and "Refresh local" reads the folder.
TEST_F(MainDialog, TheWindowPaintsBeforeTheFavoritesFolderIsRead) {
  for (int i = 0; i < 300; ++i) {
    WriteShortcut(home_.favorites() + "/Many/L" + std::to_string(i) + ".url", "http://l/");
  }
  for (const bool cancel : {false, true}) {
    CQuillmereDlg window(Places(program_.path()));
    std::vector<bool> readWhenPainted;
    struct Watch : QObject {
      std::function<void()> painted;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted();
        return false;
      }
    } watch;
    watch.painted = [&] {
      readWhenPainted.push_back(!window.m_session.Manager().LocalTree().Empty());
    };
    window.installEventFilter(&watch);
    window.OnInitDialog();
    window.show();
    EXPECT_TRUE(window.m_session.Manager().LocalTree().Empty());
    // Due right after the reading: it comes while the reading answers the window.
    if (cancel) QTimer::singleShot(0, &window, [&] { window.OnStop(); });
    QElapsedTimer waited;
    waited.start();
    while ((readWhenPainted.empty() || window.Busy() ||
            (!cancel && ShownItems(window.m_treeLocal) == 0)) &&
           waited.elapsed() < 5000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    window.removeEventFilter(&watch);
    ASSERT_FALSE(readWhenPainted.empty());
    EXPECT_FALSE(readWhenPainted.front()) << "painted before the folder was read";
    if (!cancel) {
      EXPECT_EQ(ShownItems(window.m_treeLocal), 307) << "the fixture's 6, Many and its links";
      continue;
    }
    EXPECT_EQ(ShownItems(window.m_treeLocal), 0);
    EXPECT_NE(window.StatusText().find("Reading the Favorites folder was stopped"),
              std::string::npos)
        << window.StatusText();
    window.OnCommand(ID_ACTION_REFRESH_LOCAL);
    EXPECT_EQ(ShownItems(window.m_treeLocal), 307);
  }
}

// A million server links that the Favorites folder can't take (it is read-only): the merge says
// "Not written" for every one of them, and the window keeps answering all along. It paints the
// log a few times a second, not once a line, never leaves the user waiting longer than any command
// does with a million rows shown, and Cancel stops the command at once.
TEST_F(MainDialog, AMillionLinksThatCantBeWrittenKeepTheWindowAnswering) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  CQuillmereDlg& d = *dialog_;
  testsupport::MemoryFtpServer ftp;
  FtpSettingsFor(ftp);
  constexpr int kLinks = 1'000'000;
  std::string list = "Favorites\r\n";
  list.reserve(std::size_t{kLinks} * 24);
  for (int i = 0; i < kLinks; ++i) list += "\tl" + std::to_string(i) + "\x01http://x/\r\n";
  ftp.Put("favorites.txt", list);
  d.show();
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  ASSERT_EQ(d.m_treeServer.ChildCount(d.m_treeServer.FirstRoot()), kLinks);

  const std::string favorites = home_.favorites();
  ASSERT_EQ(::chmod(favorites.c_str(), 0555), 0);
  const ObeyPermissions asAnyUser;
  ASSERT_TRUE(asAnyUser.Dropped());
  ASSERT_NE(::mkdir((favorites + "/probe").c_str(), 0755), 0) << "the folder is read-only";

  // The longest the window went without answering: a timer due every 10 ms fires whenever the
  // window processes its events.
  milliseconds longestWait{0};
  steady_clock::time_point lastAnswer = steady_clock::now();
  QTimer answers;
  QObject::connect(&answers, &QTimer::timeout, [&] {
    const steady_clock::time_point now = steady_clock::now();
    longestWait = std::max(longestWait, std::chrono::duration_cast<milliseconds>(now - lastAnswer));
    lastAnswer = now;
  });
  // What any command costs the window with a million rows shown: it saves and restores their
  // state around the command. The command here may add no longer wait to that.
  const steady_clock::time_point refreshing = steady_clock::now();
  d.OnCommand(ID_ACTION_REFRESH_LOCAL);
  const milliseconds anyCommand =
      std::chrono::duration_cast<milliseconds>(steady_clock::now() - refreshing);

  const PaintCounter paints(d.StatusEdit()->viewport());
  d.ClearStatus();
  const steady_clock::time_point start = steady_clock::now();
  answers.start(10);
  d.OnCommand(ID_ACTION_SYNCHRONIZE);
  answers.stop();
  const milliseconds took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  std::cout << "a million links not written: " << took.count() << " ms, the longest wait "
            << longestWait.count() << " ms (any command: " << anyCommand.count() << " ms), "
            << paints.count << " paints of the log\n";
  EXPECT_LT(took, std::chrono::seconds(90 * kSlower));
  EXPECT_LT(longestWait, 2 * anyCommand + milliseconds(500 * kSlower));
  EXPECT_LE(paints.count, took / milliseconds(50) + 10) << "painted at most every 50 ms";
  EXPECT_GT(paints.count, 0) << "and painted while it ran";
  const std::string& status = d.StatusText();
  EXPECT_EQ(status.rfind("Not written: l0: ", 0), 0u);
  EXPECT_NE(status.find("not written."), std::string::npos);
  EXPECT_FALSE(fs::exists(favorites + "/l0.url"));

  // Again, and Cancel a moment after it started: the command ends at once and says so.
  d.ClearStatus();
  steady_clock::time_point clicked;
  QTimer::singleShot(200, &d, [&] {
    clicked = steady_clock::now();
    QTest::mouseClick(d.StopButton(), Qt::LeftButton);
  });
  d.OnCommand(ID_ACTION_SYNCHRONIZE);
  ASSERT_NE(clicked, steady_clock::time_point()) << "the window answered during the command";
  const milliseconds stopping =
      std::chrono::duration_cast<milliseconds>(steady_clock::now() - clicked);
  std::cout << "stopped " << stopping.count() << " ms after Cancel\n";
  EXPECT_LT(stopping, milliseconds(2000 * kSlower));
  // Stopped in the look-ahead for replaced addresses, or in the writing itself.
  const std::string& stopped = d.StatusText();
  EXPECT_TRUE(stopped.find("stopped before the end.") != std::string::npos ||
              stopped.find("Stopped before anything was written.") != std::string::npos)
      << stopped.substr(stopped.size() > 300 ? stopped.size() - 300 : 0);
  EXPECT_FALSE(d.Busy());
  ::chmod(favorites.c_str(), 0755);
}
