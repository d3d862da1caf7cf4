/*
 * Drives X windows by running xdotool and ImageMagick's import as child processes and parsing
 * their text output, and measures screenshots with simple pixel tests. Every window call goes
 * through XDoTool, which blocks until the tool ends; FindWindow and WaitForWindowGone repeat a
 * search inside RunEventsUntil, so the caller's events keep flowing between tries. Type and Key
 * focus the window first and Click moves the pointer first, because those input commands act on
 * the focused window or the pointer's position. The free functions sample every second pixel to
 * keep scans of whole screenshots cheap.
 */
#include "tools/desktop/TXDesktop.h"

#include "tools/desktop/EventWait.h"

#include <QColor>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

QByteArray TXDesktop::XDoTool(const QStringList& arguments, int* exitCode) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    // A tool that cannot start yields empty output and exit code -1; callers then see no window,
    // an empty name or 0.
    if (!tool.waitForStarted(5000)) {
        std::fprintf(stderr, "xdotool (package xdotool) could not be run.\n");
        if (exitCode != nullptr)
            *exitCode = -1;
        return QByteArray();
    }
    // Output is read after waiting up to 20 s for the tool to end.
    tool.waitForFinished(20000);
    if (exitCode != nullptr)
        *exitCode = tool.exitCode();
    return tool.readAllStandardOutput();
}

unsigned long TXDesktop::FindWindow(const QString& nameRegex, int timeoutMs, qint64 pid) {
    unsigned long found = 0;
    RunEventsUntil(
        [&] {
            QStringList arguments{QStringLiteral("search"), QStringLiteral("--onlyvisible")};
            // Conditions are alternatives unless "--all" says that each must hold.
            if (pid > 0)
                arguments << QStringLiteral("--all") << QStringLiteral("--pid")
                          << QString::number(pid);
            arguments << QStringLiteral("--name") << nameRegex;
            const QList<QByteArray> ids = XDoTool(arguments).split('\n');
            for (const QByteArray& id : ids) {
                // Only the first id counts; blank lines, such as the one after the final newline,
                // are skipped.
                if (!id.trimmed().isEmpty()) {
                    found = id.trimmed().toULong();
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool TXDesktop::WaitForWindowGone(const QString& nameRegex, int timeoutMs) {
    return RunEventsUntil(
        [&] {
            // Done as soon as the search prints no id at all.
            return XDoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), nameRegex})
                .trimmed()
                .isEmpty();
        },
        timeoutMs);
}

QString TXDesktop::WindowName(unsigned long window) {
    return QString::fromUtf8(
        XDoTool({QStringLiteral("getwindowname"), QString::number(window)}).trimmed());
}

qint64 TXDesktop::WindowPid(unsigned long window) {
    // Empty or non-numeric output gives 0.
    return XDoTool({QStringLiteral("getwindowpid"), QString::number(window)})
        .trimmed()
        .toLongLong();
}

QRect TXDesktop::WindowGeometry(unsigned long window) {
    // "--shell" prints X=, Y=, WIDTH=, HEIGHT= lines.
    const QList<QByteArray> lines = XDoTool({QStringLiteral("getwindowgeometry"),
                                             QStringLiteral("--shell"), QString::number(window)})
                                        .split('\n');
    int x = 0, y = 0, w = 0, h = 0;
    for (const QByteArray& line : lines) {
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        // Each line splits at its first '='; other keys are ignored and missing ones stay 0, so
        // empty output gives an empty rectangle at the origin.
        const int value = line.mid(eq + 1).toInt();
        if (key == "X")
            x = value;
        else if (key == "Y")
            y = value;
        else if (key == "WIDTH")
            w = value;
        else if (key == "HEIGHT")
            h = value;
    }
    return QRect(x, y, w, h);
}

bool TXDesktop::IsWindowVisible(unsigned long window) {
    const QList<QByteArray> ids =
        XDoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QStringLiteral(".*")})
            .split('\n');
    for (const QByteArray& id : ids) {
        if (id.trimmed().toULong() == window)
            return true;
    }
    return false;
}

void TXDesktop::Focus(unsigned long window) {
    // --sync waits until the window really has focus, so the keys sent next do not reach the
    // previous window.
    XDoTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

void TXDesktop::Type(unsigned long window, const QString& text) {
    Focus(window);
    // Keystrokes are spaced 30 ms apart.
    XDoTool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void TXDesktop::Key(unsigned long window, const QString& keys) {
    Focus(window);
    XDoTool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), keys});
}

void TXDesktop::MoveMouse(unsigned long window, int x, int y) {
    // With --window the point is relative to the window's top-left corner, and --sync waits until
    // the pointer has arrived.
    XDoTool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
             QString::number(window), QString::number(x), QString::number(y)});
}

void TXDesktop::Click(unsigned long window, int x, int y, int button, int repeat) {
    MoveMouse(window, x, y);
    // The click lands wherever the pointer is, hence the MoveMouse first; repeat 2 gives two
    // clicks 80 ms apart.
    XDoTool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
             QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
}

namespace {
QImage ImportPng(const QString& window) {
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), window, QStringLiteral("png:-")});
    if (!import.waitForStarted(5000)) {
        std::fprintf(stderr, "ImageMagick's import (package imagemagick) could not be run.\n");
        return QImage();
    }
    import.waitForFinished(20000);
    // A failed start, a capture error or undecodable output all give a null QImage.
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}
} // namespace

QImage TXDesktop::Grab(unsigned long window) {
    return ImportPng(QString::number(window));
}

QImage TXDesktop::GrabScreen() {
    return ImportPng(QStringLiteral("root"));
}

int CountColourfulPixels(const QImage& image, const QRect& region) {
    // A null region means the whole image; any other region is clipped to the image.
    const QRect area = region.isNull() ? image.rect() : region.intersected(image.rect());
    int count = 0;
    // Steps of two sample a quarter of the pixels: a 100 by 100 area gives 2500 samples.
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            const int spread =
                std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            // The spread catches saturated colours and the HSV value, the largest channel, catches
            // bright greys: (10, 80, 10) counts by spread 70, (100, 100, 100) by value 100, and
            // (30, 30, 30) does not count.
            if (spread > 40 || c.value() > 60)
                ++count;
        }
    }
    return count;
}

int ChangedPixels(const QImage& a, const QImage& b, const QRect& region) {
    int changed = 0;
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The summed channel difference must exceed 60: black against (25, 25, 25) differs by
            // 75 and counts, against (20, 20, 20) by exactly 60 and does not.
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                60)
                ++changed;
        }
    }
    return changed;
}

int ChannelListTop(const QImage& mainWindow) {
    constexpr int x = 200; // right of the channel names, left of the panel's "X" button
    for (int y = 0; y < 200 && y < mainWindow.height(); ++y) {
        // Only pure white matches, so tinted or shaded rows above the list are passed over; the
        // scan gives up after 200 rows or at the image's bottom.
        if (mainWindow.pixelColor(x, y) == QColor(Qt::white))
            return y;
    }
    return -1;
}
