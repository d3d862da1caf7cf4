// TVlcPlayer: how far the playing stream has got, for a watch on it.

#include "player/TVlcPlayer.h"

#include "player/VlcBinding.h"

TVlcPlayer::TProgress TVlcPlayer::GetProgress() {
    // Without a player a default TProgress is returned; without a media item only TimeMs is
    // filled.
    TProgress progress;
    if (PlayerHandle == nullptr)
        return progress;
    progress.TimeMs = LibVlc.libvlc_media_player_get_time(PlayerHandle);
    libvlc_media_t* media = LibVlc.libvlc_media_player_get_media(PlayerHandle);
    if (media == nullptr)
        return progress;
    libvlc_media_stats_t stats{};
    // A non-zero result means the stats were read, and only then is HasStats set.
    if (LibVlc.libvlc_media_get_stats(media, &stats) != 0) {
        progress.HasStats = true;
        progress.DecodedPictures = stats.i_decoded_video;
        progress.DisplayedPictures = stats.i_displayed_pictures;
    }
    // Releases the reference taken by get_media.
    LibVlc.libvlc_media_release(media);
    return progress;
}
