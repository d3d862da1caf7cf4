/*
 * Plays the given stream URLs one after another with the media library alone, in a plain native Qt
 * window, so that the library's memory can be measured apart from the client's. ClientArguments
 * borrows the start-option list that a player control builds, and extraOptions are appended to it.
 * Each round of the endless loop stops and frees the previous player and instance, makes new ones
 * from the same argument list, and plays the next URL into the window. The soak's parent process
 * reads the "switched" lines and kills the process at the end.
 */
#include "tools/soak/TLibraryOnlyRun.h"

#include "platform/ProcessMemory.h"
#include "player/TVlcLibrary.h"
#include "player/TVlcPlayer.h"
#include "player/VlcBinding.h"
#include "tools/desktop/EventWait.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What the client's player control gives the library for a source stream in the first
// language: the control's own options, then the main window's.
std::vector<std::string> ClientArguments() {
    TVlcPlayer control; // never shown, never plays: only its option list is taken
    TVlcLibrary* library = control.GetLibrary();
    // These options are added before BuildArguments is called, so they are part of the list it
    // returns.
    for (const char* option : {"--verbose=0", "--video-filter=deinterlace",
                               "--sout-deinterlace-mode=yadif", "--audio-track=0"})
        library->AddOption(option);
    return library->BuildArguments();
}

} // namespace

void RunLibraryOnly(int argc, char** argv, const QList<QByteArray>& urls,
                    const QStringList& extraOptions, int switchMs) {
    // The same process set-up as the client's, so that the two grow alike but for the
    // client's own part.
    BoundMemoryArenas();
    // The QApplication must exist before the QWidget below. LibVlcLoadDefault leaves LibVlcError
    // non-empty when the library cannot be loaded, and the process then exits with 1.
    QApplication application(argc, argv);
    LibVlcLoadDefault();
    if (!LibVlcError.empty()) {
        std::fprintf(stderr, "the media library cannot be used: %s\n", LibVlcError.c_str());
        std::exit(1);
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("kavrien-soak: the library alone"));
    // A native window gives winId a real X window id, which set_xwindow needs as the video output
    // target.
    window.setAttribute(Qt::WA_NativeWindow);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.resize(840, 560);
    window.show();
    // Runs events for half a second so the window is mapped before the first player draws into it.
    RunEventsFor(500);

    std::vector<std::string> arguments = ClientArguments();
    for (const QString& option : extraOptions)
        arguments.push_back(option.toStdString());
    // These pointers point into the strings in arguments, which outlive the loop, so they stay
    // valid for every libvlc_new.
    std::vector<const char*> argumentPointers;
    for (const std::string& argument : arguments)
        argumentPointers.push_back(argument.c_str());
    libvlc_instance_t* instance = nullptr;
    libvlc_media_player_t* player = nullptr;
    for (int done = 0;; ++done) {
        // From the second round on, the old player is stopped and released before its instance.
        // ScheduleFreedMemoryReturn then runs, so each round starts from a freed state, as the
        // client's does.
        if (player != nullptr) {
            LibVlc.libvlc_media_player_stop(player);
            LibVlc.libvlc_media_player_release(player);
            LibVlc.libvlc_release(instance);
            player = nullptr;
            instance = nullptr;
            ScheduleFreedMemoryReturn();
        }
        instance = LibVlc.libvlc_new(int(argumentPointers.size()), argumentPointers.data());
        if (instance == nullptr) {
            std::fprintf(stderr, "the library made no instance\n");
            std::exit(1);
        }
        player = LibVlc.libvlc_media_player_new(instance);
        LibVlc.libvlc_video_set_mouse_input(player, 1);
        LibVlc.libvlc_video_set_key_input(player, 1);
        LibVlc.libvlc_media_player_set_video_title_display(player, libvlc_position_disable, 2000);
        // URLs are taken in turn: with three URLs, rounds 0, 1, 2 and 3 play URL 0, 1, 2 and 0.
        libvlc_media_t* media =
            LibVlc.libvlc_media_new_location(instance, urls[done % urls.size()].constData());
        LibVlc.libvlc_media_add_option(media, "deinterlace=0");
        LibVlc.libvlc_media_add_option(media, "deinterlace-mode=discard");
        LibVlc.libvlc_media_player_set_media(player, media);
        // The media can be released right after set_media, because the player keeps its own
        // reference to it.
        LibVlc.libvlc_media_release(media);
        LibVlc.libvlc_media_player_set_xwindow(player, std::uint32_t(window.winId()));
        LibVlc.libvlc_audio_set_volume(player, 100);
        LibVlc.libvlc_media_player_play(player);
        // The parent counts these lines on standard output. The flush makes each line visible at
        // once instead of when the buffer fills.
        std::printf("switched %d\n", done + 1);
        std::fflush(stdout);
        // Keeps the window's events running during the wait; the next round starts after switchMs.
        RunEventsFor(switchMs);
    }
}
