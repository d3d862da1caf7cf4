/*
 * Turns a run's per-switch timings into fixed-width text tables on standard output, and sums each
 * measure up as a median, a 90th percentile and, in the user view, a maximum. Each column is a
 * TPart: a function from one switch's TZapTimes to milliseconds, NaN where the step does not
 * apply. Values drops those NaNs before Percentile sorts and interpolates, so a column with no
 * figure prints "-". Print gives the step-by-step breakdown of the client and direct runs and
 * calls PrintExplanation midway. PrintUserView gives what the user saw, with the client beside mpv
 * and the direct run.
 */
#include "tools/bench/TZapReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using TPart = std::function<double(const TZapTimes&)>;

// NaN prints as a right-justified "-" so that a missing step keeps the columns aligned; any other
// value gets one decimal. Ms(12.345) gives "    12.3" (8 wide). A width of 0 leaves the bare text,
// which the prose lines use.
QString Ms(double value, int width = 8) {
    return std::isnan(value) ? QStringLiteral("-").rightJustified(width)
                             : QString::number(value, 'f', 1).rightJustified(width);
}

// The result keeps the run's order and leaves out every switch whose part is NaN, so medians count
// only the switches where the step applies. An empty result makes Percentile return NaN.
std::vector<double> Values(const std::vector<TZapTimes>& run, const TPart& part) {
    std::vector<double> values;
    for (const TZapTimes& times : run) {
        const double value = part(times);
        if (!std::isnan(value))
            values.push_back(value);
    }
    return values;
}

// Converts to the local 8-bit encoding for printf and does not flush stdout.
void Line(const QString& text) {
    std::printf("%s\n", text.toLocal8Bit().constData());
}

// Both helpers recollect and re-sort the values on each call, which is cheap at a run's size.
double Median(const std::vector<TZapTimes>& run, const TPart& part) {
    return TZapReport::Percentile(Values(run, part), 0.5);
}
double P90(const std::vector<TZapTimes>& run, const TPart& part) {
    return TZapReport::Percentile(Values(run, part), 0.9);
}

// The client's steps, each from the end of the one before.
const TPart ClientRequest = [](const TZapTimes& t) {
    // Each later step starts where the last step that applies ended, so the client's seven steps
    // add up to FrameMs. For example, Reply 40, Stopped 55, Freed 70, Player 90, Media 95, Vout
    // 180 and Frame 400 give 40+15+15+20+5+85+220 = 400.
    return t.ReplyMs;
};
// The old stream's stop as the switch waited for it; a control that stops off the path
// reports none (what there is then comes from its start).
bool StoppedOnPath(const TZapTimes& t) {
    // A stop time that is missing, or earlier than the reply, is off the path. The free and
    // repaint steps then count from the reply instead.
    return !std::isnan(t.StoppedMs) && t.StoppedMs >= t.ReplyMs;
}
const TPart ClientStop = [](const TZapTimes& t) {
    // Reply 40 and Stopped 55 give 15; Stopped 30 gives NaN, since the stop came before the reply.
    return StoppedOnPath(t) ? t.StoppedMs - t.ReplyMs : TZapTimes::None;
};
// A control freed after the new one was made was freed off the switch's path.
bool FreedOnPath(const TZapTimes& t) {
    // Written as "not later than the player" so that a missing PlayerMs, where any comparison is
    // false, still counts a known FreedMs as on the path.
    return !std::isnan(t.FreedMs) && !(t.FreedMs > t.PlayerMs);
}
const TPart ClientFree = [](const TZapTimes& t) {
    // Counts from the stop when it was on the path, else from the reply. Reply 40, Stopped 55,
    // Freed 70 give 15; with Stopped 30 the free step is 70 - 40 = 30.
    return FreedOnPath(t) ? t.FreedMs - (StoppedOnPath(t) ? t.StoppedMs : t.ReplyMs)
                          : TZapTimes::None;
};
const TPart ClientRepaint = [](const TZapTimes& t) {
    // Counts from the latest on-path point before the player: the free, else the stop, else the
    // reply.
    return t.PlayerMs - (FreedOnPath(t) ? t.FreedMs : StoppedOnPath(t) ? t.StoppedMs : t.ReplyMs);
};
const TPart ClientLibrary = [](const TZapTimes& t) {
    // From the new player control to the item set on it; NaN when either time is missing.
    return t.MediaMs - t.PlayerMs;
};
const TPart ToVout = [](const TZapTimes& t) {
    // Shared by the client, direct and one-instance runs: from the item set to the library's video
    // output.
    return t.VoutMs - t.MediaMs;
};
const TPart ToPicture = [](const TZapTimes& t) {
    // From the video output to the picture seen, which is often the widest step, since it includes
    // the library's buffering.
    return t.FrameMs - t.VoutMs;
};
const TPart Total = [](const TZapTimes& t) {
    // FrameMs is measured from the run's own start: the watch action, the first library call, or
    // the loadfile command.
    return t.FrameMs;
};
const TPart ToOutput = [](const TZapTimes& t) {
    // Up to the video output only, which leaves out the buffering time that varies widely between
    // switches.
    return t.VoutMs;
};
const TPart Uncertainty = [](const TZapTimes& t) {
    // The watcher saw the picture at FrameMs, but the fetch sent at FrameNotBeforeMs did not show
    // it yet, so the picture appeared somewhere in this window. For example, 105.0 - 103.1 = 1.9
    // ms.
    return t.FrameMs - t.FrameNotBeforeMs;
};
// The direct play's.
const TPart DirectTeardown = [](const TZapTimes& t) {
    // Timed before the direct switch's start, so it is shown in brackets and is not part of Total.
    return t.TeardownMs;
};
const TPart DirectInstance = [](const TZapTimes& t) {
    return t.InstanceMs;
};
const TPart DirectMedia = [](const TZapTimes& t) {
    // The direct chain instance + media + to vout + to picture adds up to FrameMs, as the client's
    // steps do.
    return t.MediaMs - t.InstanceMs;
};
const TPart OneInstanceMedia = [](const TZapTimes& t) {
    // No instance is made in a one-instance play, so the media step counts from its start.
    return t.MediaMs;
};

