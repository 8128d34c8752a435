/*
 * Tests the program's D-Bus automation object. SetUp starts a private dbus-daemon, builds the
 * global state and a TQRMTApplication server on its own named connection, and the tests then call
 * the object from other named client connections. Calls are made asynchronously and waited for
 * with QTest::qWaitFor, because the server answers on this same thread and needs the event loop to
 * run. The tests cover the information box each interface method shows, the introspection XML, how
 * calls queue behind an open box and are refused when too many wait or after Shutdown, the
 * counting of clients, and the activation service-file helpers. TWaitingDialogs stands in for the
 * dialog sink so a box can stay "open" while a hook runs inside it.
 */
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <optional>
#include <pugixml.hpp>

#include "app/app_fixture.h"
#include "automation/qrmt_automation.h"

using namespace qrmt;
using namespace qrmt::test;

namespace {

// A private session bus for each test, a server connection and a client's.
class AutomationTest : public AppTest {
 protected:
  // With --fork the dbus-daemon parent exits once the bus is ready, so waitForFinished returns
  // after the bus is up rather than when it ends. The daemon keeps running detached, which is why
  // its pid is read from the output and kept for TearDown.
  void SetUp() override {
    AppTest::SetUp();
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
    ASSERT_TRUE(daemon.waitForFinished(10000)) << "dbus-daemon (package dbus) is needed";
    const QStringList out = QString::fromUtf8(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Both --print-address=1 and --print-pid=1 write to standard output, and the code takes the
    // first non-empty line as the address and the second as the pid.
    ASSERT_EQ(out.size(), 2);
    address_ = out[0];
    pid_ = out[1].toLongLong();
    // The global state is made before the server and dropped after it in TearDown, in reverse
    // order of construction.
    g = std::make_unique<TqrmtGlobal>();
    // The server's connection name differs from every name Client uses, so each call travels
    // through the daemon as it would from a separate process.
    server = std::make_unique<TQRMTApplication>(QDBusConnection::connectToBus(address_, "qrmt-server"));
  }
  // The server goes first, while its connection still exists. Then the named connections are
  // closed, and only after that is the daemon ended.
  void TearDown() override {
    server.reset();
    QDBusConnection::disconnectFromBus("qrmt-server");
    QDBusConnection::disconnectFromBus("qrmt-client");
    QDBusConnection::disconnectFromBus("qrmt-other");
    // pid_ stays 0 when SetUp failed before reading the daemon's output, so no signal is sent in
    // that case.
    if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGTERM);
    g.reset();
    AppTest::TearDown();
  }
  // connectToBus returns the existing connection when one with that name is already open, so
  // repeated Client calls share one connection per name until TearDown closes it.
  QDBusConnection Client(const char* name = "qrmt-client") const {
    return QDBusConnection::connectToBus(address_, name);
  }
  // Calls `method` as a client does and waits for the answer.
  QDBusMessage Call(const QString& method, const QList<QVariant>& args, const char* client = "qrmt-client") {
    QDBusMessage call = QDBusMessage::createMethodCall(AutomationService, AutomationPath, AutomationInterface, method);
    call.setArguments(args);
    // A blocking call would stop this thread, which is also the server's, so the server would
    // never read the request; asyncCall plus qWaitFor keeps the event loop turning until the reply
    // arrives.
    QDBusPendingCall pending = Client(client).asyncCall(call, 10000);
    // This is EXPECT rather than ASSERT so the function still returns the pending reply, letting
    // the caller report which method failed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000)) << method.toStdString();
    return pending.reply();
  }

  QString address_;
  qint64 pid_ = 0;
  std::unique_ptr<TqrmtGlobal> g;
  std::unique_ptr<TQRMTApplication> server;
};

// Wraps a value in QDBusVariant so it is marshalled as the D-Bus type v, which the variant
// parameters and results of the interface use.
QVariant V(const QVariant& inner) {
  return QVariant::fromValue(QDBusVariant(inner));
}

}  // namespace

