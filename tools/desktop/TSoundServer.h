#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

// A sound server as a desktop has one: PulseAudio started with the distribution's default
// configuration (its default.pa: stream-restore, and a null sink where the machine has no
// sound card), of the tool's or test's own, in a folder of its own, dying with it. Start
// points this process and every program it starts at it (PULSE_SERVER, PULSE_COOKIE).
class TSoundServer {
public:
    TSoundServer() = default;
    ~TSoundServer();
    TSoundServer(const TSoundServer&) = delete;
    TSoundServer& operator=(const TSoundServer&) = delete;

    // The server's runtime and state go under folder. False, with Error() saying why, when
    // it cannot be had.
    bool Start(const QString& folder);
    QString Error() const { return error; }

    // What the server has at the moment, read over its own protocol.
    struct TSinkInput {
        QString Application; // application.name
        QString Role;        // media.role, empty without one
        bool Mute = false;
        int VolumePercent = 0; // the average of the channels
    };
    // An entry of what the server remembers for later streams (stream-restore).
    struct TStoredStream {
        QString Key; // "sink-input-by-media-role:video", "sink-input-by-application-name:..."
        bool HasVolume = false;
        int VolumePercent = 0;
        bool Mute = false;
    };
    // False when the server could not be asked.
    static bool SinkInputs(QList<TSinkInput>& inputs);
    static bool StoredStreams(QList<TStoredStream>& entries);

private:
    pid_t pid = -1;
    QString error;
};
