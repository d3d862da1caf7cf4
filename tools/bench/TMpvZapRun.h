#pragma once

#include "tools/bench/TFrameWatcher.h"
#include "tools/bench/TZapReport.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QProcess;

// The same streams in mpv, the player users compare us with: its own frameless window over
// the client's video area, switched with "loadfile" over its IPC socket, as a script or a
// remote would. UI thread.
class TMpvZapRun {
public:
    explicit TMpvZapRun(TFrameWatcher& watcher);
    ~TMpvZapRun(); // ends mpv
    TMpvZapRun(const TMpvZapRun&) = delete;
    TMpvZapRun& operator=(const TMpvZapRun&) = delete;

    // Starts mpv idle with its window on the region (screen pixels). False, with Error().
    bool Start(const QRect& region, int volume);
    void Stop();
    QString Error() const { return error; }

    // Loads the stream in place of the one that plays and waits until the watcher sees the
    // picture move (at most timeoutMs).
    TZapTimes Switch(const QByteArray& url, int picture, int timeoutMs);
    // Loads the stream without watching for it; with deinterlace, mpv's deinterlacing on
    // (off by default: it shows an interlaced stream's fields combed). False when the IPC
    // socket is closed.
    bool Load(const QByteArray& url, bool deinterlace);
    // An integer property of the player ("frame-drop-count"), or nothing when mpv does not
    // answer within a second.
    std::optional<qint64> IntProperty(const char* name);
    // mpv's process, for its CPU time; 0 when it does not run.
    qint64 ProcessId() const;

private:
    // Sends a command and drops what mpv said meanwhile; Write only sends it.
    bool Send(const QByteArray& command);
    bool Write(const QByteArray& command);

    TFrameWatcher& watcher;
    std::unique_ptr<QProcess> process;
    QString socketPath;
    int socket = -1;
    int previousPicture = -1;
    QString error;
};
