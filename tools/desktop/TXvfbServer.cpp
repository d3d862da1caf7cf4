/*
 * Brings up the X display a tool draws on. It either adopts a non-empty $DISPLAY, or forks an Xvfb
 * child and learns the display number that Xvfb writes down a pipe through -displayfd. Start
 * records the child's pid, the display and any error in the object. A pid above zero marks a
 * server of its own, which the destructor terminates and reaps. Both successful paths also set
 * QT_QPA_PLATFORM to xcb.
 */
#include "tools/desktop/TXvfbServer.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int StartTimeoutMs = 20000;

} // namespace

TXvfbServer::~TXvfbServer() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool TXvfbServer::Start(bool takeGivenDisplay, const QString& logFile) {
    if (const char* given = std::getenv("DISPLAY");
        takeGivenDisplay && given != nullptr && *given != '\0') {
        display = QString::fromLocal8Bit(given);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The server's own output goes to the log, never to the tool's output: a server that
    // held that open would keep whoever reads it (ctest) waiting after the tool died.
    const QByteArray logName =
        logFile.isEmpty() ? QByteArrayLiteral("/dev/null") : QFile::encodeName(logFile);
    const int log = open(logName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // Dies with the tool, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // PR_SET_PDEATHSIG only covers a parent that dies after the call. A different parent here
        // means the tool already died between fork and prctl, so the child quits instead of
        // starting an orphan server.
        if (getppid() != parent)
            _exit(127);
        close(fds[0]);
        // A copy of the tool's stderr at descriptor 3 or above, closed on exec. The failure
        // message below can still reach the tool after descriptors 1 and 2 point to the log, while
        // Xvfb itself never inherits it.
        const int toolStderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        dprintf(toolStderr, "Xvfb (package xvfb) cannot be started: %s\n", std::strerror(errno));
        _exit(127);
    }
    if (log >= 0)
        close(log);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    // Reads one byte at a time until a newline, end of file, or 20 s without data; e.g. Xvfb
    // writing "1\n" leaves number as "1" and the display becomes ":1". The parent closed its write
    // end above, so a child that exits gives end of file at once rather than a wait for the
    // time-out.
    while (poll(&p, 1, StartTimeoutMs) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        QFile said(logFile);
        error = QStringLiteral("Xvfb did not start (package xvfb)") +
                (said.open(QIODevice::ReadOnly)
                     ? QStringLiteral(": ") + QString::fromLocal8Bit(said.readAll())
                     : QString());
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return false;
    }
    display = QStringLiteral(":") + QString::fromStdString(number);
    setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}
