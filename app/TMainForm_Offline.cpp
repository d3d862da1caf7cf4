// The service cannot be reached once the user is signed in: a network that drops for
// minutes, a service that restarts behind its web server (which answers 502 meanwhile), a
// Wi-Fi hand-over. The window stays, says so, polls with growing pauses and resumes by
// itself; the stream plays on where it can and is recovered when the service is back.

#include "app/TMainForm.h"

#include "service/TRequestWorker.h"
#include "widgets/TStreamNotice.h"

#include <QTimer>

#include <algorithm>
#include <iterator>

namespace {

// The pauses between status polls while offline, the last one repeated: soon at first, so
// that a restart is over unnoticed, then seldom. Each poll also tries a few times within
// itself (the request worker's blip retries).
constexpr int OfflinePollMs[] = {5000, 5000, 10000, 10000, 20000, 30000};

} // namespace

QString TMainForm::OfflineText() {
    return QStringLiteral("The service cannot be reached. Reconnecting…");
}

void TMainForm::GoOffline() {
    const int pause = OfflinePollMs[std::min<int>(OfflinePolls, int(std::size(OfflinePollMs)) - 1)];
    ++OfflinePolls;
    Offline = true;
    Requests->SetSingleTry(true);
    SetConnState(2);
    // Over the picture, where the user looks, also over what a recovery of the stream said.
    StreamNotice->ShowText(OfflineText(), BlackBox->geometry());
    // A running poll keeps running (the tray and the dialogs stop it, and start it again).
    StatusTimer->setInterval(pause);
    if (StatusTimer->isActive())
        StatusTimer->start();
}

void TMainForm::LeaveOffline() {
    Offline = false;
    Requests->SetSingleTry(false);
    OfflinePolls = 0;
    StatusTimer->setInterval(StatusPollMs);
    if (StreamNotice->text() == OfflineText())
        StreamNotice->Clear();
    // (A recovery that goes on shows its own text again at its next try, which follows now.)
    if (ListMissing && !ExitInProgress) {
        ListMissing = false;
        SendRequest("cmd=listnew", WM_REQ_LIST);
    }
    // A stream that waits for its next try gets it now.
    if (Recovering && Watched.Active && RecoveryTimer->isActive())
        RecoveryTimer->start(0);
}
