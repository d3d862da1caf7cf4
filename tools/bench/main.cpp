// kavrien-zap-bench: what the user sees of a channel switch, from the watch action to the
// new channel's picture moving, beside mpv switching the same streams. See --help.

#include "app/TMainForm.h"
#include "platform/ProcessExit.h"
#include "platform/TToolTipFilter.h"
#include "player/TVlcPlayer.h"
#include "player/VlcBinding.h"
#include "settings/Settings.h"
#include "tools/bench/TClientZapRun.h"
#include "tools/bench/TDirectZapRun.h"
#include "tools/bench/TFrameWatcher.h"
#include "tools/bench/THealRun.h"
#include "tools/bench/TMpvZapRun.h"
#include "tools/bench/TZapReport.h"
#include "tools/desktop/EventWait.h"
#include "tools/desktop/TDemoService.h"
#include "tools/desktop/TXvfbServer.h"
#include "widgets/TPopupListNotifier.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// How long a direct play settles before a channel's reference picture is taken, in ms.
constexpr int SettleMs = 1500;
// How long the empty video area is captured for its reference, in ms.
constexpr int CaptureMs = 600;
// How long after the watch action the screenshots run, in ms, as the usage text states.
constexpr int ScreenshotsMs = 1500;
// How far apart two pictures must be, in units of a picture's noise (moving parts, clock).
constexpr double SeparationPerNoise = 4;

// main prints this and returns when --help appears anywhere among the arguments, before any
// folder, server or process is made.
const char* const UsageText =
    R"(Usage: kavrien-zap-bench [options]

Signs in to the stand-in service with the client's main window (in this process), then
switches channels with the window's watch action and measures, per switch, what the user
sees: the time from the watch action to the old channel's picture gone, to the new
channel's first picture, and to the new channel moving (its picture changing as the stream
plays: three changes within 240 ms), the black between the two pictures and what else stood
in the video area, and the longest time the window's event loop did not answer. The same
streams are switched in mpv (the Debian package, its own window over the video area,
"loadfile" over its IPC socket), in blocks interleaved with the client's, and the figures
are printed side by side with their ratios client / mpv. With --direct the same stream URLs
are also played straight through the media library (a new instance with the same start
options, a new media player, the X window of a plain native widget, play) and measured the
same way, from the first library call.

The first displayed frame is read off the X server's screen pixels of the video area, on
a thread of its own, about every 2 ms: it is the first fetch that is clearly nearest to
the new channel's picture (learned beforehand by a direct play of each channel) rather than
to black, the empty video area or another channel.

Runs on $DISPLAY, or on an Xvfb of its own when DISPLAY is not set. Starts the stand-in
service itself (the build tree's kavrien-service with the demo data and content) and keeps
the client's settings in a temporary folder.

Options:
  --switches N     measured switches per run (default 20)
  --warmup K       switches at the start of each block that are not counted (default 2)
  --rounds R       the runs go in R rounds of blocks, in alternating order (client,
                   direct, direct, client, ...), so that a changing load weighs on both
                   alike (default 2)
  --channels LIST  channel ids to cycle through, comma-separated (default: all listed);
                   at least two, and neighbours must look different
  --dwell MS       how long each channel plays before the next switch (default 1000);
                   the library's counts of pictures decoded, shown and lost over the dwells
                   are printed (a long dwell, such as --switches 1 --warmup 0 --rounds 1
                   --dwell 600000, checks ten minutes of playing for stutter)
  --timeout MS     longest wait for a picture (default 20000)
  --grid MS        the i-th switch of every run starts at the same phase of a grid of this
                   period, the phases spread evenly (default 1000, the demo streams' key-frame
                   interval: a stream joined early or late in its group of pictures shows
                   its first frame sooner or later); 0: no grid
  --no-mpv         leave mpv out
  --direct         also measure the direct plays through the media library
  --one-instance   also measure a direct play that keeps one instance and one media
                   player and only changes the item
  --usual-options  the client with the stored settings QuickStart=false and
                   DeinterlaceAll=true: the media library gets exactly the usual option
                   lists, none of those that start a stream at once or deinterlace only
                   interlaced pictures
  --first-start N  instead of the switches: the first watch after a fresh sign-in, N times
                   (the client signs in anew for each), the same with a click on the
                   broadcast's name (the service broadcasts the first channel), and mpv's
                   first stream after it started
  --cpu S          instead of the switches: the processor time of watching the first
                   channel (640x360, progressive) for S seconds (60 is a good figure), the
                   client's (this whole process, the screen watch asleep) and mpv's, in %
                   of one core; then the same for an interlaced 1080-line stream (1920x1080,
                   50 fields a second), mpv with its deinterlacing on
  --heal N         instead of the switches: how the client heals a broken stream. For
                   each of three ways (the feed stalls with its connection open for
                   --stall-ms, the stream connection is cut, the service is away for
                   --away-ms) N times: the time from the break to the client's notice,
                   and from the stream being there again to its first frame, with their
                   median and 90th percentile
  --stall-ms MS    how long a stalled feed stays stalled (default 8000)
  --away-ms MS     how long the service is away (default 3000)
  --explain        also read the media library's own log, at debug level whatever the
                   start options say, and print per switch what it tells: the stream's
                   HTTP replies, bytes in the stream that are no TS packet, when its
                   buffering ended and how much stream it held, when the first picture
                   went to the video output, late pictures, discarded audio
  --library-log F  --explain, and write every message of the library to F, each with its
                   switch and its time in ms from the switch's start
  --client-only    only the client's switches (with a long --dwell: how the client plays)
  --screenshots D  only the client's switches, and each saves the video area as the user
                   sees it about every 40 ms for the first 1500 ms after the watch action,
                   as D/switch-NN-TTTTms.png (NN counts the warm-up too); the grabs run on
                   the UI thread, so the figures of such a run are not the client's own
  --direct-option O  --direct, and add the start option O to the direct runs only
                   (repeatable): what
                   an option would change, against the client as it is
  --user NAME      demo user to sign in as (default anna, an ordinary user)
  --password TEXT  its password (default the demo password of anna)
  --help           this text
)";