// Each row holds a method, arguments matching its signature, and how many out arguments the reply
// must carry. Every call must add exactly one information box and answer with only empty strings
// wrapped in variants.
TEST_F(AutomationTest, EveryMethodTellsTheUserThenAnswersWithEmptyOutputs) {
  ASSERT_TRUE(server->Register(true));
  EXPECT_TRUE(server->NameOwned());
  const struct {
    const char* method;
    QList<QVariant> args;
    int outs;
  } calls[] = {
      {"getError", {}, 0},
      {"setOption", {201, V(true)}, 0},
      {"addFile", {QString("/etc/passwd")}, 0},
      {"addFolder", {QString("/src"), QString("*.c")}, 0},
      {"getResults", {}, 1},
      {"getResultsCount", {}, 1},
      {"getResultLine", {3}, 1},
      {"getResultValue", {1, 2}, 1},
      {"getOption", {101}, 1},
      {"countFiles", {}, 0},
      {"loadSettingsFrom", {QString("x.settings")}, 0},
      {"setFileFilter", {QString("C"), QString("*.c"), false}, 0},
      {"Show", {}, 0},
      {"Hide", {}, 0},
      {"saveSettingsTo", {QString("y.settings")}, 0},
  };
  // The settings are copied before the calls so the end of the test can show that no method,
  // including loadSettingsFrom and setOption, changed them.
  const auto before = g->Settings;
  for (const auto& c : calls) {
    // The box count is taken before each call, so the check after it proves exactly one new box
    // per method.
    const size_t shown = Dialogs.Shown.size();
    const QDBusMessage reply = Call(c.method, c.args);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.method << " " << reply.errorMessage().toStdString();
    ASSERT_EQ(Dialogs.Shown.size(), shown + 1) << c.method;
    EXPECT_EQ(Dialogs.Shown.back().Text, "This operation does not support in this version");
    EXPECT_EQ(Dialogs.Shown.back().Caption, "Kestrune Quorimeter");
    EXPECT_EQ(Dialogs.Shown.back().Icon, TMsgIcon::Information);
    ASSERT_EQ(reply.arguments().size(), c.outs) << c.method;
    // Each out argument arrives as a QDBusVariant, and its inner value must be an empty QString.
    for (const QVariant& out : reply.arguments())
      EXPECT_EQ(qvariant_cast<QDBusVariant>(out).variant(), QVariant(QString())) << c.method;
  }
  // Nothing was read or changed.
  EXPECT_EQ(g->Settings, before);
  // A call of another shape is refused without a box.
  const size_t shown = Dialogs.Shown.size();
  // An int where addFile takes a string does not match the method's signature. The call fails with
  // InvalidArgs before any handler runs, as the unchanged box count shows.
  const QDBusMessage wrong = Call("addFile", {42});
  EXPECT_EQ(wrong.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(wrong.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(Dialogs.Shown.size(), shown);
}

// Reads the object's introspection XML and rebuilds a signature string per method, so any change
// to names, argument types, directions or annotation values shows up in one comparison.
TEST_F(AutomationTest, IntrospectionHoldsTheFifteenMethodsAndTheEventsInterface) {
  ASSERT_TRUE(server->Register(true));
  QDBusMessage call = QDBusMessage::createMethodCall(AutomationService, AutomationPath,
                                                     "org.freedesktop.DBus.Introspectable", "Introspect");
  // Asked without waiting in place: the server answers on this same thread.
  QDBusPendingCall pending = Client().asyncCall(call, 10000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
  const QDBusMessage reply = pending.reply();
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
  const std::string xml = reply.arguments().value(0).toString().toStdString();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
  // The XPath query picks the interface element by its name attribute; node() is empty when
  // nothing matches, which the next assertion catches.
  pugi::xml_node iface = doc.select_node("//interface[@name='KestruneQRMT.IQRMTApplication']").node();
  ASSERT_TRUE(iface);
  std::vector<std::string> signatures;
  for (pugi::xml_node m : iface.children("method")) {
    // Builds "name(direction type argname;...)=value" for each method. For example, addFile with
    // one string input and annotation value 204 gives "addFile(in s fileName;)=204".
    std::string s = std::string(m.attribute("name").value()) + "(";
    for (pugi::xml_node a : m.children("arg"))
      s += std::string(a.attribute("direction").value()) + " " + a.attribute("type").value() + " " +
           a.attribute("name").value() + ";";
    // Only the first annotation child of a method is read, and its value attribute ends the
    // string.
    s += ")=" + std::string(m.child("annotation").attribute("value").value());
    signatures.push_back(s);
  }
  // The vector is compared in document order, so the methods must also appear in this order in the
  // introspection XML.
  EXPECT_EQ(signatures, (std::vector<std::string>{
                            "getError()=202",
                            "setOption(in i option;in v value;)=203",
                            "addFile(in s fileName;)=204",
                            "addFolder(in s path;in s mask;)=205",
                            "getResults(out v results;)=206",
                            "getResultsCount(out v count;)=207",
                            "getResultLine(in i line;out v results;)=208",
                            "getResultValue(in i line;in i column;out v value;)=209",
                            "getOption(in i option;out v value;)=210",
                            "countFiles()=211",
                            "loadSettingsFrom(in s fileName;)=212",
                            "setFileFilter(in s filterName;in s extensionName;in b value;)=213",
                            "Show()=201",
                            "Hide()=214",
                            "saveSettingsTo(in s fileName;)=215",
                        }));
  pugi::xml_node events = doc.select_node("//interface[@name='KestruneQRMT.IQRMTApplicationEvents']").node();
  ASSERT_TRUE(events);
  // The events interface must be present yet declare no signal elements.
  EXPECT_FALSE(events.child("signal"));
  EXPECT_TRUE(iface.select_node("annotation[@name='com.kestrune.Automation.Enum.qrmtReportColumns']"));
}

namespace {
// Boxes that stay open, running the events, while `WhileOpen` runs; the
// deepest nesting of boxes is kept.
struct TWaitingDialogs : TScriptedDialogs {
  // The hook runs at most once: std::exchange clears WhileOpen before calling it, so a box shown
  // later, even from inside the hook, does not run it again.
  std::function<void()> WhileOpen;
  // Open counts boxes currently inside MessageBox, and Deepest keeps its largest value. A box
  // shown while another was open would push Deepest to 2.
  int Open = 0, Deepest = 0;
  int MessageBox(const std::string& t, const std::string& c, TMsgIcon i, TMsgButtons b) override {
    Deepest = std::max(Deepest, ++Open);
    if (auto hook = std::exchange(WhileOpen, nullptr)) hook();
    --Open;
    // The base class records the box only after the hook returns, so Shown grows in the order
    // boxes close.
    return TScriptedDialogs::MessageBox(t, c, i, b);
  }
};
}  // namespace

// Checks that, while one client's box is open, the server still answers requests that need no box,
// while a second box-showing call waits until the first box has closed.
TEST_F(AutomationTest, ABoxThatWaitsBlocksNeitherTheProgramNorOtherClientsButItsCallsWait) {
  ASSERT_TRUE(server->Register(true));
  std::optional<QDBusPendingCall> second;
  bool introspected = false, secondWaited = false;
  TWaitingDialogs waiting;
  SetDialogs(&waiting);
  waiting.WhileOpen = [&] {
    // While the first client's box is open, the program answers what needs
    // no box; another call waits for its own box after this one.
    QDBusMessage call = QDBusMessage::createMethodCall(AutomationService, AutomationPath, AutomationInterface, "Show");
    // The pending call is placed in the optional so the test body can still check and wait on it
    // after the hook has returned.
    second.emplace(Client("qrmt-other").asyncCall(call, 10000));
    QDBusPendingCall look =
        Client("qrmt-other")
            .asyncCall(QDBusMessage::createMethodCall(AutomationService, AutomationPath,
                                                      "org.freedesktop.DBus.Introspectable", "Introspect"));
    // The Introspect reply arriving while the first box is open shows the event loop keeps running
    // under the box.
    introspected = QTest::qWaitFor([&] { return look.isFinished(); }, 10000);
    // This grace period gives a Show that was wrongly answered at once time to finish, so
    // secondWaited tests something real.
    QTest::qWait(100);
    secondWaited = !second->isFinished();
  };
  // countFiles opens the first box, and the hook runs inside it.
  const QDBusMessage first = Call("countFiles", {});
  EXPECT_TRUE(introspected);
  EXPECT_TRUE(secondWaited);
  EXPECT_EQ(first.type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(QTest::qWaitFor([&] { return second->isFinished(); }, 10000));
  EXPECT_EQ(second->reply().type(), QDBusMessage::ReplyMessage);
  // One box for countFiles and one for the delayed Show, with Deepest showing that they never
  // overlapped.
  EXPECT_EQ(waiting.Shown.size(), 2u);
  EXPECT_EQ(waiting.Deepest, 1);
  SetDialogs(&Dialogs);
}

// Sends many Show calls while the first box stays open, then checks that only a bounded number
// queue and that the rest are refused with a busy error.
TEST_F(AutomationTest, AFloodOfCallsWaitsInABoundedLineAndNeverNestsBoxes) {
  ASSERT_TRUE(server->Register(true));
  constexpr int calls = 10000;
  QDBusConnection client = Client();
  std::vector<QDBusPendingCall> pending;
  pending.reserve(calls);
  TWaitingDialogs waiting;
  SetDialogs(&waiting);
  // The user leaves the first box open until every call has arrived.
  waiting.WhileOpen = [&] {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          int refused = 0;
          for (const auto& p : pending) refused += p.isFinished();
          return refused + server->WaitingCalls() + 1 == calls;
        },
        60000));
  };
  for (int i = 0; i < calls; ++i)
    pending.push_back(client.asyncCall(
        QDBusMessage::createMethodCall(AutomationService, AutomationPath, AutomationInterface, "Show"), 120000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::all_of(pending.begin(), pending.end(), [](const auto& p) { return p.isFinished(); }); },
      120000));
  int answered = 0, busy = 0;
  for (const auto& p : pending) {
    if (p.reply().type() == QDBusMessage::ReplyMessage) {
      ++answered;
    } else {
      // Each reply that is not a normal reply must be a LimitsExceeded error whose message
      // mentions "busy"; busy counts the ones that do.
      EXPECT_EQ(p.reply().errorName(), "org.freedesktop.DBus.Error.LimitsExceeded");
      busy += p.reply().errorMessage().contains("busy");
    }
  }
  // The one whose box was open and those that waited got their boxes, one
  // after another; the rest were told the program is busy.
  EXPECT_EQ(answered, 1 + TQRMTApplication::MaxWaitingCalls);
  EXPECT_EQ(busy, calls - answered);
  // Each answered call produced exactly one box, and Deepest of 1 shows they came one after
  // another.
  EXPECT_EQ(static_cast<int>(waiting.Shown.size()), answered);
  EXPECT_EQ(waiting.Deepest, 1);
  SetDialogs(&Dialogs);
}

