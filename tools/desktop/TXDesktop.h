#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

// The windows of any program on the X server of $DISPLAY, driven with real input through
// xdotool (XTEST) and looked at with ImageMagick's import. Window ids are xdotool's. Waits
// run the calling thread's event loop.
class TXDesktop {
public:
    // The first visible window whose name matches the regular expression (of the program
    // with that pid, when given), or 0.
    static unsigned long FindWindow(const QString& nameRegex, int timeoutMs = 20000,
                                    qint64 pid = 0);
    // Waits until no visible window matches.
    static bool WaitForWindowGone(const QString& nameRegex, int timeoutMs = 20000);
    static QString WindowName(unsigned long window);
    static qint64 WindowPid(unsigned long window);
    static QRect WindowGeometry(unsigned long window);
    static bool IsWindowVisible(unsigned long window);
    static void Focus(unsigned long window);
    static void Type(unsigned long window, const QString& text);
    // Keys in xdotool's names: "Return", "alt+Return", "Escape", "Left".
    static void Key(unsigned long window, const QString& keys);
    // Moves the pointer to a point of the window and clicks (button 1 left, 3 right).
    static void Click(unsigned long window, int x, int y, int button = 1, int repeat = 1);
    static void MoveMouse(unsigned long window, int x, int y);
    static QImage Grab(unsigned long window);
    static QImage GrabScreen();
    // Runs xdotool with the arguments; its standard output.
    static QByteArray XDoTool(const QStringList& arguments, int* exitCode = nullptr);
};

// Counts (on a grid of every second pixel) the pixels of a region that are bright or
// coloured, not near black: a rough "a picture is drawn here" measure for screenshots.
int CountColourfulPixels(const QImage& image, const QRect& region = QRect());

// Counts (on a grid of every second pixel) the pixels of a region that differ clearly
// between two screenshots: a rough "the picture moved" measure.
int ChangedPixels(const QImage& a, const QImage& b, const QRect& region);

// Where the first row of the client's channel list begins in a screenshot of its main
// window: where the list's white interior begins, below the menu bar and the "Channel List
// :" label; -1 when the screenshot shows no list.
int ChannelListTop(const QImage& mainWindow);
