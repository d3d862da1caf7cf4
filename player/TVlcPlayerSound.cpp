// The sound server remembers what a program does to its streams: PulseAudio's stream-restore
// and WirePlumber keep the mute and volume of a stream by its media role ("video" for the
// library's streams, unless told otherwise) and apply them to every later stream of that
// role, of any program, in this session and the next. A control never mutes a stream
// through the library, gives its streams no role (the server then keeps them under the
// program's own name) and starts each stream at the volume asked for, unmuted, whatever the
// server remembers.

#include "player/TVlcPlayer.h"

#include "player/VlcBinding.h"

#include <vlc/vlc.h>

void TVlcPlayer::KeepSoundOutOfTheRoleMemory() {
    if (PlayerHandle != nullptr && LibVlcVersion >= 0x30000)
        LibVlc.libvlc_media_player_set_role(PlayerHandle, libvlc_role_None);
}

void TVlcPlayer::StartAtTheRequestedSound() {
    if (PlayerHandle == nullptr)
        return;
    // Set before the stream exists, both go with the request that opens it: the server does
    // not apply a remembered mute or volume then, and stores nothing for them.
    LibVlc.libvlc_audio_set_mute(PlayerHandle, 0);
    if (RequestedVolume >= 0)
        LibVlc.libvlc_audio_set_volume(PlayerHandle, RequestedVolume);
}

void TVlcPlayer::SilenceForRetire() {
    // No audio track: the library drops its audio output at once, without telling the
    // sound server anything to remember (a mute would be remembered for the role).
    LibVlc.libvlc_audio_set_track(PlayerHandle, -1);
}
