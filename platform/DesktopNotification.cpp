#include "platform/DesktopNotification.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {
namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// As the secret store decides it: without a session bus the bus library is never started.
bool SessionBusThere() {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) return !address.startsWith("disabled:");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime) + "/bus").exists();
}

}  // namespace

void ShowDesktopNotification(std::string_view summary, std::string_view body) {
  if (!SessionBusThere()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // The desktop entry lets the notification carry the program's name and icon.
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("net.orlesk.Quillmere"));
  notify << QStringLiteral("Quillmere") << 0u << QStringLiteral("net.orlesk.Quillmere")
         << FromUtf8(summary) << FromUtf8(body) << QStringList() << hints << -1;
  // Sent without waiting for the answer: a service that is slow, or not there (the bus then
  // answers with an error no one reads), never holds the window.
  bus.send(notify);
}

}  // namespace platform
