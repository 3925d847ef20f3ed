// Desktop notifications as a notification service gets them: a fake service of the test's own on
// a private session bus (scripts/session-bus.sh), from the platform call and from the window's
// automatic sync.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>
#include <QVariantMap>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CConflictDlg.h"
#include "app/CQuillmereDlg.h"
#include "app/CommandIds.h"
#include "commands/Settings.h"
#include "gui/MessageBox.h"
#include "gui/ModalDialog.h"
#include "platform/DesktopNotification.h"
#include "platform/SettingsStore.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/MemoryFtpServer.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kScript = std::string(QUILLMERE_SCRIPTS) + "/session-bus.sh";

// The bus for the life of the test program: the process reaches it from its first call on.
class SessionBus : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QUILLMERE_SERVERS_OWNER", std::to_string(::getpid()).c_str(), 1);
    std::string address =
        testsupport::CommandOutput("bash '" + kScript + "' start '" + m_dir.path() + "'");
    while (!address.empty() && address.back() == '\n') address.pop_back();
    if (address.empty()) {
      std::fprintf(stderr, "the session bus did not start (log in %s)\n", m_dir.path().c_str());
      std::exit(1);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    m_address = QString::fromStdString(address);
  }
  void TearDown() override {
    std::system(("bash '" + kScript + "' stop '" + m_dir.path() + "'").c_str());
  }
  static QString Address() { return m_address; }

 private:
  testsupport::TempDir m_dir;
  static inline QString m_address;
};

[[maybe_unused]] const auto* const kBus = ::testing::AddGlobalTestEnvironment(new SessionBus);

struct Received {
  QString app, icon, summary, body;
  QVariantMap hints;
  int timeout;
};

// What a desktop's notification service offers of org.freedesktop.Notifications: Notify, which
// records what came.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // On a connection of its own, as another process's service would be.
  FakeNotifications()
      : m_bus(QDBusConnection::connectToBus(SessionBus::Address(), "fake-notifications")) {
    EXPECT_TRUE(m_bus.registerObject("/org/freedesktop/Notifications", this,
                                     QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(m_bus.registerService("org.freedesktop.Notifications"));
  }
  ~FakeNotifications() override {
    m_bus.unregisterService("org.freedesktop.Notifications");
    m_bus.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("fake-notifications");
  }

  // Waits for that many notifications, answering the bus meanwhile.
  bool WaitFor(std::size_t count, int milliseconds = 5000) {
    QElapsedTimer waited;
    waited.start();
    while (received.size() < count && waited.elapsed() < milliseconds) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return received.size() >= count;
  }

  std::vector<Received> received;

 public slots:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int timeout) {
    received.push_back({app, icon, summary, body, hints, timeout});
    return static_cast<uint>(received.size());
  }

 private:
  QDBusConnection m_bus;
};

}  // namespace

TEST(DesktopNotification, ReachesTheServiceWithTheProgramsNameAndEntry) {
  FakeNotifications service;
  QElapsedTimer took;
  took.start();
  platform::ShowDesktopNotification(
      "Favorites synced", "here 2 added; on the server 1 deleted \xE2\x80\x94 caf\xC3\xA9");
  // The service answers only when this thread's events run: a call that waited for its answer
  // would wait out D-Bus's time limit (25 s).
  EXPECT_LT(took.elapsed(), 3000) << "returned without waiting for the service";
  ASSERT_TRUE(service.WaitFor(1));
  const Received& got = service.received.front();
  EXPECT_EQ(got.app, "Quillmere");
  EXPECT_EQ(got.icon, "net.orlesk.Quillmere");
  EXPECT_EQ(got.summary, "Favorites synced");
  EXPECT_EQ(got.body,
            QString::fromUtf8("here 2 added; on the server 1 deleted \xE2\x80\x94 caf\xC3\xA9"));
  EXPECT_EQ(got.hints.value("desktop-entry").toString(), "net.orlesk.Quillmere");
  EXPECT_EQ(got.timeout, -1) << "the desktop's own time";
}

// No service on the bus, or no bus at all: nothing happens, and nothing waits.
TEST(DesktopNotification, WithoutAServiceOrABusReturnsAtOnce) {
  QElapsedTimer took;
  took.start();
  platform::ShowDesktopNotification("Favorites synced", "nobody listens");
  const std::string address = SessionBus::Address().toStdString();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  platform::ShowDesktopNotification("Favorites synced", "no bus");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // Far below a D-Bus call's own time limit (25 s), which a waiting call would run into; the
  // first call also connects to the bus.
  EXPECT_LT(took.elapsed(), 3000);
  // A service that comes later does not get what was sent before it.
  FakeNotifications service;
  EXPECT_FALSE(service.WaitFor(1, 300));
}

