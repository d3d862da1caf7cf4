#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

// The real client program on the soak's X server, driven as a user drives it: signed in
// through its login dialog with key presses, channels switched with double clicks on the
// channel list (xdotool), the picture looked at with screenshots.
class TSoakClient {
public:
    // wrapper: a command line the client runs under (a memory profiler, say); empty: none.
    TSoakClient(const QString& program, const QStringList& wrapper,
                const QProcessEnvironment& environment, const QString& outputFile);
    ~TSoakClient(); // kills the client if it still runs
    TSoakClient(const TSoakClient&) = delete;
    TSoakClient& operator=(const TSoakClient&) = delete;

    bool Start();
    // Signs in and waits for the channel list; false, with Error() saying why.
    bool SignIn(const QString& user, const QString& password);
    QString Error() const { return error; }

    // The client's process (under a wrapper: the wrapped program's), 0 when not found.
    qint64 Pid();
    bool IsRunning() const { return process.state() != QProcess::NotRunning; }

    // Double-clicks the row of the channel list; true when the caption names the channel
    // within timeoutMs.
    bool Watch(int row, const QString& channelName, int timeoutMs);
    // Whether the video area shows a picture that moves (two looks, gapMs apart).
    bool PictureMoves(int gapMs);
    // The names of visible top-level windows other than the main window: message boxes.
    QStringList OtherWindows();
    // Exit from the User menu; the exit code, or -1 when it did not end in time.
    int Exit(int timeoutMs);

private:
    QRect VideoArea();

    QString program;
    QStringList wrapper;
    QProcess process;
    QString user;
    unsigned long mainWindow = 0;
    int listTop = -1;
    QString error;
};
