#include "qrmt_automation.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <map>

#include "app/qrmt_global.h"
#include "app/qrmt_platform.h"
#include "core/qrmt_version.h"

namespace qrmt {

namespace {

// Each method: its input signature, and how many out VARIANTs it answers.
struct TMethod {
  const char* Signature;
  int Outs;
};

const std::map<QString, TMethod>& Methods() {
  static const std::map<QString, TMethod> methods = {
      {"getError", {"", 0}},
      {"setOption", {"iv", 0}},
      {"addFile", {"s", 0}},
      {"addFolder", {"ss", 0}},
      {"getResults", {"", 1}},
      {"getResultsCount", {"", 1}},
      {"getResultLine", {"i", 1}},
      {"getResultValue", {"ii", 1}},
      {"getOption", {"i", 1}},
      {"countFiles", {"", 0}},
      {"loadSettingsFrom", {"s", 0}},
      {"setFileFilter", {"ssb", 0}},
      {"Show", {"", 0}},
      {"Hide", {"", 0}},
      {"saveSettingsTo", {"s", 0}},
  };
  return methods;
}

std::string Title() {
  return Global ? Global->Title : std::string(QRMT_TITLE);
}

// The answer to a call that comes while the program ends.
QDBusMessage Ending(const QDBusMessage& call) {
  return call.createErrorReply(QDBusError::NoServer, QString::fromStdString(Title()) + " is ending.");
}

}  // namespace

QString TQRMTApplication::InterfaceXml() {
  QFile file(":/qrmt/KestruneQRMT.IQRMTApplication.xml");
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TQRMTApplication::TQRMTApplication(QDBusConnection connection, QObject* parent)
    : QDBusVirtualObject(parent), FConnection(std::move(connection)), FWatcher(new QDBusServiceWatcher(this)) {
  FWatcher->setConnection(FConnection);
  FWatcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
    FWatcher->removeWatchedService(name);
    if (!FClients.remove(name) || !FClients.isEmpty()) return;
    if (LastClientGone) LastClientGone();
  });
}

TQRMTApplication::~TQRMTApplication() {
  Shutdown();  // calls still waiting are answered, not left to time out
  FConnection.unregisterObject(AutomationPath);
  if (FNameOwned) FConnection.unregisterService(AutomationService);
}

bool TQRMTApplication::Register(bool ownName) {
  if (!FConnection.isConnected()) return false;
  if (!FConnection.registerVirtualObject(AutomationPath, this)) return false;
  // Another copy may own the name already: this one then runs without it.
  FNameOwned = ownName && FConnection.registerService(AutomationService);
  return true;
}

QString TQRMTApplication::introspect(const QString& path) const {
  if (path != AutomationPath) return {};
  // The interfaces of the description, without its node element.
  const QString xml = InterfaceXml();
  const int begin = xml.indexOf("<interface ");
  const int end = xml.lastIndexOf("</interface>");
  return begin < 0 || end < 0 ? QString() : xml.mid(begin, end + 12 - begin) + "\n";
}

bool TQRMTApplication::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage || message.path() != AutomationPath) return false;
  if (message.interface() == "org.freedesktop.DBus.Properties") {
    // The interface has no properties.
    if (message.member() == "GetAll" && message.signature() == "s") {
      connection.send(message.createReply(QVariant::fromValue(QVariantMap())));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownProperty, "The object has no properties."));
    }
    return true;
  }
  if (!message.interface().isEmpty() && message.interface() != AutomationInterface) return false;
  const auto found = Methods().find(message.member());
  if (found == Methods().end()) {
    connection.send(message.createErrorReply(
        QDBusError::UnknownMethod, QString("No method \"%1\" in %2.").arg(message.member(), AutomationInterface)));
    return true;
  }
  if (message.signature() != found->second.Signature) {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                             QString("%1 takes (%2)").arg(message.member(), found->second.Signature)));
    return true;
  }
  if (FEnding) {
    connection.send(Ending(message));
    return true;
  }
  // One box at a time: a flood of calls waits in a bounded line instead of
  // opening boxes inside boxes.
  if (static_cast<int>(FWaiting.size()) >= MaxWaitingCalls) {
    connection.send(message.createErrorReply(QDBusError::LimitsExceeded,
                                             QString("%1 is busy: %2 calls wait for the user. Try again later.")
                                                 .arg(QString::fromStdString(Title()))
                                                 .arg(FWaiting.size())));
    return true;
  }
  const QString client = message.service();
  if (!client.isEmpty() && !FClients.contains(client)) {
    FClients.insert(client);
    FWatcher->addWatchedService(client);
  }
  // The answer waits for the box; the program and other clients go on, as
  // the box runs its own event loop.
  message.setDelayedReply(true);
  FWaiting.push_back({message, connection, found->second.Outs});
  if (!FBoxOpen) QTimer::singleShot(0, this, [this] { ShowNext(); });
  return true;
}