// The defaults match the usage text. Run picks a mode in this order: Heal, then FirstStarts, then
// CpuSeconds; otherwise the switches run.
struct TOptions {
    int Switches = 20;
    int Warmup = 2;
    QList<QByteArray> Channels;
    int DwellMs = 1000;
    int TimeoutMs = 20000;
    int GridMs = 1000;
    int Rounds = 2;
    bool OneInstance = false;
    bool Direct = false;
    bool Mpv = true;
    int Heal = 0;
    int CpuSeconds = 0;
    int FirstStarts = 0;
    bool UsualOptions = false;
    int StallMs = 8000;
    int AwayMs = 3000;
    bool Explain = false;
    QString Screenshots;
    bool ClientOnly = false;
    std::vector<std::string> DirectOptions;
    QString LibraryLog;
    QString User = QStringLiteral("anna");
    QString Password = QStringLiteral("Sunflower-9");
};

// Ends the benchmark with a message; thrown, so that the service, the X server and the
// temporary settings go as the stack unwinds. Never thrown through the toolkit's code.
struct TBenchFailure {
    QString Text;
};

// Only reaches main's handler when thrown from the benchmark's own code, outside the toolkit's
// calls, as the comment above says.
[[noreturn]] void Fail(const QString& text) {
    throw TBenchFailure{text};
}

// The settings folder of this run ($XDG_CONFIG_HOME), also for the one way out that does
// not unwind.
std::string TemporaryConfigHome;

// Up to an hour in ms (a long dwell).
int NumberArgument(const char* name, const char* value, int lowest) {
    // Base 10. It rejects an empty value, trailing characters ("12s" stops at 's'), anything below
    // lowest, and anything above 3600000. An overflowing value comes back from strtol as LONG_MAX,
    // so the upper bound rejects it too.
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || number < lowest || number > 3600000)
        Fail(QStringLiteral("%1 wants a whole number from %2: %3")
                 .arg(QLatin1String(name))
                 .arg(lowest)
                 .arg(QLatin1String(value)));
    return int(number);
}

// An option that takes a value consumes the next argument through value(), which advances i. A
// missing value fails. Repeated options keep the last value, except --channels and
// --direct-option, which add to what is there.
TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                Fail(QStringLiteral("%1 wants a value (see --help)")
                         .arg(QString::fromStdString(argument)));
            return argv[++i];
        };
        if (argument == "--switches") {
            options.Switches = NumberArgument("--switches", value(), 1);
        } else if (argument == "--warmup") {
            options.Warmup = NumberArgument("--warmup", value(), 0);
        } else if (argument == "--channels") {
            // Splits on commas and trims, dropping empty entries, so "5, ,7" gives 5 and 7.
            // Duplicates are kept and cycled through as given.
            for (const QByteArray& cid : QByteArray(value()).split(','))
                if (!cid.trimmed().isEmpty())
                    options.Channels.append(cid.trimmed());
        } else if (argument == "--dwell") {
            options.DwellMs = NumberArgument("--dwell", value(), 0);
        } else if (argument == "--timeout") {
            options.TimeoutMs = NumberArgument("--timeout", value(), 1000);
        } else if (argument == "--rounds") {
            options.Rounds = NumberArgument("--rounds", value(), 1);
        } else if (argument == "--grid") {
            options.GridMs = NumberArgument("--grid", value(), 0);
        } else if (argument == "--one-instance") {
            options.OneInstance = true;
        } else if (argument == "--usual-options") {
            options.UsualOptions = true;
        } else if (argument == "--first-start") {
            options.FirstStarts = NumberArgument("--first-start", value(), 1);
        } else if (argument == "--cpu") {
            options.CpuSeconds = NumberArgument("--cpu", value(), 1);
        } else if (argument == "--heal") {
            options.Heal = NumberArgument("--heal", value(), 1);
        } else if (argument == "--stall-ms") {
            options.StallMs = NumberArgument("--stall-ms", value(), 1000);
        } else if (argument == "--away-ms") {
            options.AwayMs = NumberArgument("--away-ms", value(), 100);
        } else if (argument == "--direct-option") {
            // Each --direct-option adds one start option and turns the direct runs on.
            options.DirectOptions.emplace_back(value());
            options.Direct = true;
        } else if (argument == "--direct") {
            options.Direct = true;
        } else if (argument == "--no-mpv") {
            options.Mpv = false;
        } else if (argument == "--client-only") {
            options.ClientOnly = true;
        } else if (argument == "--screenshots") {
            options.Screenshots = QString::fromLocal8Bit(value());
        } else if (argument == "--explain") {
            options.Explain = true;
        } else if (argument == "--library-log") {
            // A transcript needs the library's log, so it turns on --explain as well.
            options.Explain = true;
            options.LibraryLog = QString::fromLocal8Bit(value());
        } else if (argument == "--user") {
            options.User = QString::fromLocal8Bit(value());
        } else if (argument == "--password") {
            options.Password = QString::fromLocal8Bit(value());
        } else {
            Fail(QStringLiteral("unknown argument %1 (see --help)")
                     .arg(QString::fromStdString(argument)));
        }
    }
    return options;
}

