// A stream that its server refuses (404 for a feed that is gone, 403 for one that is not
// allowed) will not come back by reconnecting every few seconds. When the library gives up
// on a stream, its server is asked how it answers now; a refusal is said on the picture in
// the server's words and tried again only every few minutes.

#include "app/TMainForm.h"

#include "player/TPlaybackWatchdog.h"
#include "service/TStreamProbe.h"
#include "widgets/TStreamNotice.h"

#include <QTimer>

void TMainForm::AskWhyTheStreamFailed(int fault) {
    // A picture that stopped was playing: its server served it. Without an address there is
    // nobody to ask.
    if (!Watched.Active || Watched.Url.isEmpty() ||
        fault == static_cast<int>(TPlaybackWatchdog::TFault::Stalled)) {
        WatchdogFault(fault);
        return;
    }
    static quint64 probes = 0;
    const quint64 probe = ++probes;
    ProbeGeneration = probe;
    const quint64 recovery = RecoveryGeneration;
    const QByteArray url = Watched.Url;
    TStreamProbe::Ask(url, this,
                      [this, fault, probe, recovery, url](const TStreamProbe::TAnswer& answer) {
                          // The user moved on meanwhile: stopped, or watches another stream.
                          if (ProbeGeneration != probe || RecoveryGeneration != recovery ||
                              !Watched.Active || Watched.Url != url)
                              return;
                          ProbeGeneration = 0;
                          if (answer.IsRefusal())
                              StreamRefused(answer.StatusText());
                          else
                              WatchdogFault(fault);
                      });
}

void TMainForm::StreamRefused(const QString& status) {
    if (!Recovering) {
        Recovering = true;
        RecoveryTries = 0;
    }
    PictureBackClock.invalidate();
    RecoveryWhat = QStringLiteral("the server answered %1").arg(status);
    MediaControlsChanged();
    StreamNotice->ShowText(Offline ? OfflineText()
                                   : QStringLiteral("%1 is not available: %2. Trying again in "
                                                    "%3 min…")
                                         .arg(Watched.Title, RecoveryWhat)
                                         .arg(RefusedRetryMs / 60000),
                           BlackBox->geometry());
    RecoveryTimer->start(RefusedRetryMs);
}
