#include "platform/RegistryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <memory>

#include "platform/FileTree.h"

namespace platform {
namespace {

QString Group(const std::string& keyPath) {
  QString group = QString::fromUtf8(keyPath.data(), static_cast<qsizetype>(keyPath.size()));
  group.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return group;
}

// The stored spelling of a value name, found without regard to case; the name itself when absent.
QString StoredName(QSettings& settings, const std::string& name) {
  const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  const QStringList keys = settings.childKeys();
  for (const QString& key : keys) {
    if (key.compare(wanted, Qt::CaseInsensitive) == 0) return key;
  }
  return wanted;
}

bool Finish(QSettings& settings) {
  settings.endGroup();
  settings.sync();
  return settings.status() == QSettings::NoError;
}

// The file may hold the password: it and its folders are private before a byte is written into
// it. Qt writes the settings into a new file that takes the old one's permissions, so a file made
// private here stays private through every write, a new one included.
bool MakePrivate(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(file.substr(0, slash))) {
    return false;
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool made = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return made;
}

// The store as a writer sees it: a file that is private from the start. Null when it can't be.
std::unique_ptr<QSettings> Writable() {
  const std::string file = RegistryStoreFile();
  if (!MakePrivate(file)) return nullptr;
  return std::make_unique<QSettings>(QString::fromStdString(file), QSettings::IniFormat);
}

}  // namespace

std::string RegistryStoreFile() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = ".config";
  }
  return base + "/Orlesk software/Quillmere.ini";
}

int RegGetInt(const std::string& keyPath, const std::string& name, int defaultValue) {
  QSettings settings(QString::fromStdString(RegistryStoreFile()), QSettings::IniFormat);
  settings.beginGroup(Group(keyPath));
  const QVariant value = settings.value(StoredName(settings, name));
  if (!value.isValid()) return defaultValue;
  bool ok = false;
  const int result = value.toInt(&ok);
  return ok ? result : defaultValue;
}

std::string RegGetString(const std::string& keyPath, const std::string& name) {
  QSettings settings(QString::fromStdString(RegistryStoreFile()), QSettings::IniFormat);
  settings.beginGroup(Group(keyPath));
  const QVariant value = settings.value(StoredName(settings, name));
  if (!value.isValid()) return {};
  // Text that is not valid UTF-8 is kept as a byte array so that it comes back unchanged. A
  // hand-edited value with a comma in it ("pass=a,b") reads as a list: it is one text.
  const QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                           : value.typeId() == QMetaType::QStringList
                               ? value.toStringList().join(QLatin1Char(',')).toUtf8()
                               : value.toString().toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool RegSetInt(const std::string& keyPath, const std::string& name, int value) {
  const std::unique_ptr<QSettings> store = Writable();
  if (!store) return false;
  QSettings& settings = *store;
  settings.beginGroup(Group(keyPath));
  settings.setValue(StoredName(settings, name), value);
  return Finish(settings);
}

bool RegSetString(const std::string& keyPath, const std::string& name, const std::string& value) {
  const std::unique_ptr<QSettings> store = Writable();
  if (!store) return false;
  QSettings& settings = *store;
  settings.beginGroup(Group(keyPath));
  const QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
  const QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() == bytes) {
    settings.setValue(StoredName(settings, name), text);
  } else {
    settings.setValue(StoredName(settings, name), bytes);
  }
  return Finish(settings);
}

}  // namespace platform
