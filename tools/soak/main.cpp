// kavrien-soak: the real client for a long session, as a user keeps it: signed in, switching
// channels every few seconds, the status poll running, against the stand-in service at its
// default keep-alive. Prints what the client holds every half minute and whether anything
// went wrong. See --help.

#include "tools/desktop/EventWait.h"
#include "tools/desktop/TDemoService.h"
#include "tools/desktop/TSoundServer.h"
#include "tools/desktop/TXvfbServer.h"
#include "tools/soak/TLibraryOnlyRun.h"
#include "tools/soak/TProcessFigures.h"
#include "tools/soak/TSoakClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Where in a stream's life the figures are taken: playing, past the start.
constexpr int SampleAfterSwitchMs = 1500;

// Goes to stdout with exit code 0 for --help, and to stderr with exit code 2 after a problem.
// --library-child and --urls are not listed here; only the soak passes them, to its own child.
const char* const UsageText =
    R"(Usage: kavrien-soak [options]

Runs the real client (kavrien-player of the build) on an Xvfb of its own against the
stand-in service with the demo channels, signs in with key presses and switches channels
with double clicks on the channel list every few seconds, for as long as asked. The
client's status poll runs, and the service keeps its connections alive as web servers do
(5 s). Every half minute it prints the client's resident memory, threads, open files,
switches done, reconnects and failures (taken a moment after a switch, so that they
compare); at the end whether the client is alive and shows no message box, how its memory
grew per 100 switches after the warm-up, and it exits the client from its menu. The exit
code is 1 on any fault: a switch whose caption did not follow, a picture that stood still,
a message box, a stream asked for again although the service never failed (a false alarm
of the client's stream watch), a client that died or did not exit cleanly, or threads or
open files that kept growing.

Options:
  --minutes N          how long (default 30)
  --switch-seconds S   a switch every S seconds (default 4)
  --report-seconds R   figures every R seconds (default 30)
  --warmup N           switches before the memory growth is measured (default 50)
  --library-only       the library alone instead of the client: each stream gets a new
                       instance and media player with the client's start options, freed
                       before the next (what the client's player control does), in a plain
                       window; shows which part of the growth is the library's own
  --library-option O   with --library-only: one more start option for the library (say
                       --aout=adummy), to see what a module adds; repeatable
  --wrap "COMMAND"     run the client under this command (a profiler, say), split at blanks
  --no-sound-server    play without the sound server (PulseAudio in its default
                       configuration, of the soak's own) that it otherwise starts, as a
                       desktop has one; with it, a stream left muted, or a mute the server
                       remembers for later streams, is a fault
  --help               this text
)";

// Defaults match the usage text. LibraryChild and Urls are set only on the command line that the
// soak builds for its library child.
struct TOptions {
    double Minutes = 30;
    int SwitchSeconds = 4;
    int ReportSeconds = 30;
    int Warmup = 50;
    bool LibraryOnly = false;
    bool SoundServer = true;
    QStringList LibraryOptions;
    QStringList Wrapper;
    // The child that plays with the library alone.
    bool LibraryChild = false;
    QList<QByteArray> Urls;
};

// Never returns: exit code 2 after a problem, 0 for --help.
[[noreturn]] void Usage(const char* problem) {
    if (problem != nullptr)
        std::fprintf(stderr, "kavrien-soak: %s\n\n", problem);
    std::fputs(UsageText, problem != nullptr ? stderr : stdout);
    std::exit(problem != nullptr ? 2 : 0);
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        // Reads the next argument and advances i. A missing argument ends the program through
        // Usage. Flags such as --no-sound-server never call this, so they take no value.
        const auto value = [&]() -> QByteArray {
            if (i + 1 >= argc)
                Usage("an option needs a value");
            return argv[++i];
        };
        // Only the numeric conversions set ok, so "--minutes abc" leaves it false.
        bool ok = true;
        if (arg == "--help")
            Usage(nullptr);
        else if (arg == "--minutes")
            options.Minutes = value().toDouble(&ok);
        else if (arg == "--switch-seconds")
            options.SwitchSeconds = value().toInt(&ok);
        else if (arg == "--report-seconds")
            options.ReportSeconds = value().toInt(&ok);
        else if (arg == "--warmup")
            options.Warmup = value().toInt(&ok);
        else if (arg == "--no-sound-server")
            options.SoundServer = false;
        else if (arg == "--library-only")
            options.LibraryOnly = true;
        else if (arg == "--library-option")
            options.LibraryOptions << QString::fromLocal8Bit(value());
        else if (arg == "--wrap")
            options.Wrapper = QString::fromLocal8Bit(value()).split(' ', Qt::SkipEmptyParts);
        else if (arg == "--library-child")
            options.LibraryChild = true;
        else if (arg == "--urls")
            options.Urls = value().split(',');
        else
            Usage("unknown option");
        if (!ok)
            Usage("an option needs a number");
    }
    // Minutes may be a fraction: 0.5 runs for thirty seconds. A warm-up of 0 measures growth from
    // the first sample.
    if (options.Minutes <= 0 || options.SwitchSeconds < 1 || options.ReportSeconds < 1 ||
        options.Warmup < 0)
        Usage("the times must be positive");
    return options;
}

struct TSample {
    double Seconds = 0;
    int Switches = 0;
    TProcessFigures Figures;
};

// The slope of a figure over switches, per 100 switches, by least squares over the samples
// after the warm-up; nothing when there are too few.
std::optional<double> GrowthPer100Switches(const std::vector<TSample>& samples, int warmup,
                                           double TProcessFigures::*figure) {
    // The ordinary least-squares slope of the figure against the switch count. Samples before the
    // warm-up, samples of a dead process and unknown (-1) figures are skipped. Example: points at
    // 50, 100 and 150 switches with 200, 201 and 202 MiB give n 3, sx 300, sy 603, sxx 35000, sxy
    // 60400 and spread 15000. The slope is (181200 - 180900) / 15000 = 0.02 MiB per switch, which
    // is 2 MiB per 100 switches.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const TSample& s : samples) {
        if (s.Switches < warmup || !s.Figures.Alive || s.Figures.*figure < 0)
            continue;
        n += 1;
        sx += s.Switches;
        sy += s.Figures.*figure;
        sxx += double(s.Switches) * s.Switches;
        sxy += s.Switches * s.Figures.*figure;
    }
    const double spread = n * sxx - sx * sx;
    // Fewer than three points, or all points at one switch count (spread 0), give no slope.
    if (n < 3 || spread <= 0)
        return std::nullopt;
    return 100.0 * (n * sxy - sx * sy) / spread;
}

