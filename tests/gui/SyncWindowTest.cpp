// The window's side of Sync both ways, driven as a user drives it on the offscreen platform: the
// conflict question, "Never sync this" on either tree, the "Automatic sync" page, the automatic
// sync on a short interval through a test clock, and the views after another run synced.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/CConflictDlg.h"
#include "app/CQuillmereDlg.h"
#include "app/CommandIds.h"
#include "app/SyncNotice.h"
#include "commands/Commands.h"
#include "commands/Settings.h"
#include "gui/DetailsBox.h"
#include "gui/MessageBox.h"
#include "gui/ModalDialog.h"
#include "platform/SettingsStore.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/MemoryFtpServer.h"
#include "tests/support/TempDir.h"

namespace {

using commands::Outcome;
using commands::SyncSummary;
using testsupport::WriteShortcut;

QModelIndex Find(CTreeCtrl& view, const char* text) {
  const QModelIndexList found =
      view.model()->match(view.model()->index(0, 0), Qt::DisplayRole, QString(text), 1,
                          Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? QModelIndex() : found.front();
}

// An item as the user sees it: its check state, and "grey" when it is shown greyed.
std::string Look(CTreeCtrl& view, const char* text) {
  const QModelIndex item = Find(view, text);
  if (!item.isValid()) return "missing";
  std::string look = std::to_string(item.data(CTreeCtrl::kCheckRole).toInt());
  if (item.data(Qt::ForegroundRole).isValid()) look += " grey";
  return look;
}

// Processes events until done() or the time is up; whether done() came true.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < milliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

void Idle(int milliseconds) {
  WaitUntil([] { return false; }, milliseconds);
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

const SyncConflict kConflicts[] = {
    {"News/Daily", "a new address here and another on the server", "http://daily.example/new",
     "http://daily.example/other"},
    {"Travel/Trains", "deleted here, a new address on the server", "(deleted)",
     "http://trains.example/timetable"},
    {"Music", "deleted on the server, gained links here", "3 new links", "(deleted)"},
};

}  // namespace

class SyncWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteShortcut(home_.favorites() + "/Alpha.url", "http://alpha.example/");
    WriteShortcut(home_.favorites() + "/News/Daily.url", "http://daily.example/");
    WriteShortcut(home_.favorites() + "/News/Sport/Scores.url", "http://scores.example/");
    SetMessageBoxHandler([this](const MessageBoxContent& box) {
      boxes_.push_back(box);
      if (onBox_) onBox_(box);
      return nextAnswer_;
    });
    SetModalHandler([this](QDialog& dialog) {
      modals_.push_back(dialog.windowTitle().toStdString());
      if (onModal_) onModal_(dialog);
    });
    Open();
  }
  void TearDown() override {
    dialog_.reset();
    SetMessageBoxHandler({});
    SetModalHandler({});
  }

  // The window as it opens, on the test's clock, looking for a due sync every 10 ms.
  void Open() {
    dialog_.reset();
    dialog_ = std::make_unique<CQuillmereDlg>(Places(program_.path(), home_.favorites()));
    dialog_->SetClock([this] { return now_; });
    dialog_->SetPollEvery(std::chrono::milliseconds(10));
    dialog_->OnInitDialog();
    dialog_->ReadFavoritesFolder();
  }
  void FtpSettings() {
    platform::WriteSettingInt("Save method", 1);
    platform::WriteSettingString("user", "user");
    platform::WriteSettingString("pass", "pass");
    platform::WriteSettingString("ftp", "127.0.0.1:" + std::to_string(ftp_.port()));
    ftp_.Put("favorites.txt", "Favorites\r\n\tAlpha\x01http://alpha.example/\r\n");
  }
  int AutomaticSyncs() const { return Count(dialog_->StatusText(), "Automatic sync\r\n"); }

  // Right-clicks the item and, in the menu that opens, acts as `pick` says: the text of the one
  // item it shows and whether it is enabled go into seen_; pick returns whether to choose it.
  void RightClick(CTreeCtrl& view, const char* text, bool choose) {
    const QModelIndex item = Find(view, text);
    ASSERT_TRUE(item.isValid()) << text;
    view.scrollTo(item);
    menuSeen_.clear();
    QTimer::singleShot(0, &view, [this, choose] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      QAction* action = menu->actions().value(0);
      menuSeen_ = action->text().toStdString() + (action->isEnabled() ? "" : " (grey)");
      if (choose && action->isEnabled()) {
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
      } else {
        menu->close();
      }
    });
    emit view.customContextMenuRequested(view.visualRect(item).center());
  }

  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::MemoryFtpServer ftp_;
  QDateTime now_ = QDateTime::currentDateTime();
  std::vector<MessageBoxContent> boxes_;
  std::function<void(const MessageBoxContent&)> onBox_;
  int nextAnswer_ = IDNO;
  std::vector<std::string> modals_;
  std::function<void(QDialog&)> onModal_;
  std::string menuSeen_;
  std::unique_ptr<CQuillmereDlg> dialog_;
};