// Unlike the report's lines, it flushes each line, so progress shows at once even through a pipe,
// and before a failure message goes to stderr.
void Say(const QString& text) {
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The first three fields of /proc/loadavg (the 1, 5 and 15 minute averages); "unknown" when the
// file cannot be read.
QString LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Runs the UI thread's events for ms while the player plays on, and what the library counted
// meanwhile. The counts are those of the item that plays; the library brings them up to date
// a few times a second, so short dwells say little.
TDwellFigures Dwell(libvlc_media_player_t* player, int ms) {
    // Counts only when the library exposes libvlc_media_get_stats and the player has an item.
    // Otherwise the figures stay zero with Dwells 0, and the report leaves them out. Each figure
    // is the difference between the counters read before and after the wait.
    TDwellFigures figures;
    libvlc_media_t* media = player != nullptr && LibVlc.libvlc_media_get_stats != nullptr
                                ? LibVlc.libvlc_media_player_get_media(player)
                                : nullptr;
    libvlc_media_stats_t before{};
    const bool counted = media != nullptr && LibVlc.libvlc_media_get_stats(media, &before) != 0;
    // The duration is measured around the wait, so Ms is the time that really passed, which can be
    // more than ms.
    const auto start = TFrameWatcher::TClock::now();
    RunEventsFor(ms);
    libvlc_media_stats_t after{};
    if (counted && LibVlc.libvlc_media_get_stats(media, &after) != 0) {
        figures.Dwells = 1;
        figures.Ms =
            std::chrono::duration<double, std::milli>(TFrameWatcher::TClock::now() - start).count();
        figures.Decoded = after.i_decoded_video - before.i_decoded_video;
        figures.Displayed = after.i_displayed_pictures - before.i_displayed_pictures;
        figures.Lost = after.i_lost_pictures - before.i_lost_pictures;
    }
    // libvlc_media_player_get_media returns a reference of its own, released here once the stats
    // are read.
    if (media != nullptr)
        LibVlc.libvlc_media_release(media);
    return figures;
}

// Runs the UI thread's events until the i-th switch's phase of the grid comes.
void WaitForPhase(TFrameWatcher::TClock::time_point epoch, int gridMs, int i) {
    // A grid of 0 turns the phases off: the switch starts at once.
    if (gridMs <= 0)
        return;
    // Spread evenly by the golden ratio, the same for the same i in every run.
    double fraction = std::fmod(i * 0.6180339887, 1.0);
    // Warm-up switches of the first block have negative i, and fmod keeps the sign. For i = -1,
    // fmod gives -0.618, which becomes 0.382.
    if (fraction < 0)
        fraction += 1.0;
    // With a grid of 1000 ms, i = 1 gives a phase of 618 ms and i = 2 gives 236 ms.
    const auto phase = std::chrono::microseconds(std::int64_t(fraction * gridMs * 1000.0));
    const auto grid = std::chrono::milliseconds(gridMs);
    const auto now = TFrameWatcher::TClock::now();
    // Duration division truncates toward zero, so when now lies before epoch + phase the candidate
    // can lie behind now. The loop moves it forward. For phase 618 and now 2300 ms after epoch,
    // (2300 - 618) / 1000 = 1 gives 1618, and the loop moves it to 2618.
    auto at = epoch + phase + ((now - epoch - phase) / grid) * grid;
    while (at < now)
        at += grid;
    // The limit is one grid period plus a second, longer than the wait can ever need.
    RunEventsUntil([at] { return TFrameWatcher::TClock::now() >= at; }, gridMs + 1000);
}

// The client ends the process itself after a fatal error (a failed sign-in, a lost
// service); say so before it goes.
[[noreturn]] void ClientEndedProcess(int exitCode) {
    // Installed as the process exit handler in Run. _Exit runs no destructors and skips main's
    // clean-up, so the settings folder is removed here. An exit code of 0 becomes 1, so a run the
    // client ended never reads as a success.
    std::fprintf(stderr, "kavrien-zap-bench: the client ended the process with exit code %d\n",
                 exitCode);
    std::fflush(stdout);
    QDir(QString::fromStdString(TemporaryConfigHome)).removeRecursively();
    std::_Exit(exitCode == 0 ? 1 : exitCode);
}

// Teaches the watcher what the video area can show: black, its empty state with the logo,
// and each channel's picture, learned from a direct play in the same place. The channels'
// reference numbers.
QMap<QByteArray, int> LearnPictures(TFrameWatcher& watcher, TDirectZapRun& direct,
                                    const TDemoService& service, const QList<QByteArray>& channels,
                                    const QRect& region, int timeoutMs) {
    // Reference order is fixed: 0 is black, 1 is the empty area, then one per channel. The map
    // returned gives each channel's index in that order.
    std::vector<TFrameWatcher::TPicture> references = {TFrameWatcher::Black()};
    watcher.SetRegion(region);
    RunEventsFor(300);
    references.push_back(watcher.Capture(QStringLiteral("empty video area"), CaptureMs));
    const int emptyArea = int(references.size()) - 1;
    QMap<QByteArray, int> pictures;
    if (!direct.ShowWindow(region))
        Fail(direct.Error());
    for (const QByteArray& cid : channels) {
        // A channel listed twice is learned once.
        if (pictures.contains(cid))
            continue;
        const TFrameWatcher::TPicture picture =
            direct.Capture(QStringLiteral("channel ") + QString::fromLatin1(cid),
                           service.StreamUrl(cid), SettleMs, timeoutMs);
        // A failed capture ends the benchmark with the direct play's own error.
        if (!picture.IsValid())
            Fail(QStringLiteral("learning the pictures: ") + direct.Error());
        pictures.insert(cid, int(references.size()));
        references.push_back(picture);
    }
    // The direct play is released and its window hidden before the watcher takes the references
    // and is checked for the empty area.
    direct.Release();
    direct.HideWindow();
    // The second argument is 2 here: the number of references before the first channel.
    watcher.SetReferences(references, std::size_t(emptyArea + 1));
    Say(QStringLiteral("libvlc %1; the pictures the video area can show (distances are "
                       "root-mean-square colour differences, 0 to 255):")
            .arg(QString::fromStdString(LibVlcVersionText)));
    // The listing and the separation check use the references as the watcher holds them.
    references = watcher.References();
    for (std::size_t i = 0; i < references.size(); ++i) {
        double nearest = std::numeric_limits<double>::infinity();
        QString nearestName;
        for (std::size_t j = 0; j < references.size(); ++j)
            if (j != i && watcher.Distance(references[i], references[j]) < nearest) {
                nearest = watcher.Distance(references[i], references[j]);
                nearestName = references[j].Name;
            }
        Say(QStringLiteral("  %1: noise %2, nearest %3 at %4")
                .arg(references[i].Name.leftJustified(18))
                .arg(references[i].Noise, 5, 'f', 1)
                .arg(nearestName)
                .arg(nearest, 0, 'f', 1));
        // A fetch of a channel's picture must lie clearly nearer to it than to any other
        // picture (black and the empty area need not be told apart).
        if (int(i) > emptyArea && nearest < SeparationPerNoise * std::max(references[i].Noise, 1.0))
            Fail(QStringLiteral("%1 and %2 cannot be told apart reliably")
                     .arg(references[i].Name, nearestName));
    }
    // The area must read as empty again, or the first switch could not tell when the old picture
    // went.
    if (watcher.NearestNow() != emptyArea)
        Fail(QStringLiteral("the video area does not show its empty state after learning"));
    return pictures;
}

// The heal mode: each way of breaking the stream options.Heal times, over the channels in
// turn, then the figures.
void RunHeal(const TOptions& options, TClientZapRun& client, TDemoService& service,
             const QList<QByteArray>& channels, const QList<int>& rows,
             const QMap<QByteArray, int>& pictures) {
    // turn runs on across the three ways, so the channels keep cycling. With three channels and
    // --heal 2, the stall uses channels 0 and 1, the cut 2 and 0, and the away 1 and 2.
    THealRun heal(client, service);
    heal.StallMs = options.StallMs;
    heal.AwayMs = options.AwayMs;
    const THealRun::TWay ways[] = {THealRun::TWay::Stall, THealRun::TWay::Cut,
                                   THealRun::TWay::Away};
    QStringList lines;
    int turn = 0;
    for (const THealRun::TWay way : ways) {
        std::vector<double> detect, back;
        for (int i = 0; i < options.Heal; ++i, ++turn) {
            const int index = turn % int(channels.size());
            const THealRun::TTimes times =
                heal.Measure(way, rows[index], pictures[channels[index]], options.TimeoutMs);
            // Any failed break ends the benchmark; there are no partial figures.
            if (!times.Error.isEmpty())
                Fail(QStringLiteral("%1, break %2 of channel %3: %4")
                         .arg(THealRun::Name(way))
                         .arg(i + 1)
                         .arg(QString::fromLatin1(channels[index]), times.Error));
            Say(QStringLiteral("%1 %2: channel %3, noticed after %4 ms, picture %5 ms after "
                               "the stream was there again")
                    .arg(THealRun::Name(way))
                    .arg(i + 1)
                    .arg(QString::fromLatin1(channels[index]))
                    .arg(times.DetectMs, 0, 'f', 0)
                    .arg(times.BackMs, 0, 'f', 0));
            detect.push_back(times.DetectMs);
            back.push_back(times.BackMs);
        }
        // A negative field width left-justifies the way's name to 30 characters; the percentiles
        // print as whole ms.
        lines << QStringLiteral("%1  %2 %3   %4 %5")
                     .arg(THealRun::Name(way), -30)
                     .arg(TZapReport::Percentile(detect, 0.5), 8, 'f', 0)
                     .arg(TZapReport::Percentile(detect, 0.9), 8, 'f', 0)
                     .arg(TZapReport::Percentile(back, 0.5), 8, 'f', 0)
                     .arg(TZapReport::Percentile(back, 0.9), 8, 'f', 0);
    }
    Say(QString());
    Say(QStringLiteral("%1 times each (ms)                 noticed after        picture back after")
            .arg(options.Heal));
    Say(QStringLiteral("                                  median      p90     median      p90"));
    for (const QString& line : lines)
        Say(line);
    Say(QStringLiteral("The stall lasts %1 ms, the service is away %2 ms; a cut stream is there "
                       "again at once. Load average at the end: %3")
            .arg(options.StallMs)
            .arg(options.AwayMs)
            .arg(LoadAverage()));
}

// What --usual-options asks for, stored before each sign-in.
void StoreOptionChoice(const TOptions& options) {
    // Without --usual-options the client keeps whatever its settings hold. The settings live in
    // the temporary folder, so those are its defaults.
    if (!options.UsualOptions)
        return;
    WriteQuickStart(false);
    WriteDeinterlaceAll(true);
}

// The processor time of a process in seconds: its own (pid 0) from getrusage, another's
// from /proc.
double CpuSeconds(qint64 pid) {
    // pid 0 means this whole process, with all its threads, including the library's, as the screen
    // watch sleeps meanwhile.
    if (pid == 0) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::numeric_limits<double>::quiet_NaN();
    // After the command's closing parenthesis: fields 3 on; utime and stime are 14 and 15.
    const QByteArray stat = file.readAll();
    // The command name can hold spaces or parentheses, so the split starts after the last ')'.
    // Index 0 is then field 3, which puts utime and stime at indexes 11 and 12, in clock ticks.
    // For example, 250 + 50 ticks at 100 ticks a second are 3.0 s.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::numeric_limits<double>::quiet_NaN();
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The first-start mode: what the user sees of the first watch after signing in, of a click
// on the broadcast's name, and of mpv's first stream.
void RunFirstStarts(const TOptions& options, TClientZapRun& client, TDemoService& service,
                    const QList<QByteArray>& channels, const QList<int>& rows,
                    const QMap<QByteArray, int>& pictures, const QRect& region,
                    TFrameWatcher& watcher) {
    // The first channel in the list is also the channel broadcast, so the broadcast click can be
    // told by its learned picture.
    const QString configHome = QString::fromStdString(TemporaryConfigHome);
    const QByteArray broadcast = channels.front();
    if (!service.Control("/broadcast", {"cid", broadcast, "lang", "en"}))
        Fail(QStringLiteral("the service does not broadcast channel %1")
                 .arg(QString::fromLatin1(broadcast)));
    // Deleting the client's stored settings also deletes the option choice, so it is stored again
    // before the new sign-in.
    auto signInAnew = [&] {
        client.StopPlayback();
        client.Close();
        // No stored last channel to restore.
        QDir(configHome + QStringLiteral("/Tessaliq")).removeRecursively();
        StoreOptionChoice(options);
        RunEventsFor(500);
        if (!client.SignIn(service.ApiBaseUrl(), service.CaFile(), options.User, options.Password))
            Fail(client.Error() + QStringLiteral(" ") + client.Messages().join(QLatin1Char(' ')));
        RunEventsFor(500);
    };
    TZapReport report;
    report.DirectName = QStringLiteral("bdc");
    TMpvZapRun mpv(watcher);
    const int count = int(channels.size());
    for (int i = 0; i < options.FirstStarts; ++i) {
        const QByteArray& cid = channels[i % count];
        Say(QStringLiteral("first start %1: channel %2").arg(i + 1).arg(QString::fromLatin1(cid)));
        // The first iteration uses the sign-in Run already made; later ones sign in again, so each
        // watch is the first after a sign-in.
        if (i > 0)
            signInAnew();
        TZapTimes times = client.Switch(rows[i % count], pictures[cid], options.TimeoutMs);
        if (!times.Error.isEmpty())
            Fail(QStringLiteral("client: ") + times.Error);
        report.Client.push_back(times);
        // A fresh sign-in again, so the broadcast click is also the first watch after signing in.
        signInAnew();
        times = client.WatchBroadcast(pictures[broadcast], options.TimeoutMs);
        if (!times.Error.isEmpty())
            Fail(QStringLiteral("broadcast: ") + times.Error);
        report.Direct.push_back(times);
        // mpv starts anew in each iteration and stops at its end, so every mpv figure is its first
        // stream after starting.
        if (!mpv.Start(region, 70))
            Fail(mpv.Error());
        times = mpv.Switch(service.StreamUrl(cid), pictures[cid], options.TimeoutMs);
        // mpv is given only the URL, so the channel id is set here for the table.
        times.Cid = cid;
        if (!times.Error.isEmpty())
            Fail(QStringLiteral("mpv: ") + times.Error);
        report.Mpv.push_back(times);
        mpv.Stop();
        RunEventsFor(300);
    }
    Say(QStringLiteral("\nclient: the first watch after signing in; bdc: the first click on the "
                       "broadcast's name after signing in; mpv: its first stream after it "
                       "started"));
    // The broadcast figures go in the Direct slot under the name "bdc", so the user view prints
    // them as a third run.
    report.PrintUserView();
}

// The interlaced 1080-line stream as a live stream, looped at its pace by ffmpeg's own web
// server for one viewer, as the service's streams come.
class TInterlacedStream {
public:
    // Kills ffmpeg if it still runs.
    ~TInterlacedStream() { Stop(); }

    // Stops any earlier ffmpeg first. Binding port 0 on the loopback lets the kernel pick a free
    // port, whose number is read back and handed to ffmpeg once the socket is closed.
    bool Start() {
        Stop();
        // A port that nothing listens on now; ffmpeg takes it a moment later.
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A failed socket() gives -1, on which bind fails, so that case also returns false.
        const bool bound =
            bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        close(listener);
        if (!bound)
            return false;
        url = "http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/live.ts";
        // ffmpeg's errors go straight to the benchmark's stderr.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -re reads the file at its own pace, -stream_loop -1 repeats it without end, -c copy
        // keeps the coded stream as it is, and -listen 1 makes ffmpeg an HTTP server for the URL.
        process.start(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                       QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-re"),
                       QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"),
                       QStringLiteral(KAVRIEN_BENCH_INTERLACED), QStringLiteral("-c"),
                       QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("mpegts"),
                       QStringLiteral("-listen"), QStringLiteral("1"), QString::fromLatin1(url)});
        // Listening once it has opened its input.
        return process.waitForStarted(5000) && !process.waitForFinished(500);
    }
    void Stop() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
    }
    QByteArray Url() const { return url; }

private:
    QProcess process;
    QByteArray url;
};