const TPart Gone = [](const TZapTimes& t) {
    // The user-view measures, each counted from the run's start.
    return t.GoneMs;
};
const TPart Moving = [](const TZapTimes& t) {
    return t.MovingMs;
};
const TPart Black = [](const TZapTimes& t) {
    return t.BlackMs;
};

} // namespace

// The client run is always listed, and mpv and direct only when they hold switches. The number of
// rows is the client's count: a longer run's extra switches are not printed, and a shorter run's
// missing ones print as an empty TZapTimes ("-" times, black "0/0").
void TZapReport::PrintUserView() const {
    // Holds a pointer into the report's own vector, so building the list copies no switch data.
    struct TRun {
        QString Name;
        const std::vector<TZapTimes>* Times;
    };
    std::vector<TRun> runs = {{QStringLiteral("client"), &Client}};
    if (!Mpv.empty())
        runs.push_back({QStringLiteral("mpv"), &Mpv});
    if (!Direct.empty())
        runs.push_back({DirectName, &Direct});
    Line(QStringLiteral(
        "\nWhat the user saw, in ms from the input (client: the watch action; mpv: the loadfile "
        "command sent; direct: the first library call): the old picture gone, the new channel's "
        "first picture, the new channel moving, black in between (fetches, ms), and what stood "
        "in the video area meanwhile"));
    // Each run adds a group of columns, headed by its name padded to 6 characters.
    QString head = QStringLiteral("   #  cid");
    for (const TRun& run : runs)
        head +=
            QStringLiteral(" | %1    gone   first  moving  black").arg(run.Name.leftJustified(6));
    Line(head);
    const std::size_t rows = Client.size();
    for (std::size_t i = 0; i < rows; ++i) {
        // The channel id shown is the client's switch at that index, for every run in the row.
        QString row = QString::number(i + 1).rightJustified(4) + QStringLiteral("  ") +
                      QString::fromLatin1(Client[i].Cid).leftJustified(3);
        QStringList between;
        for (const TRun& run : runs) {
            // A default TZapTimes: NaN times, no black and no meanwhile list.
            const TZapTimes none;
            const TZapTimes& t = i < run.Times->size() ? (*run.Times)[i] : none;
            // The black column prints fetches/ms with no decimals, so 3 fetches over 6.4 ms read
            // "3/6", right-justified to 7.
            row += QStringLiteral(" |       ") + Ms(t.GoneMs, 7) + Ms(t.FrameMs, 8) +
                   Ms(t.MovingMs, 8) +
                   QStringLiteral("%1/%2")
                       .arg(t.BlackFetches)
                       .arg(t.BlackMs, 0, 'f', 0)
                       .rightJustified(7);
            // What stood in the area between the two pictures is gathered over all runs and put
            // after the row's columns, as "name: a, b; name: c".
            if (!t.Meanwhile.isEmpty())
                between << run.Name + QStringLiteral(": ") + t.Meanwhile.join(QStringLiteral(", "));
        }
        if (!between.isEmpty())
            row += QStringLiteral("   meanwhile ") + between.join(QStringLiteral("; "));
        Line(row);
    }
    Line(QStringLiteral(
        "\nWhat the user saw (ms)                            median       p90       max"));
    // The maximum comes from the same non-NaN values; with none, all three columns print "-".
    auto summary = [](const QString& label, const std::vector<TZapTimes>& run, const TPart& part) {
        const std::vector<double> values = Values(run, part);
        const double max =
            values.empty() ? TZapTimes::None : *std::max_element(values.begin(), values.end());
        Line(label.leftJustified(48) + Ms(Median(run, part), 9) + Ms(P90(run, part), 10) +
             Ms(max, 10));
    };
    for (const TRun& run : runs) {
        summary(run.Name + QStringLiteral(": old picture gone"), *run.Times, Gone);
        summary(run.Name + QStringLiteral(": first picture"), *run.Times, Total);
        summary(run.Name + QStringLiteral(": MOVING"), *run.Times, Moving);
        summary(run.Name + QStringLiteral(": black between the pictures"), *run.Times, Black);
    }
    // The median and the p90 are divided separately, so the p90 ratio need not match any single
    // pair of switches. A client median of 820 against an mpv median of 410 prints 2.00.
    if (!Mpv.empty()) {
        auto ratio = [this](const QString& label, const TPart& part) {
            Line(label.leftJustified(48) +
                 QString::number(Median(Client, part) / Median(Mpv, part), 'f', 2)
                     .rightJustified(9) +
                 QString::number(P90(Client, part) / P90(Mpv, part), 'f', 2).rightJustified(10));
        };
        ratio(QStringLiteral("ratio client / mpv: first picture"), Total);
        ratio(QStringLiteral("ratio client / mpv: MOVING"), Moving);
    }
    // StallMs is only measured for the client, so only the client gets this line.
    summary(QStringLiteral("client: the window not answering (longest)"), Client,
            [](const TZapTimes& t) { return t.StallMs; });
}

