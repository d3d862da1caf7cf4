// A channel's pictures are deinterlaced only when they are interlaced. The deinterlace video
// filter in the usual options runs on every picture, progressive ones too, where it only
// costs processor time (a sixth more on a 1080i stream, measured). Without it the library's
// video output still deinterlaces on its own, with the same method, as soon as a picture
// comes marked as interlaced; it keeps doing so for 30 s after the last one. The stored
// setting DeinterlaceAll=true gives the usual options alone.

#include "app/TMainForm.h"

#include "player/TVlcLibrary.h"
#include "settings/Settings.h"

namespace {

// After the usual ones, where the last of an option wins: no video filter of its own, and the
// output's automatic deinterlacing (-1) with the usual method.
constexpr const char* InterlacedOnlyOptions[] = {"--video-filter=", "--deinterlace=-1",
                                                 "--deinterlace-mode=yadif"};

} // namespace

void TMainForm::AddInterlacedOnlyOptions(TVlcLibrary* library) {
    if (ReadDeinterlaceAll())
        return;
    for (const char* option : InterlacedOnlyOptions)
        library->AddOption(option);
}