// Calls the server's Shutdown while a box is open with three calls queued behind it, then expects
// the queued calls to fail and no further box to open.
TEST_F(AutomationTest, TheEndRefusesWaitingCallsAndOpensNoMoreBoxes) {
  ASSERT_TRUE(server->Register(true));
  std::vector<QDBusPendingCall> others;
  TWaitingDialogs waiting;
  SetDialogs(&waiting);
  waiting.WhileOpen = [&] {
    for (int i = 0; i < 3; ++i)
      others.push_back(
          Client("qrmt-other")
              .asyncCall(QDBusMessage::createMethodCall(AutomationService, AutomationPath, AutomationInterface, "Hide"),
                         10000));
    // The hook waits until all three Hide calls are queued before calling Shutdown, so the refusal
    // covers calls that are really waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->WaitingCalls() == 3; }, 10000));
    server->Shutdown();  // what a signal does while the box is open
  };
  // The call whose box was open when Shutdown ran still gets a normal reply.
  const QDBusMessage first = Call("Show", {});
  EXPECT_EQ(first.type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::all_of(others.begin(), others.end(), [](const auto& p) { return p.isFinished(); }); }, 10000));
  for (const auto& p : others) EXPECT_EQ(p.reply().type(), QDBusMessage::ErrorMessage);
  // A short pause gives any box wrongly opened for a queued call a chance to appear before Shown
  // is counted.
  QTest::qWait(50);
  EXPECT_EQ(waiting.Shown.size(), 1u);
  SetDialogs(&Dialogs);
}

