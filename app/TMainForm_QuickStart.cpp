// A new channel moves at once. The library starts a live stream's clock only once it holds
// its network cache (a second by default) and then shows each picture at its time on the
// stream's clock, which runs the stream's PCR-to-PTS delay behind (0.7-0.9 s in common TS
// muxers): the first picture stood still for more than a second. These options, after the
// usual ones, shorten that; the stored setting QuickStart=false gives the usual lists
// exactly.

#include "app/TMainForm.h"

#include "player/TVlcLibrary.h"
#include "settings/Settings.h"

namespace {

// Measured on the demo streams (key frame every second, PTS 0.8 s after the PCR): the
// library's cache alone moved the picture 0.3 s sooner, not trusting the PCR (the clock
// follows the pictures' own times) 0.5 s, both together 0.8 s at the median, with no
// pictures lost. A cache under 200 ms made starts uneven.
constexpr const char* QuickStartOptions[] = {"--network-caching=200", "--no-ts-trust-pcr"};

} // namespace

void TMainForm::AddQuickStartOptions(TVlcLibrary* library) {
    if (!ReadQuickStart())
        return;
    for (const char* option : QuickStartOptions)
        library->AddOption(option);
}
