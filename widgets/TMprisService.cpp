/*
 * Publishes the service object and both adaptors on the session bus, builds the Metadata map from
 * the current state and sends property changes as PropertiesChanged signals. SetState compares the
 * old state with the new one and sends only the Player properties that differ, and only while a
 * bus name is held. Before Register, or after Unregister, it just stores the state.
 */
#include "widgets/TMprisService.h"

#include "widgets/TMprisPlayerAdaptor.h"
#include "widgets/TMprisRootAdaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

const QString TMprisService::ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString TMprisService::PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

TMprisService::TMprisService(QObject* parent)
    : QObject(parent), bus(QStringLiteral("kavrien-no-bus")) {
    // Both adaptors are children of this object, and ExportAdaptors in Register publishes them.
    new TMprisRootAdaptor(this);
    new TMprisPlayerAdaptor(this);
}

bool TMprisService::Register(const QString& name) {
    // Only a bus the session names: asking Qt for the session bus without one would have
    // the D-Bus library start a bus daemon of its own for the X display.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object is in place before a name is taken, so a caller that sees the name finds it.
    if (!bus.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    const QString wanted = QStringLiteral("org.mpris.MediaPlayer2.") + name;
    // For name "x" and pid 4242 it tries org.mpris.MediaPlayer2.x, then
    // org.mpris.MediaPlayer2.x.instance4242.
    for (const QString& candidate :
         {wanted, wanted + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid())}) {
        if (bus.registerService(candidate)) {
            busName = candidate;
            return true;
        }
    }
    // Neither name was free: the object is taken off again and busName stays empty.
    bus.unregisterObject(ObjectPath);
    return false;
}

void TMprisService::Unregister() {
    if (!IsRegistered())
        return;
    bus.unregisterService(busName);
    bus.unregisterObject(ObjectPath);
    // An empty busName makes IsRegistered false, so SetState stops announcing.
    busName.clear();
}

QVariantMap TMprisService::Metadata() const {
    QVariantMap metadata;
    if (!state.Playing) {
        metadata.insert(QStringLiteral("mpris:trackid"),
                        QVariant::fromValue(QDBusObjectPath(
                            QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return metadata;
    }
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(
                        QStringLiteral("/org/kavrien/Player/Stream%1").arg(state.Stream))));
    metadata.insert(QStringLiteral("xesam:title"), state.Title);
    if (!ArtUrl.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), ArtUrl);
    return metadata;
}

QString TMprisState::PlaybackStatus() const {
    if (!Playing)
        return QStringLiteral("Stopped");
    return Interrupted ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

void TMprisService::SetState(const TMprisState& next) {
    if (next == state)
        return;
    const TMprisState before = state;
    state = next;
    // The state is kept while unregistered, so reads after registration see it.
    if (!IsRegistered())
        return;
    QVariantMap changed;
    // Compared as strings because the status derives from two fields: Interrupted turning on while
    // playing changes "Playing" to "Paused".
    if (before.PlaybackStatus() != state.PlaybackStatus())
        changed.insert(QStringLiteral("PlaybackStatus"), state.PlaybackStatus());
    if (before.Playing != state.Playing)
        changed.insert(QStringLiteral("CanPause"), state.Playing);
    if (before.Playing != state.Playing || before.Title != state.Title ||
        before.Stream != state.Stream)
        changed.insert(QStringLiteral("Metadata"), Metadata());
    if (before.CanPlay != state.CanPlay)
        changed.insert(QStringLiteral("CanPlay"), state.CanPlay);
    if (before.CanGoNext != state.CanGoNext)
        changed.insert(QStringLiteral("CanGoNext"), state.CanGoNext);
    if (before.CanGoPrevious != state.CanGoPrevious)
        changed.insert(QStringLiteral("CanGoPrevious"), state.CanGoPrevious);
    if (before.Volume != state.Volume)
        changed.insert(QStringLiteral("Volume"), state.Volume);
    AnnounceChanges(PlayerInterface, changed);
}

void TMprisService::AnnounceChanges(const QString& interface, const QVariantMap& changed) {
    // If only Interrupted toggles while stopped, the status stays "Stopped", nothing changes, and
    // no signal is sent.
    if (changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // Interface name, changed values, and an empty list of invalidated properties.
    signal << interface << changed << QStringList();
    bus.send(signal);
}

void TMprisService::Later(const std::function<void()>& action) {
    // A zero timer queues the action on this object's event loop, so it runs after the current
    // call returns; it is dropped if this object is gone first.
    if (action)
        QTimer::singleShot(0, this, action);
}