// The cpu mode: the client and then mpv watch the first channel, then the interlaced stream;
// what each costs.
void RunCpu(const TOptions& options, TClientZapRun& clientRun, TDemoService& service,
            const QList<QByteArray>& channels, const QList<int>& rows,
            const QMap<QByteArray, int>& pictures, const QRect& region, TFrameWatcher& watcher) {
    const QByteArray cid = channels.front();
    // Pictures lost while measuring: the library's count for the client, mpv's dropped frames.
    qint64 lost = 0;
    // The client's player is looked up once the picture has settled: a recovery of the stream
    // would have replaced it.
    auto measure = [&](qint64 pid, bool client, TMpvZapRun* peer) {
        // The picture has settled; the screen watch sleeps while disarmed.
        RunEventsFor(3000);
        TMainForm* form = client ? clientRun.Form() : nullptr;
        // A QPointer, so the comparison after the wait also notices a player that was deleted.
        const QPointer<TVlcPlayer> control = form != nullptr ? form->VlcPlayer : nullptr;
        libvlc_media_player_t* player = control != nullptr ? control->GetPlayer() : nullptr;
        libvlc_media_t* media = player != nullptr && LibVlc.libvlc_media_get_stats != nullptr
                                    ? LibVlc.libvlc_media_player_get_media(player)
                                    : nullptr;
        libvlc_media_stats_t statsBefore{};
        if (media != nullptr)
            LibVlc.libvlc_media_get_stats(media, &statsBefore);
        // -1 when mpv does not answer before the wait; dropped frames are then not counted after
        // it either.
        const qint64 droppedBefore =
            peer != nullptr ? peer->IntProperty("frame-drop-count").value_or(-1) : 0;
        const double before = CpuSeconds(pid);
        const auto start = TFrameWatcher::TClock::now();
        // A plain wait: the benchmark's own waits look at their condition every millisecond.
        QEventLoop loop;
        QTimer::singleShot(options.CpuSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds =
            std::chrono::duration<double>(TFrameWatcher::TClock::now() - start).count();
        // Processor seconds over wall seconds: 6.0 s over 60 s gives 10.0 %. Several busy threads
        // can take it above 100.
        const double cpu = (CpuSeconds(pid) - before) * 100.0 / seconds;
        lost = -1;
        if (form != nullptr && form->VlcPlayer != control)
            Say(QStringLiteral("  (the client replaced its player meanwhile: %1)")
                    .arg(clientRun.Messages().join(QLatin1Char(' '))));
        if (media != nullptr) {
            libvlc_media_stats_t statsAfter{};
            if (LibVlc.libvlc_media_get_stats(media, &statsAfter) != 0)
                lost = statsAfter.i_lost_pictures - statsBefore.i_lost_pictures;
            LibVlc.libvlc_media_release(media);
        } else if (peer != nullptr && droppedBefore >= 0) {
            // If mpv does not answer afterwards, the fallback gives droppedBefore - 1, so the
            // difference is -1. For example, before 12 and no answer: 11 - 12 = -1.
            lost =
                peer->IntProperty("frame-drop-count").value_or(droppedBefore - 1) - droppedBefore;
        }
        return cpu;
    };
    TInterlacedStream interlaced;
    auto serve = [&] {
        if (!interlaced.Start())
            Fail(QStringLiteral("ffmpeg does not serve the interlaced stream"));
    };
    // The client first watches the first channel the normal way and must see its learned picture.
    const TZapTimes clientStart = clientRun.Switch(rows.front(), pictures[cid], options.TimeoutMs);
    if (!clientStart.Error.isEmpty())
        Fail(QStringLiteral("client: ") + clientStart.Error);
    const double clientCpu = measure(0, true, nullptr);
    const qint64 clientLost = lost;
    // The next watch action gets the interlaced stream's address for the channel's.
    serve();
    // The service answers the next link request once with the interlaced stream's URL.
    if (!service.Control("/script", {"command", "link", "reply", interlaced.Url(), "count", "1"}))
        Fail(QStringLiteral("the service does not take a scripted reply"));
    TMainForm* form = clientRun.Form();
    // The channel's player plays on until the reply brings the new one.
    const QPointer<TVlcPlayer> channelPlayer = form->VlcPlayer;
    // A row other than the one playing, so the double click asks the service for a new link.
    form->ChannelList->setCurrentRow(rows.size() > 1 ? rows[1] : rows.front());
    form->ChannelListDblClick();
    // Waits for a player other than the channel's that plays; the picture is not compared, since
    // no reference exists for the interlaced stream.
    if (!RunEventsUntil(
            [&] {
                return form->VlcPlayer != nullptr && form->VlcPlayer != channelPlayer &&
                       form->VlcPlayer->IsPlaying();
            },
            options.TimeoutMs))
        Fail(QStringLiteral("client: the interlaced stream does not play"));
    const double clientInterlacedCpu = measure(0, true, nullptr);
    const qint64 clientInterlacedLost = lost;
    // The client stops and closes before mpv starts, so the two never play at the same time.
    clientRun.StopPlayback();
    clientRun.Close();

    TMpvZapRun mpv(watcher);
    if (!mpv.Start(region, 70))
        Fail(mpv.Error());
    const TZapTimes mpvStart = mpv.Switch(service.StreamUrl(cid), pictures[cid], options.TimeoutMs);
    if (!mpvStart.Error.isEmpty())
        Fail(QStringLiteral("mpv: ") + mpvStart.Error);
    const double mpvCpu = measure(mpv.ProcessId(), false, &mpv);
    const qint64 mpvLost = lost;
    // A -listen 1 server serves one viewer, so ffmpeg is started anew for mpv on a new port.
    serve();
    if (!mpv.Load(interlaced.Url(), true))
        Fail(mpv.Error());
    const double mpvInterlacedCpu = measure(mpv.ProcessId(), false, &mpv);
    const qint64 mpvInterlacedLost = lost;
    mpv.Stop();

    Say(QStringLiteral("\nWatching for %1 s, processor time in % of one core (pictures lost or "
                       "dropped meanwhile; -1: not known):")
            .arg(options.CpuSeconds));
    // own / peer is the ratio printed; a zero mpv figure makes it infinite.
    auto line = [](const QString& what, double own, qint64 ownLost, double peer, qint64 peerLost) {
        Say(QStringLiteral("  %1: client %2 % (lost %3), mpv %4 % (dropped %5), "
                           "ratio client / mpv %6")
                .arg(what)
                .arg(own, 0, 'f', 1)
                .arg(ownLost)
                .arg(peer, 0, 'f', 1)
                .arg(peerLost)
                .arg(own / peer, 0, 'f', 2));
    };
    line(QStringLiteral("channel %1, 640x360 progressive").arg(QString::fromLatin1(cid)), clientCpu,
         clientLost, mpvCpu, mpvLost);
    line(QStringLiteral("1920x1080 interlaced, both deinterlacing"), clientInterlacedCpu,
         clientInterlacedLost, mpvInterlacedCpu, mpvInterlacedLost);
    Say(QStringLiteral("Load average at the end: ") + LoadAverage());
}

// The X server and the service start before the QApplication is constructed, since its constructor
// connects to the display. A failure here unwinds through their destructors.
void Run(int argc, char** argv) {
    const TOptions options = ParseOptions(argc, argv);
    const QString configHome = QString::fromStdString(TemporaryConfigHome);

    TXvfbServer xServer;
    if (!xServer.Start())
        Fail(xServer.Error());
    TDemoService service;
    if (!service.Start(QStringLiteral(KAVRIEN_SERVICE_PROGRAM), QStringLiteral(KAVRIEN_DEMO_DATA),
                       QStringLiteral(KAVRIEN_DEMO_CONTENT)))
        Fail(service.Error());

    QApplication application(argc, argv);
    // As the program entry sets the application up.
    QApplication::setQuitOnLastWindowClosed(false);
    TPopupListNotifier::Install();
    TToolTipFilter::Install();
    // From here on, a client that ends the process goes through ClientEndedProcess.
    SetProcessExitHandler(&ClientEndedProcess);

    // The option choice must be stored before the first sign-in, since the client reads its
    // settings then.
    StoreOptionChoice(options);
    TFrameWatcher watcher;
    if (!watcher.Open())
        Fail(watcher.Error());
    TClientZapRun client(watcher);
    if (!client.SignIn(service.ApiBaseUrl(), service.CaFile(), options.User, options.Password))
        Fail(client.Error() + QStringLiteral(" ") + client.Messages().join(QLatin1Char(' ')));

    // The channels and their rows.
    QList<QByteArray> channels =
        options.Channels.isEmpty() ? client.ChannelIds() : options.Channels;
    QList<int> rows;
    for (const QByteArray& cid : channels) {
        // Each channel's row in the client's list, which is what the watch action selects.
        const int row = int(client.ChannelIds().indexOf(cid));
        if (row < 0)
            Fail(QStringLiteral("channel %1 is not in the list").arg(QString::fromLatin1(cid)));
        rows.append(row);
    }
    // Checked after the mapping, so a list of unknown channels fails on the first unknown id.
    if (channels.size() < 2)
        Fail(QStringLiteral("at least two channels are needed: the new channel's picture is "
                            "told from the old one's"));

    const QRect region = client.VideoRegion();
    Say(QStringLiteral("kavrien-zap-bench: %1 switches (after %2 warm-up) over channels %3, "
                       "signed in as %4")
            .arg(options.Switches)
            .arg(options.Warmup)
            .arg(QString::fromLatin1(channels.join(' ')), options.User));
    Say(QStringLiteral("X server %1 (%2), video area %3x%4 at %5,%6; load average %7; %8 "
                       "processors")
            .arg(xServer.Display(),
                 xServer.IsOwn() ? QStringLiteral("own Xvfb") : QStringLiteral("given"))
            .arg(region.width())
            .arg(region.height())
            .arg(region.x())
            .arg(region.y())
            .arg(LoadAverage())
            .arg(sysconf(_SC_NPROCESSORS_ONLN)));

    // The same direct run learns the pictures and later plays the direct switches.
    TDirectZapRun direct(watcher);
    const QMap<QByteArray, int> pictures =
        LearnPictures(watcher, direct, service, channels, region, options.TimeoutMs);
    // The three modes exclude one another and each returns before the switch runs. --heal wins
    // over --first-start, which wins over --cpu.
    if (options.Heal > 0) {
        RunHeal(options, client, service, channels, rows, pictures);
        return;
    }
    if (options.FirstStarts > 0) {
        RunFirstStarts(options, client, service, channels, rows, pictures, region, watcher);
        return;
    }
    if (options.CpuSeconds > 0) {
        RunCpu(options, client, service, channels, rows, pictures, region, watcher);
        return;
    }
    // The fclose deleter closes the file when Run returns or unwinds. It stays null without
    // --library-log, and unique_ptr does not call the deleter on null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> transcript(nullptr, &std::fclose);
    if (!options.LibraryLog.isEmpty()) {
        transcript.reset(std::fopen(options.LibraryLog.toLocal8Bit().constData(), "w"));
        if (!transcript)
            Fail(QStringLiteral("cannot write %1: %2")
                     .arg(options.LibraryLog, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!options.Screenshots.isEmpty()) {
        if (!QDir().mkpath(options.Screenshots))
            Fail(QStringLiteral("cannot make %1").arg(options.Screenshots));
        client.TakeScreenshots(options.Screenshots, ScreenshotsMs);
    }
    // The transcript can be null: the library's account is then gathered but not written out.
    if (options.Explain) {
        client.Explain(transcript.get());
        direct.Explain(transcript.get());
    }

    // Any failed switch, a warm-up one included, ends the benchmark. Warm-up switches of the first
    // round carry numbers of 0 or less.
    auto check = [&](const TZapTimes& times, const QString& run, int i) {
        if (!times.Error.isEmpty())
            Fail(QStringLiteral("%1, switch %2 to channel %3: %4")
                     .arg(run)
                     .arg(i + 1)
                     .arg(QString::fromLatin1(times.Cid), times.Error) +
                 QStringLiteral(" (ms: reply %1, player %2, media %3, vout %4, picture %5)")
                     .arg(times.ReplyMs)
                     .arg(times.PlayerMs)
                     .arg(times.MediaMs)
                     .arg(times.VoutMs)
                     .arg(times.FrameMs));
    };

    // The runs go in blocks, in rounds of alternating order (client, direct, direct,
    // client, ...), so that a load that changes slowly weighs on both alike. The i-th
    // switch of every run goes to the same channel at the same phase of the grid. Each
    // block starts without a player and with K switches that do not count.
    enum class TKind { Client, Mpv, Direct, OneInstance };
    // Screenshots and --client-only leave only the client's run.
    std::vector<TKind> kinds = {TKind::Client};
    if (options.Screenshots.isEmpty() && !options.ClientOnly) {
        if (options.Mpv)
            kinds.push_back(TKind::Mpv);
        if (options.Direct)
            kinds.push_back(TKind::Direct);
        if (options.OneInstance)
            kinds.push_back(TKind::OneInstance);
    }
    TMpvZapRun mpv(watcher);
    TZapReport report;
    auto runOf = [&](TKind kind) -> std::vector<TZapTimes>& {
        return kind == TKind::Client   ? report.Client
               : kind == TKind::Mpv    ? report.Mpv
               : kind == TKind::Direct ? report.Direct
                                       : report.OneInstance;
    };
    // The runs are sized in advance, so each block writes its switches in place by index, whatever
    // order the blocks run in.
    for (TKind kind : kinds)
        runOf(kind).assign(std::size_t(options.Switches), TZapTimes());
    // The URL and start options the client last used per channel; the direct runs replay exactly
    // these. The client runs first in round 0, so it fills the map before any direct block.
    QMap<QByteArray, TClientZapRun::TPlayed> played;
    // Run has already signed in once; each client block closes the client and clears this.
    bool signedIn = true;
    // One epoch for all runs, so the i-th switch of each run meets the same phase of the grid.
    const auto epoch = TFrameWatcher::TClock::now();
    const int count = int(channels.size());

    // Every dwell counts, the warm-up's too: what matters is the playing, not the switch.
    auto dwell = [&](TKind kind) {
        if (kind == TKind::Mpv) {
            RunEventsFor(options.DwellMs);
            return;
        }
        libvlc_media_player_t* player = nullptr;
        if (kind != TKind::Client)
            player = direct.Player();
        else if (client.Form() != nullptr && client.Form()->VlcPlayer != nullptr)
            player = client.Form()->VlcPlayer->GetPlayer();
        const TDwellFigures figures = Dwell(player, options.DwellMs);
        (kind == TKind::Client ? report.ClientDwells : report.DirectDwells).Add(figures);
    };
    // Covers switches from to to - 1, preceded by Warmup uncounted ones with lower indexes, which
    // go to the channels before from in the same cycle.
    auto runBlock = [&](TKind kind, int from, int to) {
        const QString name = kind == TKind::Client   ? QStringLiteral("client")
                             : kind == TKind::Mpv    ? QStringLiteral("mpv")
                             : kind == TKind::Direct ? QStringLiteral("direct")
                                                     : QStringLiteral("direct, one instance");
        Say(QStringLiteral("%1: switches %2 to %3").arg(name).arg(from + 1).arg(to));
        if (kind == TKind::Client && !signedIn) {
            // As at the first sign-in: no stored last channel to restore.
            QDir(configHome + QStringLiteral("/Tessaliq")).removeRecursively();
            StoreOptionChoice(options);
            if (!client.SignIn(service.ApiBaseUrl(), service.CaFile(), options.User,
                               options.Password))
                Fail(client.Error() + QStringLiteral(" ") +
                     client.Messages().join(QLatin1Char(' ')));
            signedIn = true;
        }
        if ((kind == TKind::Direct || kind == TKind::OneInstance) && !direct.ShowWindow(region))
            Fail(direct.Error());
        if (kind == TKind::Mpv && !mpv.Start(region, 70))
            Fail(mpv.Error());
        // The double modulo wraps negative indexes: with three channels, i = -2 gives (-2 + 3) % 3
        // = 1.
        for (int i = from - options.Warmup; i < to; ++i) {
            const int index = ((i % count) + count) % count;
            const QByteArray& cid = channels[index];
            // Each channel plays a while before the next switch, as a viewer looks at it.
            if (i > from - options.Warmup)
                dwell(kind);
            // A direct play frees the old stream first, as the client does, but outside
            // the switch's time.
            const double teardownMs = kind == TKind::Direct ? direct.Teardown() : TZapTimes::None;
            WaitForPhase(epoch, options.GridMs, i);
            TZapTimes times;
            if (kind == TKind::Client) {
                times = client.Switch(rows[index], pictures[cid], options.TimeoutMs);
                // Updated on every client switch, the warm-up included, so the direct runs replay
                // what the client played last.
                played.insert(cid, client.LastPlayed());
                // Marks a counted switch whose played URL differs from the service's stream URL
                // for that channel.
                if (played[cid].Url != service.StreamUrl(cid) && i >= from)
                    times.Remark = QStringLiteral("played ") + QString::fromLatin1(played[cid].Url);
            } else if (kind == TKind::Mpv) {
                times = mpv.Switch(service.StreamUrl(cid), pictures[cid], options.TimeoutMs);
                times.Cid = cid;
            } else {
                if (!played.contains(cid))
                    Fail(QStringLiteral("the client has not played channel %1 yet: more "
                                        "switches per round are needed")
                             .arg(QString::fromLatin1(cid)));
                TClientZapRun::TPlayed what = played[cid];
                // The extra --direct-option values go after the client's own start options.
                what.Arguments.insert(what.Arguments.end(), options.DirectOptions.begin(),
                                      options.DirectOptions.end());
                times = direct.Switch(what, pictures[cid], kind == TKind::OneInstance,
                                      options.TimeoutMs);
                times.TeardownMs = teardownMs;
                times.Cid = cid;
            }
            check(times, name, i);
            // A picture seen before the video output existed is marked rather than dropped.
            if (!std::isnan(times.VoutMs) && times.FrameMs < times.VoutMs)
                times.Remark = QStringLiteral("picture before the video output?");
            // Warm-up switches are measured and checked but not stored.
            if (i >= from)
                runOf(kind)[std::size_t(i)] = times;
        }
        dwell(kind);
        if (kind == TKind::Client) {
            // No instance of the client's may stay: while one lives, the library keeps
            // its modules loaded, and a direct play's new instance would start warm.
            client.StopPlayback();
            client.Close();
            signedIn = false;
        } else if (kind == TKind::Mpv) {
            mpv.Stop();
            // After mpv stops, 300 ms pass before the next block begins.
            RunEventsFor(300);
        } else {
            direct.Release();
            direct.HideWindow();
        }
    };
    for (int round = 0; round < options.Rounds; ++round) {
        // An integer split of the switches over the rounds: 20 over 3 gives [0,6), [6,13),
        // [13,20). A round with no switches is skipped.
        const int from = options.Switches * round / options.Rounds;
        const int to = options.Switches * (round + 1) / options.Rounds;
        if (from == to)
            continue;
        std::vector<TKind> order = kinds;
        // Odd rounds reverse the order, so the blocks run client, mpv, direct, then direct, mpv,
        // client.
        if (round % 2 == 1)
            std::reverse(order.begin(), order.end());
        for (TKind kind : order)
            runBlock(kind, from, to);
    }

    // Prepended so that the method note comes before anything added to the notes.
    report.Notes.prepend(
        QStringLiteral(
            "First displayed frame: the X server's own screen pixels of the video area (eight "
            "rows, fetched on a thread of their own about every %1 ms and reduced to a coarse "
            "picture) are first clearly nearest to the new channel's picture, learned "
            "beforehand, rather than to black, the empty area or another channel. 'to vout' "
            "ends at the library's video-output event (libvlc_MediaPlayerVout), 'media' and "
            "'library' at its media-changed event.")
            .arg(watcher.MeanSamplePeriodMs(), 0, 'f', 2));
    // One note per channel the client played, in the map's key order.
    for (auto it = played.cbegin(); it != played.cend(); ++it) {
        QStringList list;
        for (const std::string& argument : it.value().Arguments)
            list.append(QString::fromStdString(argument));
        report.Notes.append(
            QStringLiteral("Start options for channel %1: ").arg(QString::fromLatin1(it.key())) +
            list.join(QLatin1Char(' ')));
    }
    report.Notes.append(QStringLiteral("load average at the end: ") + LoadAverage());
    // The step table first, then the user view.
    report.Print();
    report.PrintUserView();
}

} // namespace

int main(int argc, char** argv) {
    // --help is honoured before any temporary folder exists, so it never leaves one behind.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(UsageText, stdout);
            return 0;
        }
    // The client stores its settings as it runs: a store of the benchmark's own.
    char configPattern[] = "/tmp/kavrien-zap-bench-config-XXXXXX";
    // mkdtemp replaces the XXXXXX in configPattern in place, so configPattern then names the
    // folder it made.
    if (mkdtemp(configPattern) == nullptr) {
        std::fprintf(stderr, "kavrien-zap-bench: no temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    TemporaryConfigHome = configPattern;
    // Set before Run, so the client stores its settings in the new folder and not the user's.
    setenv("XDG_CONFIG_HOME", configPattern, 1);
    int result = 0;
    // Only TBenchFailure is caught; any other exception ends the process without this clean-up.
    try {
        Run(argc, argv);
    } catch (const TBenchFailure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "kavrien-zap-bench: %s\n", failure.Text.toLocal8Bit().constData());
        result = 1;
    }
    // Runs after Run's objects are gone, on success and on failure alike.
    QDir(QString::fromLocal8Bit(configPattern)).removeRecursively();
    return result;
}
