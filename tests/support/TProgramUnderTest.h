#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "tools/desktop/TXDesktop.h"

// The real client (or another program of the build) running on the test's X server, driven
// with real input through xdotool (XTEST) and looked at with ImageMagick's import.
class TProgramUnderTest : public TXDesktop {
public:
    // The program runs with the test's display and settings folder and these extra variables.
    explicit TProgramUnderTest(const QString& program,
                               const QProcessEnvironment& extra = QProcessEnvironment());
    ~TProgramUnderTest(); // kills the program if it still runs
    TProgramUnderTest(const TProgramUnderTest&) = delete;
    TProgramUnderTest& operator=(const TProgramUnderTest&) = delete;

    bool Start(const QStringList& arguments = {});
    qint64 Pid() const { return process.processId(); }
    bool IsRunning() const { return process.state() != QProcess::NotRunning; }
    // The exit code, or -1 when the program did not end in time (or crashed).
    int WaitForExit(int timeoutMs = 20000);
    // What it (and any copy it started) wrote to stdout and stderr so far. The output goes to
    // a file, not a pipe: a copy started by the program outlives it and must not lose its
    // standard streams when this side stops reading.
    QByteArray Output();
    // Signs in through the login dialog with real key presses: the main window that then
    // opens ("Kavrien Player (user)"), or 0 when either window did not come.
    unsigned long SignIn(const QString& user, const QString& password);

private:
    QString program;
    QString outputFile;
    QProcess process;
};
