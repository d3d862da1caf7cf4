#pragma once

#include <QString>

#include <sys/types.h>

// The X server a tool (the benchmark, the soak) works on: the display of $DISPLAY when one
// is set and the tool takes it, else an Xvfb of the tool's own (1280x1024, 24 bits), which
// dies with the tool.
class TXvfbServer {
public:
    TXvfbServer() = default;
    ~TXvfbServer();
    TXvfbServer(const TXvfbServer&) = delete;
    TXvfbServer& operator=(const TXvfbServer&) = delete;

    // Sets $DISPLAY (and the xcb platform for Qt). False, with Error() saying why, when no
    // server can be had. With takeGivenDisplay false, an Xvfb of its own whatever $DISPLAY
    // says. The server's output goes to logFile (nowhere when empty).
    bool Start(bool takeGivenDisplay = true, const QString& logFile = QString());
    QString Display() const { return display; }
    bool IsOwn() const { return pid > 0; }
    QString Error() const { return error; }

private:
    pid_t pid = -1;
    QString display;
    QString error;
};
