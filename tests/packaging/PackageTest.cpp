// The Debian package as a user gets it: made with cpack from this build tree, installed
// with dpkg, and its client started from /usr/bin against the stand-in service.

#include "tests/support/TProgramUnderTest.h"
#include "tests/support/TStandInService.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace {

using P = TProgramUnderTest;

const QString PackageName = QStringLiteral("kavrien-player");
const QString DesktopEntry =
    QStringLiteral("/usr/share/applications/com.tessaliq.KavrienPlayer.desktop");

struct TCommandResult {
    int ExitCode = -1; // -1 when it did not start, crashed or did not end in time
    QByteArray Output; // stdout and stderr
};

TCommandResult RunCommand(const QStringList& command, int timeoutMs = 240000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(10000))
        return {-1, command.first().toLocal8Bit() + " cannot be started: is it installed? "
                                                    "(scripts/bootstrap installs it)"};
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, command.join(' ').toLocal8Bit() + " did not end in time\n" + process.readAll()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll()};
}

// What runs a command as root here: nothing when the test is root (CI), else sudo without a
// password; nullopt when neither works.
std::optional<QStringList> RootPrefix() {
    if (::geteuid() == 0)
        return QStringList();
    if (RunCommand({"sudo", "-n", "true"}, 20000).ExitCode == 0)
        return QStringList{"sudo", "-n"};
    return std::nullopt;
}

// Removes the package when the test installed it, however the test ends.
class TInstalledPackage {
public:
    explicit TInstalledPackage(const QStringList& rootPrefix) : rootPrefix(rootPrefix) {}
    ~TInstalledPackage() {
        if (!installed)
            return;
        const TCommandResult removal =
            RunCommand(rootPrefix + QStringList{"dpkg", "-r", PackageName});
        EXPECT_EQ(removal.ExitCode, 0) << removal.Output.constData();
    }
    TInstalledPackage(const TInstalledPackage&) = delete;
    TInstalledPackage& operator=(const TInstalledPackage&) = delete;

    TCommandResult Install(const QString& debFile) {
        installed = true; // a failed dpkg -i may still leave it half installed
        return RunCommand(rootPrefix + QStringList{"dpkg", "-i", debFile});
    }

private:
    QStringList rootPrefix;
    bool installed = false;
};

TEST(PackageTest, InstallsTheClientWithItsDesktopFilesAndItsClientStarts) {
    const std::optional<QStringList> rootPrefix = RootPrefix();
    ASSERT_TRUE(rootPrefix.has_value())
        << "installing the package needs root: run the test as root or allow sudo -n";
    // Never replace, and then remove, a client that the machine's owner installed.
    const TCommandResult state =
        RunCommand({"dpkg-query", "-W", "-f=${db:Status-Abbrev}", PackageName});
    ASSERT_FALSE(state.ExitCode == 0 && state.Output.size() >= 2 && state.Output[1] != 'n' &&
                 state.Output[1] != 'c')
        << "kavrien-player is installed on this machine (" << state.Output.constData()
        << "); remove it with dpkg -r kavrien-player to run this test";

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const TCommandResult cpack =
        RunCommand({"cpack", "--config", TestEnvironment::BuildDir() + "/CPackConfig.cmake", "-B",
                    work.path()});
    ASSERT_EQ(cpack.ExitCode, 0) << cpack.Output.constData();
    const QStringList debs = QDir(work.path()).entryList({PackageName + "_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << cpack.Output.constData();
    const QString deb = work.filePath(debs.first());

    // The linked libraries as dpkg-shlibdeps found them, and the media library loaded at run
    // time.
    const TCommandResult depends = RunCommand({"dpkg-deb", "-f", deb, "Depends"});
    ASSERT_EQ(depends.ExitCode, 0) << depends.Output.constData();
    for (const char* dependency : {"libqt6widgets6", "libcurl4", "libc6", "libvlc5",
                                   "vlc-plugin-base", "vlc-plugin-video-output"})
        EXPECT_TRUE(depends.Output.contains(dependency))
            << dependency << " missing in Depends: " << depends.Output.constData();

    TInstalledPackage package(*rootPrefix);
    const TCommandResult install = package.Install(deb);
    ASSERT_EQ(install.ExitCode, 0) << install.Output.constData();

    const TCommandResult listing = RunCommand({"dpkg", "-L", PackageName});
    ASSERT_EQ(listing.ExitCode, 0) << listing.Output.constData();
    const QList<QByteArray> files = listing.Output.split('\n');
    QStringList expected = {"/usr/bin/kavrien-player", DesktopEntry,
                            "/usr/share/metainfo/com.tessaliq.KavrienPlayer.metainfo.xml",
                            "/usr/share/icons/hicolor/scalable/apps/kavrien-player.svg"};
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected
            << QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/kavrien-player.png").arg(size);
    for (const QString& file : expected)
        EXPECT_TRUE(files.contains(file.toLocal8Bit())) << file.toStdString() << " not installed";

    const TCommandResult validation = RunCommand({"desktop-file-validate", DesktopEntry});
    EXPECT_EQ(validation.ExitCode, 0) << validation.Output.constData();
    EXPECT_TRUE(validation.Output.isEmpty()) << validation.Output.constData();

    TStandInService service;
    ASSERT_TRUE(service.IsRunning());
    P client(QStringLiteral("/usr/bin/kavrien-player"), service.ClientEnvironment());
    ASSERT_TRUE(client.Start());
    EXPECT_NE(P::FindWindow("^Kavrien Login", 30000, client.Pid()), 0u)
        << client.Output().constData();
}

} // namespace