TEST_F(SyncWindow, TheConflictQuestionShowsEachConflictAndTakesAChoicePerRow) {
  CQuillmereDlg& d = *dialog_;
  const std::vector<ConflictChoice> defaults(3, ConflictChoice::kKeepBoth);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> shownChoices;
  onModal_ = [&](QDialog& dialog) {
    auto* question = dynamic_cast<CConflictDlg*>(&dialog);
    ASSERT_NE(question, nullptr);
    rows.clear();
    shownChoices.clear();
    for (int row = 0; row < question->List()->topLevelItemCount(); ++row) {
      std::vector<std::string> texts;
      for (int column = 0; column < 4; ++column) {
        texts.push_back(question->List()->topLevelItem(row)->text(column).toStdString());
      }
      rows.push_back(texts);
      shownChoices.push_back(question->ChoiceBox(row)->currentText().toStdString());
    }
    EXPECT_TRUE(question->SyncButton()->isDefault());
    question->ChoiceBox(0)->setCurrentIndex(0);
    question->ChoiceBox(1)->setCurrentIndex(1);
    QTest::mouseClick(question->SyncButton(), Qt::LeftButton);
  };
  std::vector<ConflictChoice> choices = defaults;
  EXPECT_TRUE(d.ChooseConflicts(kConflicts, choices));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"Travel/Trains", "deleted here, a new address on the server",
                                      "(deleted)", "http://trains.example/timetable"}));
  EXPECT_EQ(shownChoices, std::vector<std::string>(3, "Keep both")) << "nothing lost by default";
  EXPECT_EQ(choices,
            (std::vector<ConflictChoice>{ConflictChoice::kKeepMine, ConflictChoice::kTakeServer,
                                         ConflictChoice::kKeepBoth}));

  // One choice for all; then "Not now" leaves the choices as they came and says no.
  onModal_ = [&](QDialog& dialog) {
    auto& question = dynamic_cast<CConflictDlg&>(dialog);
    QTest::mouseClick(question.AllButton(ConflictChoice::kTakeServer), Qt::LeftButton);
    EXPECT_EQ(question.Choices(), std::vector<ConflictChoice>(3, ConflictChoice::kTakeServer));
    QTest::mouseClick(question.LaterButton(), Qt::LeftButton);
  };
  choices = defaults;
  EXPECT_FALSE(d.ChooseConflicts(kConflicts, choices));
  EXPECT_EQ(choices, defaults);
  EXPECT_EQ(modals_, (std::vector<std::string>{"Quillmere", "Quillmere"}));
}

// What the user is told of a sync that ran by itself: only what there is to see or do.
TEST(SyncNotice, TellsOfChangesFailuresAndWaitsAndOfNothingElse) {
  SyncSummary changed{};
  changed.localAdded = 2;
  changed.localDeleted = 1;
  changed.serverMoved = 1;
  changed.changedSomething = true;
  SyncSummary nothing{};
  SyncSummary conflicts{};
  conflicts.conflicts = 2;
  SyncSummary oneConflict{};
  oneConflict.conflicts = 1;
  const struct {
    Outcome outcome;
    SyncSummary sync;
    const char* summary;  // null: no notification
    const char* body;
  } cases[] = {
      {Outcome::kDone, changed, "Favorites synced",
       "here 2 added, 1 deleted; on the server 1 moved"},
      {Outcome::kDone, nothing, nullptr, ""},
      {Outcome::kFailed, nothing, "Favorites could not be synced", "server did not answer in time"},
      {Outcome::kDeclined, conflicts, "Favorites sync waits for you",
       "2 favorites were changed here and on the server. Choose which version stays: Action, "
       "Sync both ways."},
      {Outcome::kDeclined, oneConflict, "Favorites sync waits for you",
       "1 favorite was changed here and on the server. Choose which version stays: Action, Sync "
       "both ways."},
      {Outcome::kDeclined, nothing, "Favorites sync waits for you",
       "It stopped before changing anything. See what it would do: Action, Sync both ways."},
  };
  for (const auto& c : cases) {
    const auto notice = NoticeOfAutomaticSync(c.outcome, c.sync, "server did not answer in time");
    ASSERT_EQ(notice.has_value(), c.summary != nullptr) << static_cast<int>(c.outcome);
    if (!notice) continue;
    EXPECT_EQ(notice->summary, c.summary);
    EXPECT_EQ(notice->body, c.body);
  }
  EXPECT_EQ(ChangesText(nothing), "nothing changed");
  EXPECT_EQ(ChangesText(conflicts), "nothing changed; 2 conflicts");
  SyncSummary server{};
  server.serverAdded = 3;
  server.serverChanged = 1;
  EXPECT_EQ(ChangesText(server), "on the server 3 added, 1 changed");
}