// Prints nothing unless some client or direct switch carries the library's account. The mpv and
// one-instance runs are never listed here.
void TZapReport::PrintExplanation() const {
    const auto explained = [](const std::vector<TZapTimes>& run) {
        return std::any_of(run.begin(), run.end(), [](const TZapTimes& t) { return t.Explained; });
    };
    if (!explained(Client) && !explained(Direct))
        return;
    Line(QStringLiteral(
        "\nThe library's own account (its log at debug level), times in ms from the switch's "
        "start:\n"
        "  replies: the stream's HTTP status lines in order (/1.0: its HTTP/1.0 module);\n"
        "  lost sync: places with bytes that are no TS packet; buffered: stream time held when "
        "its buffering ended, after how long, and when;\n"
        "  queued: the first picture handed to the video output; shown: the picture seen on "
        "the screen, and how long after buffering;\n"
        "  late: pictures dropped or shown late; audio: audio blocks discarded; gaps: TS "
        "continuity gaps"));
    // An empty run prints no header. Switches without an account are skipped but keep their
    // position number, so the # column matches Print's table.
    const auto table = [](const QString& name, const std::vector<TZapTimes>& run) {
        if (run.empty())
            return;
        Line(QStringLiteral("  %1    #  cid  replies    lost sync   buffered (in, at)        "
                            "queued     shown  (after)  late  audio  gaps")
                 .arg(name.leftJustified(6)));
        for (std::size_t i = 0; i < run.size(); ++i) {
            const TZapTimes& t = run[i];
            if (!t.Explained)
                continue;
            const TLibraryLog::TAccount& a = t.Library;
            // The "after" column is the picture seen minus the end of buffering. Each
            // multi-argument arg fills the next lowest markers in order: %5 to %7, then %8 to %10.
            Line(
                QStringLiteral("          %1  %2  %3 %4   %5 (%6, %7) %8 %9 %10 %11 %12 %13")
                    .arg(i + 1, 4)
                    .arg(QString::fromLatin1(t.Cid).leftJustified(3))
                    .arg((a.Reply.isEmpty() ? QStringLiteral("-") : a.Reply).leftJustified(10))
                    .arg(a.SyncLosses, 9)
                    .arg(Ms(a.BufferedStream, 7), Ms(a.BufferingTook, 7), Ms(a.BufferedAt, 7))
                    .arg(Ms(a.FirstPictureAt, 9), Ms(t.FrameMs, 9), Ms(t.FrameMs - a.BufferedAt, 8))
                    .arg(a.LatePictures, 5)
                    .arg(a.DiscardedAudio, 6)
                    .arg(a.Discontinuities, 5));
        }
    };
    table(QStringLiteral("client"), Client);
    table(QStringLiteral("direct"), Direct);
}

