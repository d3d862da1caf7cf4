/*
 * Runs mpv as a child process and times channel switches in it, so they can be compared with the
 * client's. Start launches mpv with a bare window over the watched region, then connects to its
 * JSON IPC Unix socket. Switch arms the frame watcher, sends a loadfile command, and waits until
 * the watcher reports the picture moving. It then reads the watcher's Seen and Trail into a
 * TZapTimes. Send, Load and IntProperty write newline-ended JSON commands and drain or poll
 * replies without blocking. Stop asks mpv to quit, kills it if it lingers, and removes the socket
 * file; Start and the destructor both call it.
 */
#include "tools/bench/TMpvZapRun.h"

#include "tools/bench/TClientZapRun.h"

#include "tools/desktop/EventWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int StartTimeoutMs = 20000;
constexpr int QuitTimeoutMs = 5000;

double MsBetween(TFrameWatcher::TClock::time_point from, TFrameWatcher::TClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QByteArray JsonString(const QByteArray& text) {
    QByteArray quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

TMpvZapRun::TMpvZapRun(TFrameWatcher& watcher) : watcher(watcher) {}

TMpvZapRun::~TMpvZapRun() {
    Stop();
}

bool TMpvZapRun::Start(const QRect& region, int volume) {
    Stop();
    // The process id in the name keeps benches running at the same time from sharing a socket.
    // Removing a leftover file lets mpv create its own.
    socketPath =
        QDir::tempPath() +
        QStringLiteral("/kavrien-zap-bench-mpv-%1.socket").arg(QCoreApplication::applicationPid());
    QFile::remove(socketPath);
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // Its defaults, as a user runs it, without a user's configuration; only the window is
    // placed and kept bare, so that the watcher sees the picture alone.
    process->start(QStringLiteral("mpv"),
                   {QStringLiteral("--no-config"), QStringLiteral("--idle=yes"),
                    QStringLiteral("--force-window=yes"), QStringLiteral("--no-border"),
                    QStringLiteral("--ontop"),
                    QStringLiteral("--geometry=%1x%2+%3+%4")
                        .arg(region.width())
                        .arg(region.height())
                        .arg(region.x())
                        .arg(region.y()),
                    QStringLiteral("--autofit-larger=100%x100%"), QStringLiteral("--no-osc"),
                    QStringLiteral("--osd-level=0"), QStringLiteral("--no-input-default-bindings"),
                    // No status line on the benchmark's output; messages stay.
                    QStringLiteral("--quiet"), QStringLiteral("--volume=%1").arg(volume),
                    QStringLiteral("--input-ipc-server=") + socketPath});
    if (!process->waitForStarted(StartTimeoutMs)) {
        error = QStringLiteral("mpv does not start (the Debian package mpv): ") +
                process->errorString();
        process.reset();
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // Copies at most one byte less than sun_path, so the zeroed address keeps its terminating
    // zero; a longer path is cut.
    std::memcpy(address.sun_path, path.constData(),
                std::min<std::size_t>(std::size_t(path.size()), sizeof(address.sun_path) - 1));
    // mpv creates the socket some time after it starts, so connecting is retried until the
    // timeout. It stops early if mpv exits, which leaves socket at -1 and fails below.
    const bool connected = RunEventsUntil(
        [&] {
            if (process->state() != QProcess::Running)
                return true;
            // A socket whose connect failed is closed, and a new one is made for each attempt.
            socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return true;
            ::close(socket);
            socket = -1;
            return false;
        },
        StartTimeoutMs);
    if (!connected || socket < 0) {
        error = QStringLiteral("mpv's IPC socket %1 did not open").arg(socketPath);
        Stop();
        return false;
    }
    // Its window shows black until the first stream.
    RunEventsFor(500);
    return true;
}

void TMpvZapRun::Stop() {
    if (socket >= 0) {
        // The quit command is sent before the socket is closed; if it cannot be sent, the wait
        // below still ends in a kill.
        Send(R"({"command":["quit"]})");
        ::close(socket);
        socket = -1;
    }
    if (process != nullptr) {
        if (!process->waitForFinished(QuitTimeoutMs)) {
            process->kill();
            process->waitForFinished(QuitTimeoutMs);
        }
        process.reset();
    }
    if (!socketPath.isEmpty())
        QFile::remove(socketPath);
}

qint64 TMpvZapRun::ProcessId() const {
    return process != nullptr ? process->processId() : 0;
}

bool TMpvZapRun::Send(const QByteArray& command) {
    if (!Write(command))
        return false;
    // Its answers and events are not needed: read what is there, so that it never blocks.
    char buffer[4096];
    while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    return true;
}

bool TMpvZapRun::Write(const QByteArray& command) {
    const QByteArray line = command + '\n';
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::send(socket, line.constData() + written,
                                 std::size_t(line.size() - written), MSG_NOSIGNAL);
        // A send interrupted by a signal is retried. MSG_NOSIGNAL turns a closed peer into an
        // error instead of SIGPIPE.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

bool TMpvZapRun::Load(const QByteArray& url, bool deinterlace) {
    // Sets deinterlacing before loading, so the new file starts with it. The load is not sent if
    // the first command fails.
    return Send(QByteArray(R"({"command":["set_property","deinterlace",)") +
                (deinterlace ? "true" : "false") + "]}") &&
           Send(R"({"command":["loadfile",)" + JsonString(url) + R"(,"replace"]})");
}

std::optional<qint64> TMpvZapRun::IntProperty(const char* name) {
    // What mpv said before is dropped; the answer is read from what comes after.
    char drained[4096];
    while (::recv(socket, drained, sizeof drained, MSG_DONTWAIT) > 0) {
    }
    // The request id is looked for in each reply line, to tell this answer from events and other
    // replies.
    if (!Write(QByteArray(R"({"command":["get_property",")") + name + R"("],"request_id":4711})"))
        return std::nullopt;
    QByteArray received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{socket, POLLIN, 0};
        // Polls in 50 ms slices until one second has passed since the request.
        if (::poll(&readable, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            continue;
        received.append(buffer, n);
        for (const QByteArray& line : received.split('\n')) {
            if (!line.contains(R"("request_id":4711)"))
                continue;
            const qsizetype at = line.indexOf(R"("data":)");
            if (at < 0)
                return std::nullopt;
            bool ok = false;
            // For {"data":1234,"request_id":4711} the text after "data": is "1234,...", and the
            // part before the first comma gives 1234. A non-number there, such as null, gives
            // nullopt.
            const qint64 value = line.mid(at + 7).split(',').front().toLongLong(&ok);
            return ok ? std::optional<qint64>(value) : std::nullopt;
        }
    }
    return std::nullopt;
}

TZapTimes TMpvZapRun::Switch(const QByteArray& url, int picture, int timeoutMs) {
    TZapTimes times;
    // Armed before the load is sent, so nothing mpv shows escapes the watch. The previous picture
    // is the one from the last Switch, so Trail's Gone refers to the old channel.
    watcher.Arm(picture, previousPicture);
    previousPicture = picture;
    const auto start = TFrameWatcher::TClock::now();
    if (!Send(R"({"command":["loadfile",)" + JsonString(url) + R"(,"replace"]})")) {
        watcher.Disarm();
        times.Error = QStringLiteral("mpv's IPC socket is closed");
        return times;
    }
    // The switch counts as done only once the picture moves, not just once it is seen.
    const bool moving = RunEventsUntil([&] { return watcher.Trail().Moving; }, timeoutMs);
    TFrameWatcher::TClock::time_point seenAt;
    TFrameWatcher::TClock::time_point notBefore;
    const bool seen = watcher.Seen(&seenAt, &notBefore);
    watcher.Disarm();
    StoreTrail(watcher.Trail(), start, times);
    if (seen) {
        times.FrameMs = MsBetween(start, seenAt);
        times.FrameNotBeforeMs = MsBetween(start, notBefore);
    }
    // A picture that was seen but did not move keeps its times and also gets an error.
    if (!seen)
        times.Error = QStringLiteral("no picture within %1 ms").arg(timeoutMs);
    else if (!moving)
        times.Error = QStringLiteral("the picture did not move within %1 ms").arg(timeoutMs);
    // Drain what it said meanwhile.
    char buffer[4096];
    // Drops the replies and events that piled up during the switch, so the socket buffer does not
    // fill.
    while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    return times;
}
