/*
 * Declares the adaptor for the Player interface; Qt exports each Q_PROPERTY and public slot on the
 * bus under the interface named in Q_CLASSINFO. The answers that never change are written inline:
 * rate 1.0, position 0, no seeking.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

// Only a pointer is held, so a forward declaration is enough.
class TMprisService;

// org.mpris.MediaPlayer2.Player over the service's state. A live stream has no position to
// seek and no pause: Pause stops it, as the stop button does.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    // The service becomes the adaptor's QObject parent, so the adaptor is destroyed with it.
    explicit TMprisPlayerAdaptor(TMprisService* service);

    QString PlaybackStatus() const;
    // Also read for MinimumRate and MaximumRate, so all three are 1.0 and no other rate is
    // offered.
    double Rate() const { return 1.0; }
    // A written rate is accepted and discarded; Rate stays 1.0.
    void SetRate(double) {}
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double volume);
    // Always 0, in line with CanSeek being false.
    qlonglong Position() const { return 0; }
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const { return false; }
    bool CanControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Seek, SetPosition and OpenUri exist so that calls to them succeed, but they do nothing.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    // Valid as long as the adaptor lives, since the service is its parent.
    TMprisService* service;
};