void Say(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Fixed field widths keep the columns aligned from one report to the next. An unknown heap prints
// as -1.0.
QString Figures(const TSample& s) {
    return QStringLiteral("t=%1 s  switches %2  rss %3 MiB  heap %4 MiB  threads %5  open files %6")
        .arg(int(s.Seconds), 5)
        .arg(s.Switches, 4)
        .arg(s.Figures.RssMiB, 6, 'f', 1)
        .arg(s.Figures.LiveHeapMiB, 6, 'f', 1)
        .arg(s.Figures.Threads, 3)
        .arg(s.Figures.OpenFiles, 3);
}

// The demo channels' ids and names, in the list's order.
QList<QPair<QByteArray, QString>> DemoChannels() {
    // Keeps only lines with exactly three ;-separated fields that do not start with #. The list
    // keeps the file's order, and the main loop relies on that order to match each clicked row to
    // its channel name.
    QList<QPair<QByteArray, QString>> channels;
    QFile file(QStringLiteral(KAVRIEN_DEMO_DATA "/channels.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return channels;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(';');
        if (parts.size() == 3 && !line.startsWith('#'))
            channels.append({parts[0], QString::fromUtf8(parts[1])});
    }
    return channels;
}

int Run(const TOptions& options, int argc, char** argv) {
    // The objects below are destroyed in reverse order on every return. The client and the library
    // child therefore go before the sound server, the service and the X server.
    QCoreApplication application(argc, argv);
    TXvfbServer xServer;
    if (!xServer.Start(/*takeGivenDisplay=*/false)) {
        Say(QStringLiteral("kavrien-soak: ") + xServer.Error());
        return 2;
    }
    TDemoService service;
    if (!service.Start(QStringLiteral(KAVRIEN_SERVICE_PROGRAM), QStringLiteral(KAVRIEN_DEMO_DATA),
                       QStringLiteral(KAVRIEN_DEMO_CONTENT))) {
        Say(QStringLiteral("kavrien-soak: ") + service.Error());
        return 2;
    }
    // A temporary home for the client's configuration and the soak's own files. It is left on disk
    // only when the run had faults.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kavrien-soak-XXXXXX"));
    const QList<QPair<QByteArray, QString>> channels = DemoChannels();
    // At least two channels are needed so that every switch goes to a channel other than the one
    // playing.
    if (!home.isValid() || channels.size() < 2) {
        Say(QStringLiteral("kavrien-soak: no temporary folder or no demo channels"));
        return 2;
    }
    // Before the environment is taken: the server's address goes with it to the client.
    TSoundServer sound;
    if (options.SoundServer && !sound.Start(home.path() + QStringLiteral("/sound"))) {
        Say(QStringLiteral("kavrien-soak: ") + sound.Error());
        return 2;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("KAVRIEN_API_URL"),
                       QString::fromLatin1(service.ApiBaseUrl()));
    environment.insert(QStringLiteral("KAVRIEN_CA_FILE"), service.CaFile());
    // Removed so that a value from the soak's own environment does not reach the client.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString heapReport = home.path() + QStringLiteral("/live-heap.txt");
    environment.insert(QStringLiteral("KAVRIEN_HEAP_REPORT"), heapReport);
    // With these two set, the preloaded heap report writes the client's live heap to heapReport,
    // and ReadProcessFigures reads it from there.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KAVRIEN_HEAP_REPORT_LIBRARY));
    const QString output = home.path() + QStringLiteral("/client-output.txt");

    int faults = 0;
    const auto fault = [&](const QString& what) {
        ++faults;
        Say(QStringLiteral("  FAULT: ") + what);
    };
    std::vector<TSample> samples;
    QElapsedTimer clock;
    int switches = 0;

    std::unique_ptr<TSoakClient> client;
    QProcess libraryChild;
    // Streams asked for (cmd=link): one per switch, more when the client thought a stream
    // had failed and asked for it again.
    int links = 0;
    // Adds the cmd=link requests the service has counted since the last call to links. Each switch
    // needs one request, so whatever exceeds switches was asked for again: 40 switches and 42
    // links give 2. With the library child there is no client, so links stays 0 and the result is
    // 0.
    const auto reconnects = [&] {
        if (client) {
            const int taken = service.TakeRequestCount("cmd=link&");
            if (taken > 0)
                links += taken;
        }
        return std::max(0, links - switches);
    };
    qint64 pid = 0;
    if (options.LibraryOnly) {
        QStringList urls;
        for (const auto& channel : channels)
            urls << QString::fromLatin1(service.StreamUrl(channel.first));
        libraryChild.setProcessEnvironment(environment);
        // The library talks a lot on standard error (no sound card, and so on).
        libraryChild.setStandardErrorFile(QProcess::nullDevice());
        // The child is this same program started with --library-child, which main sends straight
        // to RunLibraryOnly. The switch time is passed in seconds and turned into milliseconds
        // there.
        QStringList arguments{QStringLiteral("--library-child"), QStringLiteral("--urls"),
                              urls.join(','), QStringLiteral("--switch-seconds"),
                              QString::number(options.SwitchSeconds)};
        for (const QString& option : options.LibraryOptions)
            arguments << QStringLiteral("--library-option") << option;
        libraryChild.start(QCoreApplication::applicationFilePath(), arguments);
        if (!libraryChild.waitForStarted(10000)) {
            Say(QStringLiteral("kavrien-soak: the library's run did not start"));
            return 2;
        }
        // In library mode, the process sampled is the child itself.
        pid = libraryChild.processId();
        Say(QStringLiteral("kavrien-soak: the library alone, a new instance every %1 s, for %2 "
                           "minutes")
                .arg(options.SwitchSeconds)
                .arg(options.Minutes));
    } else {
        client = std::make_unique<TSoakClient>(QStringLiteral(KAVRIEN_CLIENT_PROGRAM),
                                               options.Wrapper, environment, output);
        if (!client->Start() ||
            !client->SignIn(QStringLiteral("anna"), QStringLiteral("Sunflower-9"))) {
            Say(QStringLiteral("kavrien-soak: ") + client->Error());
            return 2;
        }
        // Read only after SignIn, because under a wrapper the pid comes from the main window found
        // there.
        pid = client->Pid();
        Say(QStringLiteral("kavrien-soak: the client signed in as anna, a switch every %1 s, "
                           "for %2 minutes, on X server %3")
                .arg(options.SwitchSeconds)
                .arg(options.Minutes)
                .arg(xServer.Display()));
    }
    clock.start();
    // Switches fall due at 0, S, 2S and so on, and reports at R, 2R and so on. The first switch
    // therefore comes at once.
    const qint64 endMs = qint64(options.Minutes * 60000);
    qint64 nextSwitchMs = 0;
    qint64 nextReportMs = 0;
    QStringList boxesSeen;
    bool alive = true;
    // Figures are taken at the same point of every stream's life, a while after its
    // switch, so that they compare: memory comes and goes with each switch.
    const auto sample = [&] {
        // Waiting first places every sample SampleAfterSwitchMs after the switch that led to it.
        RunEventsFor(SampleAfterSwitchMs);
        const TSample taken{clock.elapsed() / 1000.0, switches,
                            ReadProcessFigures(pid_t(pid), heapReport)};
        samples.push_back(taken);
        Say(Figures(taken) +
            QStringLiteral("  reconnects %1  failures %2").arg(reconnects()).arg(faults));
        // A process that is gone ends the main loop at its next test.
        alive = taken.Figures.Alive;
        // Skipped for the baseline sample, which is taken before any switch.
        if (client && alive && switches > 0 && !client->PictureMoves(600))
            fault(QStringLiteral("the picture stands still after switch %1").arg(switches));
    };
    // A baseline taken before the first switch. The next report falls due one report period later.
    sample();
    nextReportMs = options.ReportSeconds * 1000;
    while (clock.elapsed() < endMs && alive) {
        const bool reportDue = clock.elapsed() >= nextReportMs;
        if (options.LibraryOnly) {
            bool switched = false;
            // Each line from the child that starts with "switched" counts as one switch. Other
            // output is read and dropped.
            while (libraryChild.canReadLine()) {
                if (libraryChild.readLine().startsWith("switched")) {
                    ++switches;
                    switched = true;
                }
            }
            // A due report waits for the next switch, so it is still taken a fixed time after one.
            if (switched && reportDue) {
                nextReportMs += options.ReportSeconds * 1000;
                sample();
            }
            RunEventsFor(50);
            alive = alive && libraryChild.state() != QProcess::NotRunning;
            continue;
        }
        if (clock.elapsed() >= nextSwitchMs) {
            nextSwitchMs += options.SwitchSeconds * 1000;
            // Rows start at 1 and wrap around. With 3 channels, switches 0, 1, 2 and 3 go to rows
            // 1, 2, 0 and 1, so row 0 is first chosen on the third switch.
            const int row = (switches + 1) % int(channels.size());
            if (!client->Watch(row, channels[row].second, 15000))
                fault(QStringLiteral("switch %1 to %2: the caption did not follow")
                          .arg(switches + 1)
                          .arg(channels[row].second));
            // Counted even when the caption did not follow, because reconnects compares against
            // the switches asked for.
            ++switches;
            const QStringList others = client->OtherWindows();
            for (const QString& name : others) {
                // Each window name is a fault only the first time it shows, so a box left open is
                // not counted again at every switch.
                if (!boxesSeen.contains(name)) {
                    boxesSeen << name;
                    fault(QStringLiteral("a window \"%1\" showed").arg(name));
                }
            }
            // Reports are taken only right after a switch here as well, so they fall at the same
            // point of a stream's life.
            if (reportDue) {
                nextReportMs += options.ReportSeconds * 1000;
                sample();
            }
        }
        alive = alive && client->IsRunning();
        RunEventsFor(100);
    }

    // A last sample with no wait, taken wherever the loop stopped.
    const TSample last{clock.elapsed() / 1000.0, switches,
                       ReadProcessFigures(pid_t(pid), heapReport)};
    samples.push_back(last);
    // This last call also takes the link requests made since the previous sample.
    const int falseAlarms = reconnects();
    Say(Figures(last) +
        QStringLiteral("  reconnects %1  failures %2").arg(falseAlarms).arg(faults));
    Say(QString());
    if (client)
        Say(QStringLiteral("streams asked for: %1, for %2 switches").arg(links).arg(switches));
    if (falseAlarms > 0)
        fault(QStringLiteral("%1 streams were asked for again while the service stood")
                  .arg(falseAlarms));
    if (!last.Figures.Alive)
        fault(QStringLiteral("the client is gone"));
    Say(QStringLiteral("client alive at the end: %1").arg(last.Figures.Alive ? "yes" : "no"));
    if (client)
        Say(QStringLiteral("message boxes: %1")
                .arg(boxesSeen.isEmpty() ? QStringLiteral("none") : boxesSeen.join(", ")));

    // Growth after the warm-up: memory as a rate, threads and files as what was added.
    const TSample* warm = nullptr;
    // warm is the first live sample at or after the warm-up. Its threads and open files are the
    // baseline for the growth checks.
    for (const TSample& s : samples) {
        if (s.Switches >= options.Warmup && s.Figures.Alive) {
            warm = &s;
            break;
        }
    }
    // The last sample must be alive too, because a dead process's figures keep their zero
    // defaults.
    if (warm != nullptr && last.Figures.Alive) {
        Say(QStringLiteral("resident memory: %1 MiB at the first sample, %2 MiB after %3 "
                           "switches, %4 MiB at the end; live heap %5, %6, %7 MiB")
                .arg(samples.front().Figures.RssMiB, 0, 'f', 1)
                .arg(warm->Figures.RssMiB, 0, 'f', 1)
                .arg(warm->Switches)
                .arg(last.Figures.RssMiB, 0, 'f', 1)
                .arg(samples.front().Figures.LiveHeapMiB, 0, 'f', 1)
                .arg(warm->Figures.LiveHeapMiB, 0, 'f', 1)
                .arg(last.Figures.LiveHeapMiB, 0, 'f', 1));
        // Resident memory and live heap each get a slope only from samples at or after the
        // warm-up; both must exist to be printed.
        const std::optional<double> rss =
            GrowthPer100Switches(samples, options.Warmup, &TProcessFigures::RssMiB);
        const std::optional<double> heap =
            GrowthPer100Switches(samples, options.Warmup, &TProcessFigures::LiveHeapMiB);
        if (rss && heap)
            Say(QStringLiteral("growth after the warm-up, per 100 switches: resident memory %1 "
                               "MiB, live heap %2 MiB (least squares over %3 switches)")
                    .arg(*rss, 0, 'f', 2)
                    .arg(*heap, 0, 'f', 2)
                    .arg(last.Switches - warm->Switches));
        else
            Say(QStringLiteral("growth after the warm-up: too few samples"));
        Say(QStringLiteral("threads %1 -> %2, open files %3 -> %4 after the warm-up")
                .arg(warm->Figures.Threads)
                .arg(last.Figures.Threads)
                .arg(warm->Figures.OpenFiles)
                .arg(last.Figures.OpenFiles));
        // A thread or a file per switch would add hundreds; a few come and go with playback.
        if (last.Figures.Threads > warm->Figures.Threads + 20)
            fault(QStringLiteral("threads kept growing"));
        if (last.Figures.OpenFiles > warm->Figures.OpenFiles + 30)
            fault(QStringLiteral("open files kept growing"));
    } else {
        Say(QStringLiteral("growth: the run ended before the warm-up did"));
    }
    if (options.SoundServer) {
        // A muted stream is one the user does not hear; a remembered mute silences the next.
        QList<TSoundServer::TSinkInput> inputs;
        QList<TSoundServer::TStoredStream> stored;
        // A failed query counts as one fault. The lists are then looped over with whatever they
        // hold.
        if (!TSoundServer::SinkInputs(inputs) || !TSoundServer::StoredStreams(stored))
            fault(QStringLiteral("the sound server could not be asked"));
        for (const TSoundServer::TSinkInput& input : inputs) {
            if (input.Mute)
                fault(QStringLiteral("a stream plays muted (%1)").arg(input.Application));
        }
        for (const TSoundServer::TStoredStream& entry : stored) {
            if (entry.Mute)
                fault(QStringLiteral("the sound server remembers a mute for %1").arg(entry.Key));
        }
        Say(QStringLiteral("sound: %1 stream(s) playing, %2 entr(ies) remembered by the server")
                .arg(inputs.size())
                .arg(stored.size()));
    }
    // Exit is tried only on a live client. Any code other than 0, including -1 when it did not end
    // within 30 s, is a fault.
    if (client && last.Figures.Alive) {
        const int code = client->Exit(30000);
        Say(QStringLiteral("exit from the menu: %1")
                .arg(code < 0 ? QStringLiteral("did not end")
                              : QStringLiteral("code %1").arg(code)));
        if (code != 0)
            fault(QStringLiteral("the client did not exit cleanly"));
    }
    // The library child never ends by itself, so it is killed here.
    if (options.LibraryOnly) {
        libraryChild.kill();
        libraryChild.waitForFinished(5000);
    }
    Say(faults == 0 ? QStringLiteral("soak: clean")
                    : QStringLiteral("soak: %1 fault(s); the client's output is in %2")
                          .arg(faults)
                          .arg(output));
    // The temporary folder, with the client's output, is kept only when there were faults, so the
    // path printed above still exists.
    if (faults != 0)
        home.setAutoRemove(false);
    return faults == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const TOptions options = ParseOptions(argc, argv);
    // The library child's run never returns. SwitchSeconds 4, for example, becomes 4000 ms here.
    if (options.LibraryChild)
        RunLibraryOnly(argc, argv, options.Urls, options.LibraryOptions,
                       options.SwitchSeconds * 1000);
    return Run(options, argc, argv);
}