// An unknown method must get UnknownMethod, and Properties.GetAll on the interface must answer
// with a dictionary; neither shows a box.
TEST_F(AutomationTest, UnknownMethodsAndPropertiesAreAnsweredAsTheBusExpects) {
  ASSERT_TRUE(server->Register(true));
  const QDBusMessage unknown = Call("noSuchMethod", {});
  EXPECT_EQ(unknown.errorName(), "org.freedesktop.DBus.Error.UnknownMethod");
  QDBusMessage getAll =
      QDBusMessage::createMethodCall(AutomationService, AutomationPath, "org.freedesktop.DBus.Properties", "GetAll");
  getAll.setArguments({QString(AutomationInterface)});
  QDBusPendingCall pending = Client().asyncCall(getAll, 10000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
  ASSERT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage) << pending.reply().errorMessage().toStdString();
  EXPECT_EQ(pending.reply().signature(), "a{sv}");
  EXPECT_TRUE(Dialogs.Shown.empty());
}

// Each client connection that called the object counts as one client. The callback fires once,
// when the last of them leaves the bus.
TEST_F(AutomationTest, TheLastClientLeavingIsToldAndASecondCopyRunsWithoutTheName) {
  ASSERT_TRUE(server->Register(true));
  int gone = 0;
  server->LastClientGone = [&] { ++gone; };
  Call("Show", {}, "qrmt-client");
  Call("Hide", {}, "qrmt-other");
  // Two distinct connections made calls, so two clients are counted even though they are the same
  // process.
  EXPECT_EQ(server->Clients(), 2);
  QDBusConnection::disconnectFromBus("qrmt-client");
  // The pause gives the bus time to report that this connection went away; one client remains, so
  // the callback must not have fired yet.
  QTest::qWait(200);
  EXPECT_EQ(gone, 0);
  QDBusConnection::disconnectFromBus("qrmt-other");
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone == 1; }, 5000));
  EXPECT_EQ(server->Clients(), 0);
  // Another copy on the same bus: the object, but not the name.
  TQRMTApplication second(QDBusConnection::connectToBus(address_, "qrmt-second"));
  EXPECT_TRUE(second.Register(true));
  EXPECT_FALSE(second.NameOwned());
  QDBusConnection::disconnectFromBus("qrmt-second");
}