// Takes the values by copy, so sorting leaves the caller's vector alone. For {10, 20, 30, 40} at p
// 0.9, the rank is 2.7, and the result is 30 + (40 - 30) * 0.7 = 37. A single value, or p = 1,
// clamps "above" to the last index and returns that value.
double TZapReport::Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const std::size_t below = std::size_t(std::floor(rank));
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (rank - double(below));
}

// The number of rows is the longer of the client and direct runs; a missing side prints as "-".
// Notes and load average come last.
void TZapReport::Print() const {
    const bool withOne = !OneInstance.empty();
    Line(QStringLiteral("\nPer switch, in ms (client: from the watch action; direct: from the "
                        "first library call; each step from the end of the one before):"));
    QString head = QStringLiteral("   #  cid | client: request stop old free old  repaint  "
                                  "library  to vout to picture    TOTAL | direct: (teardown) "
                                  "instance     media  to vout to picture    TOTAL");
    if (withOne)
        head += QStringLiteral(" | one instance: TOTAL");
    Line(head);
    const std::size_t rows = std::max(Client.size(), Direct.size());
    for (std::size_t i = 0; i < rows; ++i) {
        QString row = QString::number(i + 1).rightJustified(4);
        const TZapTimes none;
        const TZapTimes& c = i < Client.size() ? Client[i] : none;
        const TZapTimes& d = i < Direct.size() ? Direct[i] : none;
        row += QStringLiteral("  ") +
               QString::fromLatin1(c.Cid.isEmpty() ? d.Cid : c.Cid).leftJustified(3) +
               QStringLiteral(" |        ");
        row += Ms(ClientRequest(c)) + Ms(ClientStop(c), 9) + Ms(ClientFree(c), 9) +
               Ms(ClientRepaint(c), 9) + Ms(ClientLibrary(c), 9) + Ms(ToVout(c), 9) +
               Ms(ToPicture(c), 11) + Ms(Total(c), 9);
        row += QStringLiteral(" |        ") + Ms(DirectTeardown(d), 11) + Ms(DirectInstance(d), 9) +
               Ms(DirectMedia(d), 10) + Ms(ToVout(d), 9) + Ms(ToPicture(d), 11) + Ms(Total(d), 9);
        // The one-instance run only shows its total, in a column added only when that run was
        // measured.
        if (withOne)
            row += QStringLiteral(" |              ") +
                   Ms(i < OneInstance.size() ? Total(OneInstance[i]) : TZapTimes::None, 6);
        // A failure reason goes in square brackets and a remark in round ones, the client's first,
        // then the direct run's.
        for (const TZapTimes* t : {&c, &d}) {
            if (!t->Error.isEmpty())
                row += QStringLiteral("  [") + t->Error + QStringLiteral("]");
            if (!t->Remark.isEmpty())
                row += QStringLiteral("  (") + t->Remark + QStringLiteral(")");
        }
        Line(row);
    }

    // The library's account comes between the per-switch table and the summary, and only when some
    // switch has one.
    PrintExplanation();

    Line(QStringLiteral("\nSummary (ms)                                      median       p90"));
    auto summary = [](const QString& label, double median, double p90) {
        Line(label.leftJustified(48) + Ms(median, 9) + Ms(p90, 10));
    };
    summary(QStringLiteral("client: watch action to first frame"), Median(Client, Total),
            P90(Client, Total));
    summary(QStringLiteral("direct: new instance to first frame"), Median(Direct, Total),
            P90(Direct, Total));
    // With no direct run both medians are NaN, and so is the ratio.
    Line(QStringLiteral("ratio client / direct").leftJustified(48) +
         QString::number(Median(Client, Total) / Median(Direct, Total), 'f', 2).rightJustified(9) +
         QString::number(P90(Client, Total) / P90(Direct, Total), 'f', 2).rightJustified(10));
    if (withOne)
        summary(QStringLiteral("direct, one instance kept: new item to frame"),
                Median(OneInstance, Total), P90(OneInstance, Total));
    // The picture follows the output after the library has buffered the stream, which
    // varies widely from switch to switch; up to the output the figures are steadier.
    summary(QStringLiteral("client: watch action to video output"), Median(Client, ToOutput),
            P90(Client, ToOutput));
    summary(QStringLiteral("direct: new instance to video output"), Median(Direct, ToOutput),
            P90(Direct, ToOutput));
    Line(QStringLiteral("ratio client / direct").leftJustified(48) +
         QString::number(Median(Client, ToOutput) / Median(Direct, ToOutput), 'f', 2)
             .rightJustified(9) +
         QString::number(P90(Client, ToOutput) / P90(Direct, ToOutput), 'f', 2).rightJustified(10));
    if (withOne)
        summary(QStringLiteral("direct, one instance kept: new item to output"),
                Median(OneInstance, ToOutput), P90(OneInstance, ToOutput));

    // A run without a counted dwell prints no line. The rate is pictures over milliseconds: 250
    // pictures over 10000 ms print 25.00 per second, and 0 ms gives 0.
    const auto dwells = [](const QString& name, const TDwellFigures& d) {
        if (d.Dwells == 0)
            return;
        Line(QStringLiteral("  %1: %2 dwells, %3 s played; pictures shown %4 (%5 per second), "
                            "lost %6; decoder count %7")
                 .arg(name)
                 .arg(d.Dwells)
                 .arg(d.Ms / 1000.0, 0, 'f', 1)
                 .arg(d.Displayed)
                 .arg(d.Ms > 0 ? double(d.Displayed) * 1000.0 / d.Ms : 0.0, 0, 'f', 2)
                 .arg(d.Lost)
                 .arg(d.Decoded));
    };
    if (ClientDwells.Dwells + DirectDwells.Dwells > 0) {
        Line(QStringLiteral("\nWhile channels played between switches (the library's own counts; "
                            "a dwell starts at the new channel's first picture, which stands "
                            "still until the library's buffering ends):"));
        dwells(QStringLiteral("client"), ClientDwells);
        dwells(QStringLiteral("direct"), DirectDwells);
    }

    // Each step's median is taken on its own, so these medians need not add up to the median
    // total.
    Line(QStringLiteral("\nMedian of each step (ms)"));
    Line(QStringLiteral("  client: request %1, stop old stream %2, free old control %3, repaint "
                        "and new control %4, library %5, to vout %6, to picture %7")
             .arg(Ms(Median(Client, ClientRequest), 0), Ms(Median(Client, ClientStop), 0),
                  Ms(Median(Client, ClientFree), 0), Ms(Median(Client, ClientRepaint), 0),
                  Ms(Median(Client, ClientLibrary), 0), Ms(Median(Client, ToVout), 0),
                  Ms(Median(Client, ToPicture), 0)));
    Line(QStringLiteral("  direct: (teardown %1, not counted), instance %2, media %3, to vout "
                        "%4, to picture %5")
             .arg(Ms(Median(Direct, DirectTeardown), 0), Ms(Median(Direct, DirectInstance), 0),
                  Ms(Median(Direct, DirectMedia), 0), Ms(Median(Direct, ToVout), 0),
                  Ms(Median(Direct, ToPicture), 0)));
    if (withOne)
        Line(QStringLiteral("  one instance: media %1, to vout %2, to picture %3")
                 .arg(Ms(Median(OneInstance, OneInstanceMedia), 0),
                      Ms(Median(OneInstance, ToVout), 0), Ms(Median(OneInstance, ToPicture), 0)));
    // The watch's uncertainty is pooled over the client, direct and one-instance switches. The mpv
    // switches are not in it.
    std::vector<TZapTimes> all = Client;
    all.insert(all.end(), Direct.begin(), Direct.end());
    all.insert(all.end(), OneInstance.begin(), OneInstance.end());
    Line(QStringLiteral("  first frame seen at most %1 ms after it appeared (median; p90 %2 ms)")
             .arg(Ms(Median(all, Uncertainty), 0), Ms(P90(all, Uncertainty), 0)));
    // The notes follow a blank line, in the order main put them in.
    if (!Notes.isEmpty()) {
        Line(QString());
        for (const QString& note : Notes)
            Line(note);
    }
}
