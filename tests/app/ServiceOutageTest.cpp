// The signed-in window while the service goes away for a moment: requests wait until it is
// back, nothing is shown and nothing ends.

#include "app/TMainForm.h"
#include "player/TVlcPlayer.h"
#include "tests/support/TMainFormHarness.h"
#include "tests/support/TStandInService.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceOutageTest, ARestartOfTheServiceWhileWatchingGoesUnnoticed) {
    TStandInService service;
    TMainFormHarness harness(service);
    TMainForm* form = harness.SignIn(TStandInService::User, TStandInService::UserPassword);
    ASSERT_NE(form, nullptr);
    harness.Watch(1);
    ASSERT_TRUE(harness.WaitForPlaying());
    harness.NewQueries();

    // Down for two seconds, as a restart; the status poll and a switch to another channel
    // go out meanwhile.
    service.GoAway(2000);
    form->StatusTimerTimer();
    harness.Watch(0);
    ASSERT_TRUE(harness.WaitForRequests(30000));
    EXPECT_TRUE(harness.Boxes().Calls().isEmpty());
    EXPECT_FALSE(form->FatalErrorShown);
    ASSERT_TRUE(harness.WaitForPlaying());
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna) - Harbour News");
    const QList<QByteArray> queries = harness.NewQueries();
    EXPECT_TRUE(queries.contains("cmd=bdcstatus"));
    EXPECT_TRUE(queries.contains("cmd=link&cid=11&us=0"));

    // The poll goes on as before.
    service.ClearLog();
    EXPECT_TRUE(WaitUntil([&] { return !service.Log().isEmpty(); }, 8000));
    EXPECT_TRUE(harness.Boxes().Calls().isEmpty());
}

} // namespace