// Points XDG_DATA_HOME at the test root so the service file is written under it, then checks the
// file's path, its exact text, and removal.
TEST_F(AutomationTest, TheActivationFileNamesThisExecutable) {
  ::setenv("XDG_DATA_HOME", Root("data").c_str(), 1);
  QString error;
  // The executable path is written quoted in Exec, followed by the -Automation switch.
  ASSERT_TRUE(WriteActivationFile("/opt/q/quorimeter", &error)) << error.toStdString();
  EXPECT_EQ(ActivationFilePath().toStdString(), Root("data") + "/dbus-1/services/KestruneQRMT.QRMTApplication.service");
  EXPECT_EQ(Read(ActivationFilePath().toStdString()),
            "[D-BUS Service]\nName=KestruneQRMT.QRMTApplication\nExec=\"/opt/q/quorimeter\" -Automation\n");
  EXPECT_TRUE(RemoveActivationFile(&error));
  EXPECT_FALSE(QFileInfo::exists(ActivationFilePath()));
  // A second removal, with the file already gone, still reports success.
  EXPECT_TRUE(RemoveActivationFile(&error));  // nothing to remove is no failure
  ::unsetenv("XDG_DATA_HOME");
}

// Paths with blanks, double quotes, dollar signs and backslashes must come back unchanged from
// ExecPathOf after QuotedExec has written them.
TEST_F(AutomationTest, TheActivationFileQuotesItsPathAndGoesWhenItsProgramIsGone) {
  // Paths the bus must read back whole: blanks, quotes, shell characters.
  for (const char* path : {"/opt/my tools/quorimeter", "/opt/a\"b/q", "/opt/$HOME/q", "/opt/back\\slash/q"}) {
    const QByteArray text = "[D-BUS Service]\nName=x\nExec=" + QuotedExec(path) + " -Automation\n";
    EXPECT_EQ(ExecPathOf(text), QByteArray(path)) << text.constData();
  }
  // An unquoted Exec value is read up to the first blank, so the trailing switch is not part of
  // the path.
  EXPECT_EQ(ExecPathOf("[D-BUS Service]\nExec=/usr/bin/quorimeter -Automation\n"), "/usr/bin/quorimeter");
  ::setenv("XDG_DATA_HOME", Root("data").c_str(), 1);
  // A file that starts a program that is there stays; one whose program
  // is gone (a build tree deleted, a package removed) goes.
  const std::string present = Write("copy with blank/quorimeter", "");
  ASSERT_TRUE(WriteActivationFile(QString::fromStdString(present)));
  // The file stays while the program it names exists, and RemoveStaleActivationFile returns false.
  // Once the named program is missing, the function removes the file and returns true.
  EXPECT_FALSE(RemoveStaleActivationFile());
  EXPECT_TRUE(QFileInfo::exists(ActivationFilePath()));
  ASSERT_TRUE(WriteActivationFile(QString::fromStdString(Root("gone/quorimeter"))));
  EXPECT_TRUE(RemoveStaleActivationFile());
  EXPECT_FALSE(QFileInfo::exists(ActivationFilePath()));
  ::unsetenv("XDG_DATA_HOME");
}

// A unix socket path where no bus listens: the connection fails, so Register returns false and no
// name is owned.
TEST_F(AutomationTest, WithoutABusThereIsNoAutomation) {
  TQRMTApplication lonely(
      QDBusConnection::connectToBus(QString("unix:path=") + QString::fromStdString(Root("no-bus")), "qrmt-nowhere"));
  EXPECT_FALSE(lonely.Register(true));
  EXPECT_FALSE(lonely.NameOwned());
  QDBusConnection::disconnectFromBus("qrmt-nowhere");
}
