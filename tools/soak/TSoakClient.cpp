/*
 * Drives the client program through X. Start launches it, directly or under a wrapper. SignIn
 * types the credentials into the login window, finds the main window by its caption, and waits
 * until a screenshot shows the channel list, storing its top as listTop. Watch, VideoArea and
 * PictureMoves place clicks and screenshot regions relative to mainWindow and listTop. Only SignIn
 * sets those two, so it must succeed before the other calls. The destructor kills a client that
 * still runs.
 */
#include "tools/soak/TSoakClient.h"

#include "tools/desktop/EventWait.h"
#include "tools/desktop/TXDesktop.h"

#include <QColor>
#include <QDir>
#include <QRegularExpression>

namespace {

using X = TXDesktop;

// Height of one channel-list row in pixels: row 2 is clicked at y = listTop + 32 + 8.
constexpr int RowHeight = 16;

} // namespace

TSoakClient::TSoakClient(const QString& program, const QStringList& wrapper,
                         const QProcessEnvironment& environment, const QString& outputFile)
    : program(program), wrapper(wrapper) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(outputFile);
}

TSoakClient::~TSoakClient() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool TSoakClient::Start() {
    // Under a wrapper, the wrapper's first word is the program started, and the client program
    // becomes the last argument after the wrapper's own arguments.
    if (wrapper.isEmpty())
        process.start(program, {});
    else
        process.start(wrapper.first(), wrapper.mid(1) << program);
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("cannot start ") + (wrapper.isEmpty() ? program : wrapper.first());
        return false;
    }
    return true;
}

// Without a wrapper this is the started process. With one, it is 0 until SignIn has found the main
// window.
qint64 TSoakClient::Pid() {
    if (wrapper.isEmpty())
        return process.processId();
    // The wrapper starts the client as a child of its own: the window names its process.
    return mainWindow != 0 ? X::WindowPid(mainWindow) : 0;
}

bool TSoakClient::SignIn(const QString& userName, const QString& password) {
    user = userName;
    const unsigned long login = X::FindWindow(QStringLiteral("^Kavrien Login"), 60000);
    if (login == 0) {
        error = QStringLiteral("no login dialog");
        return false;
    }
    X::Type(login, userName);
    X::Key(login, QStringLiteral("Tab"));
    X::Type(login, password);
    X::Key(login, QStringLiteral("Return"));
    mainWindow = X::FindWindow(QStringLiteral("^Kavrien Player \\(") +
                                   QRegularExpression::escape(userName) + "\\)$",
                               60000);
    if (mainWindow == 0) {
        error = QStringLiteral("no main window after the sign-in");
        return false;
    }
    // No window manager activates it: the focus does, and the first activation asks for the
    // channel list.
    X::Focus(mainWindow);
    // listTop is assigned inside the wait, so it holds the value read from the first screenshot
    // that showed the list.
    if (!RunEventsUntil([this] { return (listTop = ChannelListTop(X::Grab(mainWindow))) > 0; },
                        60000)) {
        error = QStringLiteral("no channel list in the window");
        return false;
    }
    return true;
}

bool TSoakClient::Watch(int row, const QString& channelName, int timeoutMs) {
    // The y coordinate aims at the vertical middle of the row, counted down from listTop.
    X::Click(mainWindow, 60, listTop + row * RowHeight + RowHeight / 2, 1, 2);
    const QString caption = QStringLiteral("Kavrien Player (%1) - %2").arg(user, channelName);
    // The switch counts as done only when the caption names both this user and the channel.
    return RunEventsUntil([&] { return X::WindowName(mainWindow) == caption; }, timeoutMs);
}

QRect TSoakClient::VideoArea() {
    const QRect bounds = X::WindowGeometry(mainWindow);
    // A 840 by 560 window with listTop 40 gives QRect(300, 60, 520, 430).
    return QRect(300, listTop + 20, bounds.width() - 320, bounds.height() - listTop - 90);
}

bool TSoakClient::PictureMoves(int gapMs) {
    const QRect area = VideoArea();
    const QImage first = X::Grab(mainWindow);
    RunEventsFor(gapMs);
    const QImage second = X::Grab(mainWindow);
    // samples is a quarter of the area's pixel count. A 400 by 300 area gives 30000, so the
    // picture counts as moving only when the second shot has more than 15000 colourful pixels and
    // more than 300 pixels changed between the shots.
    const int samples = (area.width() / 2) * (area.height() / 2);
    return CountColourfulPixels(second, area) > samples / 2 &&
           ChangedPixels(first, second, area) > samples / 100;
}

QStringList TSoakClient::OtherWindows() {
    QStringList names;
    // The client's top-level windows carry its program name as their class.
    const QList<QByteArray> ids =
        X::XDoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--maxdepth"), QStringLiteral("1"), QStringLiteral("--class"),
                    QStringLiteral("^kavrien-player$")})
            .split('\n');
    for (const QByteArray& id : ids) {
        // toULong gives 0 for the empty piece after the last newline, and that piece is skipped.
        const unsigned long window = id.trimmed().toULong();
        if (window != 0 && window != mainWindow)
            names.append(X::WindowName(window));
    }
    return names;
}

int TSoakClient::Exit(int timeoutMs) {
    // Opens the User menu by its accelerator, then chooses Exit with e.
    X::Key(mainWindow, QStringLiteral("alt+u"));
    X::Key(mainWindow, QStringLiteral("e"));
    if (!RunEventsUntil([this] { return process.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    // A crash returns -1, the same as a client that did not end in time.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
