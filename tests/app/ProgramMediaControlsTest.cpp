// The real program on an X server and a session bus of the test's own, driven as a desktop's
// media controls drive it (over the bus) and with the keyboard's media keys; checked by what
// the window shows and what the service was asked.

#include "tests/support/TProgramUnderTest.h"
#include "tests/support/TStandInService.h"
#include "tests/support/TTrayHost.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"
#include "tools/desktop/TSoundServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using P = TProgramUnderTest;

const QString Name = QStringLiteral("org.mpris.MediaPlayer2.kavrien");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

QString ClientPath() {
    return TestEnvironment::BuildDir() + "/app/kavrien-player";
}

QDBusConnection Bus() {
    return QDBusConnection::sessionBus();
}

QVariant Property(const QString& interface, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(Name, Path, Properties, "Get");
    call << interface << name;
    const QDBusReply<QDBusVariant> reply = Bus().call(call, QDBus::Block, 5000);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

QVariantMap Metadata() {
    // A dictionary inside a variant arrives still marshalled.
    const QVariant value = Property(Player, "Metadata");
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

bool Call(const QString& interface, const QString& method) {
    const QDBusMessage reply = Bus().call(
        QDBusMessage::createMethodCall(Name, Path, interface, method), QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SetVolume(double volume) {
    QDBusMessage call = QDBusMessage::createMethodCall(Name, Path, Properties, "Set");
    call << Player << QStringLiteral("Volume") << QVariant::fromValue(QDBusVariant(volume));
    return Bus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

// The threads of a process now.
int ThreadCount(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// The fewest threads seen over a while: a settled process, not a thread that is just ending.
int SettledThreadCount(qint64 pid, int overMs) {
    int fewest = ThreadCount(pid);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < overMs) {
        ProcessEventsFor(50);
        fewest = std::min(fewest, ThreadCount(pid));
    }
    return fewest;
}

QList<QByteArray> Queries(TStandInService& service) {
    QList<QByteArray> queries;
    for (const auto& request : service.Log()) {
        if (request.Query != "cmd=bdcstatus")
            queries.append(request.Query);
    }
    return queries;
}

} // namespace

// What the program announces on the bus, in order.
class TPropertiesListener : public QObject {
    Q_OBJECT
public:
    QList<QStringList> Changes; // the names of the properties of each announcement

public slots:
    void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        if (interface == Player)
            Changes.append(changed.keys());
    }
};

namespace {

class ProgramMediaControlsTest : public TStandInServiceSuite {
protected:
    void SetUp() override {
        TStandInServiceSuite::SetUp();
        ASSERT_TRUE(Bus().isConnected()) << "no session bus: the test runs under dbus-run-session";
        TestEnvironment::ClearSettingsStore();
    }

    // Signs in as the ordinary user and waits for the channel list and the bus name.
    unsigned long SignIn(P& client, int* listTop) {
        if (!client.Start())
            return 0;
        const unsigned long main =
            client.SignIn(TStandInService::User, TStandInService::UserPassword);
        if (main == 0)
            return 0;
        P::Focus(main);
        if (!WaitUntil([&] { return (*listTop = ChannelListTop(P::Grab(main))) > 0; }, 20000))
            return 0;
        if (!WaitUntil([] { return Bus().interface()->isServiceRegistered(Name).value(); }, 10000))
            return 0;
        return main;
    }
};

TEST_F(ProgramMediaControlsTest, TheDesktopsControlsAndTheMediaKeysDriveThePlayer) {
    P client(ClientPath(), Service->ClientEnvironment());
    int top = -1;
    const unsigned long main = SignIn(client, &top);
    ASSERT_NE(main, 0u) << client.Output().constData();
    TPropertiesListener listener;
    ASSERT_TRUE(Bus().connect(Name, Path, Properties, "PropertiesChanged", &listener,
                              SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));

    EXPECT_EQ(Property(Root, "Identity").toString(), "Kavrien Player");
    EXPECT_EQ(Property(Root, "DesktopEntry").toString(), "com.tessaliq.KavrienPlayer");
    EXPECT_TRUE(Property(Root, "CanRaise").toBool());
    EXPECT_TRUE(Property(Root, "CanQuit").toBool());
    EXPECT_EQ(Property(Player, "PlaybackStatus").toString(), "Stopped");
    // Nothing watched, nothing selected: nothing to play or step from.
    EXPECT_FALSE(Property(Player, "CanPlay").toBool());
    EXPECT_FALSE(Property(Player, "CanGoNext").toBool());
    EXPECT_FALSE(Property(Player, "CanPause").toBool());
    EXPECT_TRUE(Property(Player, "CanControl").toBool());

    // Play watches the selected channel.
    P::Click(main, 60, top + 8);
    ASSERT_TRUE(WaitUntil([] { return Property(Player, "CanPlay").toBool(); }));
    ASSERT_TRUE(Call(Player, "Play"));
    ASSERT_NE(P::FindWindow("^Kavrien Player \\(anna\\) - Harbour News$", 30000, client.Pid()), 0u)
        << "caption: " << P::WindowName(main).toStdString();
    EXPECT_TRUE(Queries(*Service).contains("cmd=link&cid=11&us=0"));
    EXPECT_TRUE(WaitUntil([] { return Property(Player, "PlaybackStatus") == "Playing"; }));
    QVariantMap metadata = Metadata();
    EXPECT_EQ(metadata.value("xesam:title").toString(), "Harbour News");
    EXPECT_TRUE(metadata.value("mpris:artUrl").toString().startsWith("file:///"));
    EXPECT_TRUE(Property(Player, "CanGoNext").toBool());
    EXPECT_TRUE(Property(Player, "CanPause").toBool());
    EXPECT_TRUE(WaitUntil([&] {
        return std::any_of(listener.Changes.begin(), listener.Changes.end(), [](auto& names) {
            return names.contains("PlaybackStatus") && names.contains("Metadata");
        });
    })) << "no PropertiesChanged for the start";

    // Next and Previous step as the buttons do.
    ASSERT_TRUE(Call(Player, "Next"));
    ASSERT_NE(P::FindWindow("^Kavrien Player \\(anna\\) - Meridian Sport$", 30000, client.Pid()),
              0u);
    EXPECT_TRUE(WaitUntil([] { return Metadata().value("xesam:title") == "Meridian Sport"; }));
    ASSERT_TRUE(Call(Player, "Previous"));
    ASSERT_NE(P::FindWindow("^Kavrien Player \\(anna\\) - Harbour News$", 30000, client.Pid()), 0u);
    EXPECT_EQ(Queries(*Service).mid(Queries(*Service).size() - 3),
              (QList<QByteArray>{"cmd=link&cid=11&us=0", "cmd=link&cid=12&us=0",
                                 "cmd=link&cid=11&us=0"}));

    // A media key, with no desktop daemon to take it: the window's own.
    P::Key(main, "XF86AudioNext");
    ASSERT_NE(P::FindWindow("^Kavrien Player \\(anna\\) - Meridian Sport$", 30000, client.Pid()),
              0u)
        << "the media key did not switch the channel";

    // The volume bar answers to the bus; mute silences without moving it, and shows it.
    ASSERT_TRUE(SetVolume(0.5));
    EXPECT_TRUE(WaitUntil([] { return Property(Player, "Volume").toDouble() == 0.5; }));
    const QRect bounds = P::WindowGeometry(main);
    const QRect controls(281, bounds.height() - 42, bounds.width() - 281, 42);
    const QImage unmuted = P::Grab(main).copy(controls);
    P::Key(main, "XF86AudioMute");
    EXPECT_TRUE(WaitUntil([&] { return P::Grab(main).copy(controls) != unmuted; }))
        << "the controls do not show the mute";
    EXPECT_EQ(Property(Player, "Volume").toDouble(), 0.5);
    P::Key(main, "XF86AudioRaiseVolume");
    EXPECT_TRUE(WaitUntil([] { return Property(Player, "Volume").toDouble() == 0.55; }));

    // Stop, as the stop button.
    ASSERT_TRUE(Call(Player, "Stop"));
    ASSERT_NE(P::FindWindow("^Kavrien Player \\(anna\\)$", 10000, client.Pid()), 0u);
    EXPECT_TRUE(WaitUntil([] { return Property(Player, "PlaybackStatus") == "Stopped"; }));
    EXPECT_FALSE(Metadata().contains("xesam:title"));
    EXPECT_FALSE(Property(Player, "CanGoNext").toBool());

    // Quit, as the Exit command.
    ASSERT_TRUE(Call(Root, "Quit"));
    EXPECT_EQ(client.WaitForExit(20000), 0) << client.Output().constData();
}

// A held key repeats 60 times a second; the desktop's controls send Next as fast as the
// user clicks. Only where the user stops is asked for and played; the switches in between
// leave no threads behind.
TEST_F(ProgramMediaControlsTest, HoldingNextAsksOnlyForWhereTheUserStops) {
    P client(ClientPath(), Service->ClientEnvironment());
    int top = -1;
    const unsigned long main = SignIn(client, &top);
    ASSERT_NE(main, 0u) << client.Output().constData();
    P::Click(main, 60, top + 8);
    ASSERT_TRUE(WaitUntil([] { return Property(Player, "CanPlay").toBool(); }));
    ASSERT_TRUE(Call(Player, "Play"));
    ASSERT_NE(P::FindWindow("^Kavrien Player \\(anna\\) - Harbour News$", 30000, client.Pid()), 0u);
    ASSERT_TRUE(WaitUntil([] { return Property(Player, "PlaybackStatus") == "Playing"; }));
    ProcessEventsFor(3000);
    const int watching = SettledThreadCount(client.Pid(), 1000);
    ASSERT_GT(watching, 0);

    const QList<TStandInService::TChannel> channels = TStandInService::DemoChannels();
    ASSERT_EQ(channels.size(), 4);
    struct TStorm {
        const char* Name;
        int Presses;
        std::function<void()> Send;
    };
    const TStorm storms[] = {
        // xdotool's key repeat: each press a real key press and release through XTEST.
        {"the media key held for 3 s", 181,
         [main] {
             P::Focus(main);
             P::XDoTool({"key", "--delay", "0", "--repeat", "181", "--repeat-delay", "16",
                         "XF86AudioNext"});
         }},
        // The desktop's controls, one call after the other, as a shell sends them.
        {"102 Next over the bus", 102,
         [] {
             QProcess shell;
             shell.start("sh", {"-c", "for i in $(seq 102); do gdbus call --session --dest "
                                      "org.mpris.MediaPlayer2.kavrien --object-path "
                                      "/org/mpris/MediaPlayer2 --method "
                                      "org.mpris.MediaPlayer2.Player.Next >/dev/null || exit 1; "
                                      "done"});
             EXPECT_TRUE(shell.waitForFinished(60000));
             EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().constData();
         }},
    };
    int at = 0; // Harbour News
    for (const TStorm& storm : storms) {
        SCOPED_TRACE(storm.Name);
        const qsizetype logSize = Queries(*Service).size();
        storm.Send();
        QElapsedTimer sinceLast;
        sinceLast.start();
        at = (at + storm.Presses) % channels.size();
        const QString name = QString::fromUtf8(channels[at].Name);

        ProcessEventsFor(1000 - int(sinceLast.elapsed()));
        const int afterASecond = ThreadCount(client.Pid());
        EXPECT_NE(P::FindWindow("^Kavrien Player \\(anna\\) - " + name + "$", 15000, client.Pid()),
                  0u)
            << "caption: " << P::WindowName(main).toStdString();
        ProcessEventsFor(3000);
        const QList<QByteArray> asked = Queries(*Service).mid(logSize);
        std::printf("%s: %d presses, %lld requests, threads %d watching, %d a second after the "
                    "last press\n",
                    storm.Name, storm.Presses, static_cast<long long>(asked.size()), watching,
                    afterASecond);
        EXPECT_LE(asked.size(), 5) << "asked for channels the user passed by";
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.last(), "cmd=link&cid=" + channels[at].Id + "&us=0");
        // The new stream's player is starting meanwhile; nothing of the others is left (a
        // second control would add some fifteen).
        EXPECT_LE(afterASecond, watching + 6);
        EXPECT_TRUE(WaitUntil([] { return Property(Player, "PlaybackStatus") == "Playing"; }));
        EXPECT_EQ(Metadata().value("xesam:title").toString(), name);
        QList<TSoundServer::TSinkInput> sinks;
        EXPECT_TRUE(
            WaitUntil([&] { return TSoundServer::SinkInputs(sinks) && sinks.size() == 1; }, 10000))
            << sinks.size() << " streams play";
        EXPECT_LE(SettledThreadCount(client.Pid(), 1000), watching + 2);
    }

    ASSERT_TRUE(Call(Root, "Quit"));
    EXPECT_EQ(client.WaitForExit(20000), 0) << client.Output().constData();
}

TEST_F(ProgramMediaControlsTest, RaiseBringsTheWindowBackFromTheTray) {
    TTrayHost host;
    ASSERT_NO_FATAL_FAILURE(host.Start());
    P client(ClientPath(), Service->ClientEnvironment());
    int top = -1;
    const unsigned long main = SignIn(client, &top);
    ASSERT_NE(main, 0u) << client.Output().constData();

    // "&User" > "&Minimize to Tray".
    P::Key(main, "alt+u");
    P::Key(main, "m");
    ASSERT_TRUE(WaitUntil([&] { return !P::IsWindowVisible(main); })) << "the window stayed";
    ASSERT_TRUE(Call(Root, "Raise"));
    EXPECT_NE(P::FindWindow("^Kavrien Player \\(anna\\)$", 10000, client.Pid()), 0u)
        << "Raise did not bring the window back";

    ASSERT_TRUE(Call(Root, "Quit"));
    EXPECT_EQ(client.WaitForExit(20000), 0) << client.Output().constData();
}

} // namespace

#include "ProgramMediaControlsTest.moc"
