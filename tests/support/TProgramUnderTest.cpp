/*
 * Starts a program of the build as a child process with the system environment plus extra
 * variables, and sends its merged output to a numbered file under the test's config folder. Start
 * launches it, and WaitForExit polls until it ends. SignIn drives the login dialog through the
 * desktop helpers this class inherits and returns the main window that follows. The destructor
 * kills a program that is still running.
 */
#include "tests/support/TProgramUnderTest.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>

TProgramUnderTest::TProgramUnderTest(const QString& program, const QProcessEnvironment& extra)
    : program(program) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so the test's own platform setting does not carry over. Extra is inserted
    // afterwards, so it can set the variable again and can override any system value.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString& name : extra.keys())
        environment.insert(name, extra.value(name));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Each instance in the test process gets the next file, for example program-output-1.txt and
    // then program-output-2.txt, so runs do not overwrite each other.
    static int started = 0;
    outputFile = QStringLiteral("%1/program-output-%2.txt")
                     .arg(TestEnvironment::ConfigHome())
                     .arg(++started);
    process.setStandardOutputFile(outputFile);
}

TProgramUnderTest::~TProgramUnderTest() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool TProgramUnderTest::Start(const QStringList& arguments) {
    process.start(program, arguments);
    return process.waitForStarted(10000);
}

int TProgramUnderTest::WaitForExit(int timeoutMs) {
    if (!WaitUntil([this] { return process.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    // A crash gives -1 just like a timeout, so a return of -1 never means exit code -1.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray TProgramUnderTest::Output() {
    QFile file(outputFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned long TProgramUnderTest::SignIn(const QString& user, const QString& password) {
    // Both window searches are limited to this program's pid and wait up to 30 s each. The main
    // window's title must match exactly, with the user name regex-escaped.
    const unsigned long login = FindWindow("^Kavrien Login", 30000, Pid());
    if (login == 0)
        return 0;
    Type(login, user);
    Key(login, "Tab");
    Type(login, password);
    Key(login, "Return");
    return FindWindow("^Kavrien Player \\(" + QRegularExpression::escape(user) + "\\)$", 30000,
                      Pid());
}
