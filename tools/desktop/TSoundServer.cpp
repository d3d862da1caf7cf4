/*
 * Starts a private PulseAudio daemon in a forked child, points this process's PULSE_SERVER and
 * PULSE_COOKIE at it, and answers questions about it over the PulseAudio protocol.
 * TPulseConnection is a short-lived client: its constructor connects to whatever $PULSE_SERVER
 * names, and Finish pumps its main loop until one operation ends. Start polls with such
 * connections until one becomes ready, and SinkInputs and StoredStreams each open their own, so
 * they reach this daemon only after Start has set the environment. The destructor terminates and
 * reaps the child.
 */
#include "tools/desktop/TSoundServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <pulse/ext-stream-restore.h>
#include <pulse/pulseaudio.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Start waits up to this long for the daemon to accept a client, while each connection attempt and
// each query is capped at QueryTimeoutMs.
constexpr int StartTimeoutMs = 20000;
constexpr int QueryTimeoutMs = 5000;

int Percent(const pa_cvolume& volume) {
    // Averages the channels and rounds to the nearest percent of PA_VOLUME_NORM: adding half the
    // norm before the integer division turns 0.996 of the norm into 100 rather than 99.
    return static_cast<int>((pa_cvolume_avg(&volume) * 100 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

QString Property(const pa_proplist* list, const char* key) {
    // A null list or an unset key both give an empty string.
    const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
    return value != nullptr ? QString::fromUtf8(value) : QString();
}

// One connection to the server of $PULSE_SERVER, driven on the calling thread.
class TPulseConnection {
public:
    TPulseConnection() {
        Loop = pa_mainloop_new();
        Context = pa_context_new(pa_mainloop_get_api(Loop), "kavrien-sound-check");
        // PA_CONTEXT_NOAUTOSPAWN keeps the client from launching a server of its own when none
        // answers; a failed context or connect leaves Ready false.
        if (Context == nullptr ||
            pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(Context);
            if (state == PA_CONTEXT_READY) {
                Ready = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || waited.elapsed() > QueryTimeoutMs)
                return;
            // Iterates without blocking and sleeps briefly, so the timeout is checked between
            // steps; a failed or terminated state ends the wait at once.
            pa_mainloop_iterate(Loop, 0, nullptr);
            QThread::msleep(2);
        }
    }
    ~TPulseConnection() {
        if (Context != nullptr) {
            pa_context_disconnect(Context);
            pa_context_unref(Context);
        }
        pa_mainloop_free(Loop);
    }
    TPulseConnection(const TPulseConnection&) = delete;
    TPulseConnection& operator=(const TPulseConnection&) = delete;

    // Runs the operation to its end; false when it failed or took too long.
    bool Finish(pa_operation* operation) {
        // A null operation means the request could not be sent.
        if (operation == nullptr)
            return false;
        QElapsedTimer waited;
        waited.start();
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
               waited.elapsed() < QueryTimeoutMs) {
            pa_mainloop_iterate(Loop, 0, nullptr);
            QThread::msleep(1);
        }
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        // The operation is released whether it finished, failed or ran out of time.
        pa_operation_unref(operation);
        return done;
    }

    pa_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    bool Ready = false;
};

} // namespace

TSoundServer::~TSoundServer() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool TSoundServer::Start(const QString& folder) {
    const QString runtime = folder + QStringLiteral("/runtime");
    const QString config = folder + QStringLiteral("/config");
    if (!QDir().mkpath(runtime) || !QDir().mkpath(config)) {
        error = QStringLiteral("cannot make the folders under %1").arg(folder);
        return false;
    }
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string runtimeDir = QFile::encodeName(runtime).toStdString();
    const std::string configDir = QFile::encodeName(config).toStdString();
    const std::string home = QFile::encodeName(folder).toStdString();
    const std::string log = home + "/pulseaudio.log";
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // Dies with its owner, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before prctl took effect, in which case the death signal would
        // never come, so the child compares its parent with the pid saved before fork and quits.
        if (getppid() != parent)
            _exit(127);
        // Keeps a copy of the owner's stderr above fd 2 before the log takes over fds 1 and 2, so
        // a failed exec can still report there; close-on-exec keeps it out of pulseaudio.
        const int ownerStderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        // Runtime, config and home all lie under folder, so the daemon's socket, cookie and state
        // stay apart from the user's own.
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        unsetenv("PULSE_SERVER");
        unsetenv("DISPLAY"); // its X11 modules would tie it to a display that may go first
        // The distribution's default configuration; it stays until its owner ends.
        execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
               "--use-pid-file=no", static_cast<char*>(nullptr));
        dprintf(ownerStderr, "pulseaudio (package pulseaudio) cannot be started: %s\n",
                std::strerror(errno));
        _exit(127);
    }
    if (pid < 0) {
        error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Set only in the parent after fork; the socket path matches the runtime folder given to the
    // child, and every later TPulseConnection and every program started from here inherits both
    // values.
    setenv("PULSE_SERVER", ("unix:" + runtimeDir + "/pulse/native").c_str(), 1);
    setenv("PULSE_COOKIE", (configDir + "/pulse/cookie").c_str(), 1);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < StartTimeoutMs) {
        // A child that has already exited is reaped here and pid cleared, so nothing later signals
        // a pid that may have been reused.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        // Each poll opens and closes a fresh connection; success means the daemon accepts clients,
        // not merely that it runs.
        if (TPulseConnection().Ready)
            return true;
        QThread::msleep(50);
    }
    // The daemon's own reason is in the log; an exec failure went to the owner's stderr instead.
    QFile said(QString::fromStdString(log));
    error = QStringLiteral("pulseaudio did not start") +
            (said.open(QIODevice::ReadOnly)
                 ? QStringLiteral(": ") + QString::fromLocal8Bit(said.readAll())
                 : QString());
    // On timeout the still running child is terminated and reaped, leaving pid at -1 for the
    // destructor.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    return false;
}