// "Never sync this" on either tree keeps the node out of Sync for good: it shows unchecked and
// greyed with everything below it, in both trees, also after the trees are read again.
TEST_F(SyncWindow, NeverSyncThisGreysTheNodeInBothTreesUntilSyncedAgain) {
  CQuillmereDlg& d = *dialog_;
  d.show();
  FtpSettings();
  ftp_.Put("favorites.txt",
           "Favorites\r\n\tAlpha\x01http://alpha.example/\r\n\tNews\r\n"
           "\t\tDaily\x01http://daily.example/\r\n\t\tWeekly\x01http://weekly.example/\r\n");
  d.OnCommand(ID_ACTION_DOWNLOAD_SERVER);
  d.m_treeLocal.expandAll();
  d.m_treeServer.expandAll();

  RightClick(d.m_treeLocal, "News", true);
  EXPECT_EQ(menuSeen_, "&Never sync this");
  EXPECT_EQ(commands::SyncExclusions(d.m_session), std::vector<std::string>{"News"});
  for (CTreeCtrl* view : {&d.m_treeLocal, &d.m_treeServer}) {
    EXPECT_EQ(Look(*view, "News"), "1 grey");
    EXPECT_EQ(Look(*view, "Daily"), "1 grey") << "and everything below it";
    EXPECT_EQ(Look(*view, "Alpha"), "2");
    EXPECT_EQ(Look(*view, "Favorites"), "3") << "the root is partly checked";
  }
  EXPECT_EQ(Look(d.m_treeLocal, "Scores"), "1 grey");
  EXPECT_EQ(Look(d.m_treeServer, "Weekly"), "1 grey");

  // Below an excluded node there is nothing more to exclude; the root has no menu.
  RightClick(d.m_treeServer, "Weekly", true);
  EXPECT_EQ(menuSeen_, "&Never sync this (grey)");
  RightClick(d.m_treeLocal, "Favorites", true);
  EXPECT_EQ(menuSeen_, "");
  EXPECT_EQ(commands::SyncExclusions(d.m_session), std::vector<std::string>{"News"});

  // Read again (a command that refills the view): still greyed.
  d.OnCommand(ID_ACTION_REFRESH_LOCAL);
  d.m_treeLocal.expandAll();
  EXPECT_EQ(Look(d.m_treeLocal, "Daily"), "1 grey");

  RightClick(d.m_treeServer, "News", true);
  EXPECT_EQ(menuSeen_, "Sync this &again");
  EXPECT_EQ(commands::SyncExclusions(d.m_session), std::vector<std::string>{});
  for (CTreeCtrl* view : {&d.m_treeLocal, &d.m_treeServer}) {
    EXPECT_EQ(Look(*view, "News"), "1") << "the check box stays as it is; only the grey goes";
    EXPECT_EQ(Look(*view, "Alpha"), "2");
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SyncWindow, TheAutomaticSyncPageKeepsItsChoices) {
  CQuillmereDlg& d = *dialog_;
  const auto radio = [&](int index) {
    return d.m_pageAutoSync.findChild<QRadioButton*>(QString::number(1020 + index));
  };
  const auto atStart = [&] { return d.m_pageAutoSync.findChild<QCheckBox*>("1024"); };
  std::vector<std::string> texts;
  onModal_ = [&](QDialog& sheet) {
    sheet.show();
    EXPECT_EQ(d.m_sheet.GetActiveIndex(), 3);
    for (int index = 0; index < 4; ++index) texts.push_back(radio(index)->text().toStdString());
    texts.push_back(atStart()->text().toStdString());
    EXPECT_TRUE(radio(0)->isChecked()) << "never, until the user chooses";
    EXPECT_FALSE(atStart()->isChecked());
    EXPECT_FALSE(d.m_sheet.ApplyButton()->isEnabled());
    // On the words, as the user clicks.
    QTest::mouseClick(radio(2), Qt::LeftButton, {}, QPoint(20, radio(2)->height() / 2));
    QTest::mouseClick(atStart(), Qt::LeftButton, {}, QPoint(20, atStart()->height() / 2));
    EXPECT_TRUE(d.m_sheet.ApplyButton()->isEnabled());
    d.m_sheet.OkButton()->click();
  };
  d.OnCommand(ID_SETTING_AUTO_SYNC);
  EXPECT_EQ(texts, (std::vector<std::string>{"&Never", "Every &15 minutes", "Every &hour",
                                             "Every &day", "Also once when the window &opens"}));
  EXPECT_EQ(ReadSetting(keys::kAutoSync), 2);
  EXPECT_EQ(ReadSetting(keys::kAutoSyncAtStart), 1);

  // Shown as stored; a value out of range (edited by hand) as never; Cancel writes nothing.
  for (const int stored : {3, 9}) {
    WriteSetting(keys::kAutoSync, stored);
    onModal_ = [&](QDialog& sheet) {
      sheet.show();
      EXPECT_TRUE(radio(stored == 3 ? 3 : 0)->isChecked()) << stored;
      EXPECT_TRUE(atStart()->isChecked());
      QTest::mouseClick(radio(1), Qt::LeftButton, {}, QPoint(20, radio(1)->height() / 2));
      d.m_sheet.CancelButton()->click();
    };
    d.OnCommand(ID_SETTING_AUTO_SYNC);
    EXPECT_EQ(ReadSetting(keys::kAutoSync), stored);
  }
}

// On the test's clock: a sync falls due an interval after the last one that ended (the user's
// first, here) or the window's last try, and never while a command runs: then right after it.
TEST_F(SyncWindow, SyncsByItselfOnItsIntervalAndOnlyWhenIdle) {
  CQuillmereDlg& d = *dialog_;
  FtpSettings();
  nextAnswer_ = IDYES;  // the first sync's preview
  d.OnCommand(ID_ACTION_SYNC_BOTH_WAYS);
  ASSERT_TRUE(commands::LastSync(d.m_session).has_value()) << d.StatusText();
  now_ = QDateTime::currentDateTime();
  WriteSetting(keys::kAutoSync, 1);
  Idle(200);
  EXPECT_EQ(AutomaticSyncs(), 0) << "just synced";
  now_ = now_.addSecs(16 * 60);
  ASSERT_TRUE(WaitUntil([&] { return AutomaticSyncs() == 1; })) << d.StatusText();
  EXPECT_TRUE(d.LastSyncLabel()->text().startsWith("Last sync: "))
      << d.LastSyncLabel()->text().toStdString();
  EXPECT_FALSE(d.Busy());

  now_ = now_.addSecs(14 * 60);
  Idle(200);
  EXPECT_EQ(AutomaticSyncs(), 1) << "not before 15 minutes";
  now_ = now_.addSecs(2 * 60);
  ASSERT_TRUE(WaitUntil([&] { return AutomaticSyncs() == 2; }));

  // During a command that waits for the user (Restore's question), the sync that fell due waits.
  d.OnCommand(ID_ACTION_BACKUP);
  int duringCommand = -1;
  onBox_ = [&](const MessageBoxContent&) {
    now_ = now_.addSecs(20 * 60);
    Idle(200);
    duringCommand = AutomaticSyncs();
  };
  nextAnswer_ = IDNO;
  boxes_.clear();
  d.OnCommand(ID_ACTION_RESTORE);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(duringCommand, 2);
  ASSERT_TRUE(WaitUntil([&] { return AutomaticSyncs() == 3; })) << "and runs after it";
  EXPECT_TRUE(modals_.empty());

  // Turned off on the page: no more.
  WriteSetting(keys::kAutoSync, 0);
  now_ = now_.addDays(2);
  Idle(200);
  EXPECT_EQ(AutomaticSyncs(), 3);
}

TEST_F(SyncWindow, AtStartSyncsOnceAndWithoutAnAccountNeverAsks) {
  FtpSettings();
  WriteSetting(keys::kAutoSyncAtStart, 1);
  Open();
  ASSERT_TRUE(WaitUntil([&] { return AutomaticSyncs() == 1; }));
  Idle(200);
  EXPECT_EQ(AutomaticSyncs(), 1) << "once: the interval is never";

  // No account yet: nothing to sync with, and no settings sheet jumps at the user.
  platform::WriteSettingString("ftp", "");
  WriteSetting(keys::kAutoSync, 1);
  Open();
  Idle(300);
  EXPECT_EQ(AutomaticSyncs(), 0);
  EXPECT_TRUE(modals_.empty());
  EXPECT_TRUE(boxes_.empty());
}

// The menu's Sync runs as any command and shows the last sync beside the log.
TEST_F(SyncWindow, SyncBothWaysFromTheMenuShowsTheLastSync) {
  CQuillmereDlg& d = *dialog_;
  FtpSettings();
  EXPECT_EQ(d.LastSyncLabel()->text(), "");
  d.MenuCommand(ID_ACTION_SYNC_BOTH_WAYS)->trigger();
  const std::optional<SyncSummary> last = commands::LastSync(d.m_session);
  ASSERT_TRUE(last.has_value()) << d.StatusText();
  EXPECT_EQ(d.LastSyncLabel()->text().toStdString(),
            "Last sync: " + last->when + ", " + ChangesText(*last));
  EXPECT_EQ(AutomaticSyncs(), 0);
}

// Another run (the systemd timer's `quillmere sync`) syncs while the window is open: the window
// reads the folder again when it is activated, or after its own next command.
TEST_F(SyncWindow, AfterAnotherRunSyncedTheViewsAreReadAgain) {
  FtpSettings();
  const auto otherRunSyncs = [&](const char* name) {
    WriteShortcut(home_.favorites() + "/" + name + ".url", "http://other.example/");
    class Quiet : public CommandOwner {
      void LogStatus(std::string_view) override {}
      void ClearStatus() override {}
      void Tell(std::string_view, Notice) override {}
      bool Ask(std::string_view, bool answer, std::string_view) override { return answer; }
      bool ChooseConflicts(std::span<const SyncConflict>, std::vector<ConflictChoice>&) override {
        return true;
      }
      bool FillInSettings() override { return false; }
      void Progress(std::string_view, long long, long long) override {}
      bool Interrupted() override { return false; }
    } owner;
    Session other(owner, Places(program_.path(), home_.favorites()));
    // A second later than any sync before, as a timer run would be.
    QTest::qWait(1100);
    commands::SyncBothWays(other, {.assumeYes = true});
  };
  CQuillmereDlg& d = *dialog_;
  d.show();
  nextAnswer_ = IDYES;
  d.OnCommand(ID_ACTION_SYNC_BOTH_WAYS);
  ASSERT_TRUE(commands::LastSync(d.m_session).has_value()) << d.StatusText();
  otherRunSyncs("Timer");
  EXPECT_FALSE(Find(d.m_treeLocal, "Timer").isValid());
  EXPECT_FALSE(Find(d.m_treeServer, "Timer").isValid());
  QEvent activated(QEvent::ActivationChange);
  QApplication::setActiveWindow(&d);
  QApplication::sendEvent(&d, &activated);
  ASSERT_TRUE(d.isActiveWindow());
  EXPECT_TRUE(Find(d.m_treeLocal, "Timer").isValid());
  EXPECT_TRUE(Find(d.m_treeServer, "Timer").isValid()) << "the copy that run left on the server";
  EXPECT_TRUE(d.LastSyncLabel()->text().startsWith("Last sync: "));

  otherRunSyncs("Later");
  d.OnCommand(ID_ACTION_BACKUP);
  EXPECT_TRUE(Find(d.m_treeLocal, "Later").isValid()) << "after the window's own next command";
  EXPECT_TRUE(Find(d.m_treeServer, "Later").isValid());
}

// The preview of a sync lists every change; its details read as a list of hundreds of lines.
TEST(SyncPreview, HundredsOfChangesShowAsATallScrolledList) {
  std::string list;
  for (int i = 0; i < 400; ++i) {
    list += (i % 2 ? "On the server: delete " : "Here: add ") + std::string("News/Link ") +
            std::to_string(i) + "\n";
  }
  DetailsBox box({"Quillmere", "The first sync of this machine: 400 changes. Sync now?", list,
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2},
                 nullptr);
  box.show();
  QTest::mouseClick(box.DetailsButton(), Qt::LeftButton);
  QApplication::processEvents();
  QPlainTextEdit& details = *box.Details();
  EXPECT_EQ(details.document()->blockCount(), 400);
  const int lines = details.viewport()->height() / details.fontMetrics().lineSpacing();
  const int screenLines =
      box.screen()->availableGeometry().height() / details.fontMetrics().lineSpacing();
  EXPECT_GE(lines, std::min(25, screenLines / 2)) << "a page of the list at a time";
  EXPECT_LE(box.frameGeometry().height(), box.screen()->availableGeometry().height());
}