void TQRMTApplication::ShowNext() {
  if (FBoxOpen || FEnding || FWaiting.empty()) return;
  TCall call = std::move(FWaiting.front());
  FWaiting.pop_front();
  FBoxOpen = true;
  Dialogs().MessageBox(AutomationNotSupported, Title(), TMsgIcon::Information, TMsgButtons::OK);
  FBoxOpen = false;
  QList<QVariant> values;
  // An empty VARIANT: on D-Bus, a variant holding an empty text.
  for (int i = 0; i < call.Outs; ++i) values << QVariant::fromValue(QDBusVariant(QString()));
  call.Connection.send(call.Message.createReply(values));
  // The next box after this one has closed, from the event loop: no box
  // ever opens inside another.
  if (!FWaiting.empty() && !FEnding) QTimer::singleShot(0, this, [this] { ShowNext(); });
}

void TQRMTApplication::Shutdown() {
  FEnding = true;
  for (TCall& call : FWaiting) call.Connection.send(Ending(call.Message));
  FWaiting.clear();
}

QByteArray QuotedExec(const QByteArray& path) {
  // The bus splits Exec= as a shell does: in double quotes, a blank stays in
  // the path, and \ " $ ` are escaped.
  QByteArray quoted = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

QByteArray ExecPathOf(const QByteArray& text) {
  const qsizetype at = text.indexOf("\nExec=");
  if (at < 0) return {};
  QByteArray line = text.mid(at + 6);
  line = line.left(line.indexOf('\n'));
  QByteArray path;
  if (line.startsWith('"')) {
    for (qsizetype i = 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      path += line[i];
    }
  } else {
    path = line.left(line.indexOf(' '));
  }
  return path;
}

bool RemoveStaleActivationFile() {
  QFile file(ActivationFilePath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray path = ExecPathOf(file.readAll());
  file.close();
  if (path.isEmpty() || QFileInfo::exists(QFile::decodeName(path))) return false;
  return QFile::remove(file.fileName());
}

QString ActivationFilePath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QString("dbus-1/services/%1.service").arg(AutomationService));
}

bool WriteActivationFile(const QString& executable, QString* error) {
  const QString path = ActivationFilePath();
  if (!QDir().mkpath(QFileInfo(path).path())) {
    if (error) *error = QString("cannot make the folder \"%1\"").arg(QFileInfo(path).path());
    return false;
  }
  const QByteArray text = "[D-BUS Service]\nName=" + QByteArray(AutomationService) +
                          "\nExec=" + QuotedExec(QFile::encodeName(QFileInfo(executable).absoluteFilePath())) +
                          " -Automation\n";
  QFile old(path);
  if (old.open(QIODevice::ReadOnly) && old.readAll() == text) return true;  // as it is
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
    if (error) *error = QString("cannot write \"%1\": %2").arg(path, out.errorString());
    return false;
  }
  return true;
}

bool RemoveActivationFile(QString* error) {
  const QString path = ActivationFilePath();
  if (!QFileInfo::exists(path) || QFile::remove(path)) return true;
  if (error) *error = QString("cannot remove \"%1\"").arg(path);
  return false;
}

}  // namespace qrmt