bool TSoundServer::SinkInputs(QList<TSinkInput>& inputs) {
    // Cleared first, so entries from an earlier call never remain.
    inputs.clear();
    TPulseConnection connection;
    if (!connection.Ready)
        return false;
    // A lambda without captures converts to the C callback, and the list travels through the user
    // pointer; the final call with eol set adds nothing.
    const auto each = [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
        if (eol != 0 || info == nullptr)
            return;
        TSinkInput input;
        input.Application = Property(info->proplist, PA_PROP_APPLICATION_NAME);
        input.Role = Property(info->proplist, PA_PROP_MEDIA_ROLE);
        input.Mute = info->mute != 0;
        input.VolumePercent = Percent(info->volume);
        static_cast<QList<TSinkInput>*>(user)->append(input);
    };
    return connection.Finish(
        pa_context_get_sink_input_info_list(connection.Context, each, &inputs));
}

bool TSoundServer::StoredStreams(QList<TStoredStream>& entries) {
    entries.clear();
    TPulseConnection connection;
    if (!connection.Ready)
        return false;
    const auto each = [](pa_context*, const pa_ext_stream_restore_info* info, int eol, void* user) {
        if (eol != 0 || info == nullptr)
            return;
        TStoredStream entry;
        entry.Key = QString::fromUtf8(info->name);
        // An entry with no channels stores no volume, so VolumePercent stays 0 and HasVolume tells
        // that apart from a stored silence.
        entry.HasVolume = info->volume.channels > 0;
        entry.VolumePercent = entry.HasVolume ? Percent(info->volume) : 0;
        entry.Mute = info->mute != 0;
        static_cast<QList<TStoredStream>*>(user)->append(entry);
    };
    return connection.Finish(pa_ext_stream_restore_read(connection.Context, each, &entries));
}
