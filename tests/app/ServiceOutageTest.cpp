// The signed-in window while the service goes away for a moment: requests wait until it is
// back, nothing is shown and nothing ends.

#include "app/TMainForm.h"
#include "player/TVlcPlayer.h"
#include "tests/support/TMainFormHarness.h"
#include "tests/support/TNginxInFront.h"
#include "tests/support/TStandInService.h"
#include "tests/support/WaitUntil.h"
#include "widgets/TStreamNotice.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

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

// Longer than the blip retries: the window goes offline, says so over the picture, polls on,
// and plays again by itself once the service is back. No message box, no end.
TEST(ServiceOutageTest, AnOutageOfMinutesWhileWatchingIsRiddenOut) {
    const struct {
        int AwayMs;
        int BackWithinMs; // from the service's return to a playing stream
    } cases[] = {{20000, 20000}, {180000, 45000}};
    TStandInService service;
    TMainFormHarness harness(service);
    TMainForm* form = harness.SignIn(TStandInService::User, TStandInService::UserPassword);
    ASSERT_NE(form, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AwayMs);
        harness.Watch(1);
        ASSERT_TRUE(harness.WaitForPlaying());
        service.GoAway(c.AwayMs);
        EXPECT_TRUE(WaitUntil([&] { return form->Offline; }, c.AwayMs))
            << "the window did not say that the service is away";
        EXPECT_EQ(form->StreamNotice->text(), TMainForm::OfflineText());
        EXPECT_TRUE(form->StreamNotice->isVisible());
        // The lamp says so too, also while the next poll tries.
        if (c.AwayMs > 60000) {
            ProcessEventsFor(6000);
            EXPECT_EQ(form->ConnStateLed->pixmap().cacheKey(), form->LedFailedImage.cacheKey());
        }
        ASSERT_TRUE(service.WaitUntilBack(c.AwayMs + 5000));
        QElapsedTimer back;
        back.start();
        EXPECT_TRUE(WaitUntil([&] { return !form->Offline; }, c.BackWithinMs));
        EXPECT_TRUE(harness.WaitForPlaying(c.BackWithinMs));
        EXPECT_LT(back.elapsed(), c.BackWithinMs);
        EXPECT_TRUE(WaitUntil([&] { return form->StreamNotice->isHidden(); }, 15000))
            << form->StreamNotice->text().toStdString();
        EXPECT_TRUE(harness.Boxes().Calls().isEmpty())
            << harness.Boxes().Calls().first().Text.toStdString();
        EXPECT_FALSE(form->FatalErrorShown);
        EXPECT_EQ(form->StatusTimer->interval(), TMainForm::StatusPollMs);
    }
}

// A long outage behind a web server (it answers 502 Bad Gateway all along): once the window
// is offline, each poll tries once and a stream waits for the service, so a viewer costs the
// web server a few requests a minute, counted in its own access log.
TEST(ServiceOutageTest, ALongOutageBehindAWebServerCostsAFewRequestsAMinute) {
    TStandInService service;
    TNginxInFront nginx(service);
    ASSERT_TRUE(nginx.IsRunning()) << nginx.Error().toStdString();
    TMainFormHarness harness(service);
    TMainFormHarness::TOptions options;
    options.ApiBaseUrl = nginx.ApiBaseUrl();
    TMainForm* form = harness.SignIn(TStandInService::User, TStandInService::UserPassword, options);
    ASSERT_NE(form, nullptr);
    harness.Watch(1);
    ASSERT_TRUE(harness.WaitForPlaying());

    service.GoAway(200000);
    ASSERT_TRUE(WaitUntil([&] { return form->Offline; }, 60000));
    // The growing pauses reach their longest within the first minute and a half.
    ProcessEventsFor(80000);
    const int before = nginx.RequestsReceived();
    ProcessEventsFor(60000);
    const int inAMinute = nginx.RequestsReceived() - before;
    std::printf("requests through the web server in a minute of the outage: %d\n", inAMinute);
    EXPECT_GE(inAMinute, 1) << "no poll went out";
    EXPECT_LE(inAMinute, 4);
    EXPECT_TRUE(form->Offline);

    ASSERT_TRUE(service.WaitUntilBack(90000));
    EXPECT_TRUE(WaitUntil([&] { return !form->Offline; }, 45000));
    EXPECT_TRUE(harness.WaitForPlaying(45000));
    EXPECT_TRUE(harness.Boxes().Calls().isEmpty())
        << harness.Boxes().Calls().first().Text.toStdString();
}

