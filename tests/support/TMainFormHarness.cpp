/*
 * Builds a TMainForm signed in against a TStandInService for UI tests and waits on its
 * asynchronous state. SignIn tears down any earlier form and points the program at the service
 * through the KAVRIEN_API_URL and KAVRIEN_CA_FILE environment variables. It then scripts the login
 * dialog with the given user and password and creates the form with that dialog. When the form is
 * shown, SignIn waits for the channel list and pending requests. NewQueries hands out service log
 * entries not yet returned, counting from the log clear done in SignIn.
 */
#include "tests/support/TMainFormHarness.h"

#include "app/ApplicationTitle.h"
#include "app/TMainForm.h"
#include "dialogs/TLoginDlg.h"
#include "player/TVlcPlayer.h"
#include "service/TRequestWorker.h"
#include "tests/support/TLoginScript.h"
#include "tests/support/TStandInService.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"
#include "widgets/TPopupListNotifier.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <gtest/gtest.h>

#include <algorithm>

TMainFormHarness::TMainFormHarness(TStandInService& service) : service(service) {}

TMainFormHarness::~TMainFormHarness() {
    Destroy();
}

// The form is given the dialog and the script filters its events, so both are released before the
// dialog.
void TMainFormHarness::Destroy() {
    form.reset();
    script.reset();
    dialog.reset();
}

TMainForm* TMainFormHarness::SignIn(const char* user, const char* password) {
    return SignIn(user, password, TOptions());
}

TMainForm* TMainFormHarness::SignIn(const char* user, const char* password,
                                    const TOptions& options) {
    Destroy();
    // As the program entry does: popup menus report to the active window.
    TPopupListNotifier::Install();
    if (options.ClearSettings)
        TestEnvironment::ClearSettingsStore();
    qputenv("KAVRIEN_API_URL",
            options.ApiBaseUrl.isEmpty() ? service.ApiBaseUrl() : options.ApiBaseUrl);
    qputenv("KAVRIEN_CA_FILE", service.CaFile().toLocal8Bit());
    SetApplicationTitle(TMainForm::DesignCaption);
    service.ClearLog();
    // Reset together with the log, so NewQueries starts from the first request of this sign-in.
    seenLogSize = 0;
    dialog = std::make_unique<TLoginDlg>();
    script = std::make_unique<TLoginScript>(dialog.get());
    // Only one answer is queued, so a second login prompt finds the script empty and is closed.
    script->Login(QString::fromUtf8(user), QString::fromUtf8(password));
    form = std::make_unique<TMainForm>(dialog.get());
    if (options.Show) {
        form->show();
        form->activateWindow();
        EXPECT_TRUE(WaitForChannelList()) << "the channel list did not arrive";
        EXPECT_TRUE(WaitForRequests());
    }
    return form.get();
}

bool TMainFormHarness::WaitForChannelList(int timeoutMs) {
    return WaitUntil([this] { return form && form->ChannelList->count() > 0; }, timeoutMs);
}

bool TMainFormHarness::WaitForRequests(int timeoutMs) {
    // A watch action during a run of zapping goes out once the run pauses: it counts too.
    QElapsedTimer waited;
    waited.start();
    while (form && !form->DeferredWatchQuery.isEmpty() && waited.elapsed() < timeoutMs)
        ProcessEventsFor(5);
    // Once the deferred watch has gone out, the time left goes to waiting for requests in flight,
    // at least 1 ms: with timeoutMs 1000 and 1200 ms already spent, max(1, -200) gives 1.
    return form && form->DeferredWatchQuery.isEmpty() &&
           form->Requests->WaitForRequestsInFlight(std::max<int>(1, timeoutMs - waited.elapsed()));
}

bool TMainFormHarness::WaitForPlaying(int timeoutMs) {
    return WaitUntil([this] { return form && form->VlcPlayer && form->VlcPlayer->IsPlaying(); },
                     timeoutMs);
}

bool TMainFormHarness::WaitForNotPlaying(int timeoutMs) {
    return WaitUntil([this] { return form && (!form->VlcPlayer || !form->VlcPlayer->IsPlaying()); },
                     timeoutMs);
}

void TMainFormHarness::Watch(int row) {
    form->ChannelList->setCurrentRow(row);
    // Calls the double-click handler directly, as a user double-clicking the selected row would.
    form->ChannelListDblClick();
    WaitForRequests();
}

QList<QByteArray> TMainFormHarness::NewQueries() {
    const auto log = service.Log();
    QList<QByteArray> queries;
    for (int i = seenLogSize; i < log.size(); ++i)
        queries.append(log[i].Query);
    // Remembered so the next call returns only entries logged after this one.
    seenLogSize = int(log.size());
    return queries;
}
