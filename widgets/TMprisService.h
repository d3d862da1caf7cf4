#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

// What the desktop's media controls (panels, lock screen, media keys forwarded by a desktop
// daemon) see of the player, and what they may ask of it.
struct TMprisState {
    bool Playing = false;
    // A stream is watched but shows nothing now (it failed and is tried again): "Paused",
    // never "Playing", to the desktop.
    bool Interrupted = false;
    QString Title;      // the stream as the caption names it; empty when nothing plays
    quint64 Stream = 0; // changes with every stream started, so that controls see a new one
    bool CanPlay = false;
    bool CanGoNext = false;
    bool CanGoPrevious = false;
    double Volume = 1.0; // 0 to 2.0, the volume bar's 0 to 200

    bool operator==(const TMprisState&) const = default;
    QString PlaybackStatus() const;
};

// The player on the session bus as org.mpris.MediaPlayer2 (with its Player interface) at
// /org/mpris/MediaPlayer2. Everything runs on the UI thread: Qt delivers the bus's calls to
// the adaptors through this object's thread.
//
// An action asked for over the bus runs after the call has been answered: an action may
// open a message box, and the caller must not wait on it.
class TMprisService : public QObject {
    Q_OBJECT

public:
    static const QString ObjectPath;
    static const QString PlayerInterface;

    struct TActions {
        std::function<void()> Raise;
        std::function<void()> Quit;
        std::function<void()> Play;
        std::function<void()> Stop;
        std::function<void()> Next;
        std::function<void()> Previous;
        std::function<void(double)> SetVolume;
    };

    explicit TMprisService(QObject* parent = nullptr);

    // Takes the name org.mpris.MediaPlayer2.<name> (with ".instance<pid>" when another copy
    // holds it) on the session bus. False, and nothing else, when there is no session bus.
    bool Register(const QString& name);
    bool IsRegistered() const { return !busName.isEmpty(); }
    // Gives the name back. Returns once the bus has it, so also after every answer sent
    // before, such as the one to Quit.
    void Unregister();
    QString BusName() const { return busName; }

    // Announces what changed since the last state (PropertiesChanged).
    void SetState(const TMprisState& state);
    const TMprisState& State() const { return state; }
    QVariantMap Metadata() const;

    QString Identity;
    QString DesktopEntry;
    QString ArtUrl; // a file URL of the program's icon; empty for none
    TActions Actions;

    // Runs an action after the bus call that asked for it has been answered.
    void Later(const std::function<void()>& action);

private:
    void AnnounceChanges(const QString& interface, const QVariantMap& changed);

    QDBusConnection bus;
    QString busName;
    TMprisState state;
};
