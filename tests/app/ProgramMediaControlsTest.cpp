// The real program on an X server and a session bus of the test's own, driven as a desktop's
// media controls drive it (over the bus) and with the keyboard's media keys; checked by what
// the window shows and what the service was asked.

#include "tests/support/TProgramUnderTest.h"
#include "tests/support/TStandInService.h"
#include "tests/support/TTrayHost.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QImage>
#include <QObject>
#include <gtest/gtest.h>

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