// Behind a web server, the service's restart is a few seconds of 502 Bad Gateway: ridden out
// by the retries, unnoticed.
TEST(ServiceOutageTest, AGatewaysBadGatewayIsNoEnd) {
    TStandInService service;
    TMainFormHarness harness(service);
    TMainForm* form = harness.SignIn(TStandInService::User, TStandInService::UserPassword);
    ASSERT_NE(form, nullptr);
    harness.Watch(1);
    ASSERT_TRUE(harness.WaitForPlaying());
    for (const int status : {502, 503, 504}) {
        SCOPED_TRACE(status);
        TStandInService::TScriptedReply gateway;
        gateway.Command = "*";
        gateway.Status = status;
        gateway.Reply = "<html><body><h1>" + QByteArray::number(status) + "</h1></body></html>";
        gateway.Count = 100;
        service.ScriptReply(gateway);
        form->StatusTimerTimer();
        ASSERT_TRUE(WaitUntil([&] { return form->Offline; }, 30000)) << "a gateway answered";
        service.ClearScript();
        form->StatusTimerTimer();
        ASSERT_TRUE(harness.WaitForRequests(30000));
        EXPECT_TRUE(WaitUntil([&] { return !form->Offline; }, 30000));
        EXPECT_TRUE(harness.Boxes().Calls().isEmpty())
            << harness.Boxes().Calls().first().Text.toStdString();
        EXPECT_FALSE(form->FatalErrorShown);
        EXPECT_TRUE(harness.WaitForPlaying());
    }
}

// The service as it really runs, behind a web server: its restart (the web server answers
// 502 Bad Gateway meanwhile) and a restart of the web server itself are ridden out.
TEST(ServiceOutageTest, BehindAWebServerARestartOfEitherIsRiddenOut) {
    TStandInService service;
    TNginxInFront nginx(service);
    ASSERT_TRUE(nginx.IsRunning()) << nginx.Error().toStdString();
    TMainFormHarness harness(service);
    TMainFormHarness::TOptions options;
    options.ApiBaseUrl = nginx.ApiBaseUrl();
    TMainForm* form = harness.SignIn(TStandInService::User, TStandInService::UserPassword, options);
    ASSERT_NE(form, nullptr);
    harness.Watch(1);
    ASSERT_TRUE(harness.WaitForPlaying());
    ASSERT_FALSE(service.Log().isEmpty()) << "the requests went through the web server";

    const struct {
        const char* Name;
        bool WebServer;
        int Row; // watched during the restart
    } cases[] = {{"the service restarts", false, 0}, {"the web server restarts", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.WebServer) {
            nginx.Stop();
            QTimer::singleShot(5000, [&] { nginx.Start(); });
        } else {
            service.GoAway(5000);
        }
        form->StatusTimerTimer();
        harness.Watch(c.Row);
        ASSERT_TRUE(harness.WaitForRequests(40000));
        EXPECT_TRUE(harness.Boxes().Calls().isEmpty())
            << harness.Boxes().Calls().first().Text.toStdString();
        EXPECT_FALSE(form->FatalErrorShown);
        EXPECT_TRUE(harness.WaitForPlaying());
        EXPECT_TRUE(WaitUntil([&] { return !form->Offline; }, 30000));
        EXPECT_EQ(form->LastCid, form->ChannelIds[c.Row]);
        EXPECT_TRUE(nginx.IsRunning()) << nginx.Error().toStdString();
    }
}

} // namespace
