// The sound server remembers what a program does to its streams: PulseAudio's stream-restore
// and WirePlumber keep the mute and volume of a stream by its media role ("video" for the
// library's streams, unless told otherwise) and apply them to every later stream of that
// role, of any program, in this session and the next. A control never mutes a stream
// through the library and gives its streams no role: the server then keeps what the user
// does to them under the program's own name, for the program alone. The volume asked for
// is set once the stream's audio output runs (VolumeTimerTimer).

#include "player/TVlcPlayer.h"

#include "player/VlcBinding.h"

#include <vlc/vlc.h>

void TVlcPlayer::KeepSoundOutOfTheRoleMemory() {
    if (PlayerHandle != nullptr && LibVlcVersion >= 0x30000)
        LibVlc.libvlc_media_player_set_role(PlayerHandle, libvlc_role_None);
}

void TVlcPlayer::Hush() {
    if (PlayerHandle == nullptr || HushedTrack != -2)
        return;
    // No audio track: the library drops its audio output at once, without telling the
    // sound server anything to remember (a mute would be remembered for the role).
    HushedTrack = LibVlc.libvlc_audio_get_track(PlayerHandle);
    LibVlc.libvlc_audio_set_track(PlayerHandle, -1);
}

void TVlcPlayer::Unhush() {
    if (PlayerHandle == nullptr || HushedTrack == -2)
        return;
    if (HushedTrack != -1)
        LibVlc.libvlc_audio_set_track(PlayerHandle, HushedTrack);
    HushedTrack = -2;
}