// A sync the window starts by itself that fails says so in a notification, with the reason that
// would otherwise have been a box; the user is not interrupted by a box.
TEST(DesktopNotification, AnAutomaticSyncThatFailsIsToldWithItsReasonAndNoBox) {
  testsupport::TempHome home;
  testsupport::TempDir state;
  std::vector<std::string> boxes;
  SetMessageBoxHandler([&](const MessageBoxContent& box) {
    boxes.push_back(box.text);
    return IDNO;
  });
  SetModalHandler([&](QDialog& dialog) { boxes.push_back(dialog.windowTitle().toStdString()); });
  platform::WriteSettingInt("Save method", 1);
  platform::WriteSettingString("ftp",
                               "127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()));
  platform::WriteSettingString("user", "user");
  platform::WriteSettingString("pass", "pass");
  WriteSetting(keys::kAutoSync, 2);

  FakeNotifications service;
  {
    CQuillmereDlg window(Places(state.path(), home.favorites()));
    window.SetPollEvery(std::chrono::milliseconds(10));
    window.OnInitDialog();
    ASSERT_TRUE(service.WaitFor(1));
    EXPECT_EQ(service.received.front().summary, "Favorites could not be synced");
    EXPECT_FALSE(service.received.front().body.isEmpty());
    EXPECT_NE(window.StatusText().find(service.received.front().body.toStdString()),
              std::string::npos)
        << "the log says it too: " << window.StatusText();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // Not again at every poll: the next try is an hour after this one.
    EXPECT_FALSE(service.WaitFor(2, 300));
  }
  SetMessageBoxHandler({});
  SetModalHandler({});
}

// The window syncing by itself against an FTP server, through the real sync: its first sync
// waits for the user, a change from another machine comes in and is told, and a conflict stops it
// until the user chooses in the conflict question.
TEST(DesktopNotification, AnAutomaticSyncTellsWhatItChangedAndWhatWaitsForAChoice) {
  testsupport::TempHome home;
  testsupport::TempDir state;
  testsupport::WriteShortcut(home.favorites() + "/Alpha.url", "http://alpha.example/");
  testsupport::WriteShortcut(home.favorites() + "/News/Daily.url", "http://daily.example/");
  testsupport::MemoryFtpServer ftp;
  ftp.Put("favorites.txt", "Favorites\r\n\tAlpha\x01http://alpha.example/\r\n");
  std::vector<MessageBoxContent> boxes;
  SetMessageBoxHandler([&](const MessageBoxContent& box) {
    boxes.push_back(box);
    return IDYES;
  });
  std::vector<std::string> conflictRows;
  SetModalHandler([&](QDialog& dialog) {
    auto* question = dynamic_cast<CConflictDlg*>(&dialog);
    ASSERT_NE(question, nullptr) << dialog.windowTitle().toStdString();
    for (int row = 0; row < question->List()->topLevelItemCount(); ++row) {
      conflictRows.push_back(question->List()->topLevelItem(row)->text(0).toStdString() + ": " +
                             question->List()->topLevelItem(row)->text(3).toStdString());
    }
    question->ChooseForAll(ConflictChoice::kTakeServer);
    question->SyncButton()->click();
  });
  platform::WriteSettingInt("Save method", 1);
  platform::WriteSettingString("ftp", "127.0.0.1:" + std::to_string(ftp.port()));
  platform::WriteSettingString("user", "user");
  platform::WriteSettingString("pass", "pass");
  WriteSetting(keys::kAutoSync, 2);

  FakeNotifications service;
  QDateTime now = QDateTime::currentDateTime();
  CQuillmereDlg window(Places(state.path(), home.favorites()));
  window.SetClock([&] { return now; });
  window.SetPollEvery(std::chrono::milliseconds(10));
  window.OnInitDialog();

  // The first sync of a machine is the user's.
  ASSERT_TRUE(service.WaitFor(1)) << window.StatusText();
  EXPECT_EQ(service.received[0].summary, "Favorites sync waits for you");
  EXPECT_EQ(ftp.Get("favorites.txt"), "Favorites\r\n\tAlpha\x01http://alpha.example/\r\n");
  window.OnCommand(ID_ACTION_SYNC_BOTH_WAYS);
  ASSERT_NE(ftp.Get("favorites.txt").find("Daily"), std::string::npos) << window.StatusText();

  // Another machine adds a link: the next automatic sync brings it here and says so.
  std::string list = ftp.Get("favorites.txt");
  list.insert(list.find("\tAlpha"), "\tMusic\r\n\t\tRadio\x01http://radio.example/\r\n");
  ftp.Put("favorites.txt", list);
  now = now.addSecs(61 * 60);
  ASSERT_TRUE(service.WaitFor(2)) << window.StatusText();
  EXPECT_EQ(service.received[1].summary, "Favorites synced");
  EXPECT_TRUE(service.received[1].body.startsWith("here "))
      << service.received[1].body.toStdString();
  EXPECT_TRUE(std::filesystem::exists(home.favorites() + "/Music/Radio.url"));

  // Both sides give Alpha another address: nothing changes until the user chooses.
  testsupport::WriteShortcut(home.favorites() + "/Alpha.url", "http://alpha.example/mine");
  list = ftp.Get("favorites.txt");
  list.replace(list.find("http://alpha.example/"), 21, "http://alpha.example/theirs");
  ftp.Put("favorites.txt", list);
  now = now.addSecs(61 * 60);
  ASSERT_TRUE(service.WaitFor(3)) << window.StatusText();
  EXPECT_EQ(service.received[2].summary, "Favorites sync waits for you");
  EXPECT_TRUE(service.received[2].body.startsWith("1 favorite was changed"))
      << service.received[2].body.toStdString();
  EXPECT_EQ(ftp.Get("favorites.txt"), list) << "nothing changed on the server";
  EXPECT_TRUE(conflictRows.empty()) << "nobody was asked";

  window.OnCommand(ID_ACTION_SYNC_BOTH_WAYS);
  EXPECT_EQ(conflictRows, std::vector<std::string>{"Alpha: http://alpha.example/theirs"});
  EXPECT_NE(testsupport::ReadFile(home.favorites() + "/Alpha.url")
                .find("URL=http://alpha.example/theirs"),
            std::string::npos);
  EXPECT_TRUE(window.LastSyncLabel()->text().startsWith("Last sync: "));
  EXPECT_EQ(service.received.size(), 3u) << "a sync by hand is not told";
  SetMessageBoxHandler({});
  SetModalHandler({});
}

#include "DesktopNotificationTest.moc"
