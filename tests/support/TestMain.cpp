// The main of every test program: a settings store of its own, Qt on the offscreen
// platform or on an X server that the test starts itself, and GoogleTest.

#include <QApplication>
#include <QDir>
#include <QString>
#include <gtest/gtest.h>

#include "tools/desktop/TSoundServer.h"
#include "tools/desktop/TXvfbServer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string configHome;
std::unique_ptr<TXvfbServer> xServer;
std::unique_ptr<TSoundServer> soundServer;

void MakeConfigHome() {
    char pattern[] = "/tmp/kavrien-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    configHome = pattern;
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
}

#ifdef KAVRIEN_TEST_XVFB
// An X server of the test's own, on a display number it picks itself. Death-test children
// reuse the display of the test that started them.
void StartXServer() {
    if (const char* inherited = std::getenv("KAVRIEN_TEST_DISPLAY")) {
        setenv("DISPLAY", inherited, 1);
        return;
    }
    // It dies with the test however the test ends, and holds none of the test's output.
    xServer = std::make_unique<TXvfbServer>();
    if (!xServer->Start(/*takeGivenDisplay=*/false,
                        QString::fromStdString(configHome + "/xvfb.log"))) {
        std::fprintf(stderr, "This test needs an X server of its own: %s\n",
                     xServer->Error().toLocal8Bit().constData());
        std::exit(2);
    }
    setenv("KAVRIEN_TEST_DISPLAY", xServer->Display().toLocal8Bit().constData(), 1);
}
#endif

#ifdef KAVRIEN_TEST_SOUND
// Tests that play do so where users play: under a sound server of the test's own, which
// remembers what is done to streams as a desktop's does. Death-test children use the
// server of the test that started them (PULSE_SERVER is inherited).
void StartSoundServer() {
    if (std::getenv("KAVRIEN_TEST_SOUND_SERVER") != nullptr)
        return;
    soundServer = std::make_unique<TSoundServer>();
    if (!soundServer->Start(QString::fromStdString(configHome + "/sound"))) {
        std::fprintf(stderr, "This test needs a sound server of its own: %s\n",
                     soundServer->Error().toLocal8Bit().constData());
        std::exit(2);
    }
    setenv("KAVRIEN_TEST_SOUND_SERVER", "1", 1);
}
#endif

} // namespace

#ifdef KAVRIEN_SANITIZE
// The media library unloads its modules when an instance goes; the leak check at the end
// could then name neither them nor their callers, and would take minutes to say so. Under
// the sanitizers the test programs keep every module loaded.
extern "C" int dlclose(void*) {
    return 0;
}
#endif

int main(int argc, char** argv) {
    MakeConfigHome();
#ifdef KAVRIEN_TEST_SOUND
    StartSoundServer();
#endif
#ifdef KAVRIEN_TEST_XVFB
    StartXServer();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    // Children of death tests run the test again from its start in a fresh process, so
    // that threads and the Qt application are their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    int result;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    xServer.reset();
    soundServer.reset();
    QDir(QString::fromStdString(configHome)).removeRecursively();
    return result;
}
