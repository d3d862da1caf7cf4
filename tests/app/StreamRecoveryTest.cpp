// Streams that heal themselves, in the signed-in window with the real media library: a feed
// that stalls, a stream connection that is cut, the service away for a few seconds, the
// broadcast ended by another administrator, and the user moving on during a recovery.

#include "app/TMainForm.h"
#include "dialogs/TAboutBox.h"
#include "player/TPlaybackWatchdog.h"
#include "player/TVlcPlayer.h"
#include "tests/support/TMainFormHarness.h"
#include "tests/support/TStandInService.h"
#include "tests/support/WaitUntil.h"
#include "widgets/TMprisService.h"
#include "widgets/TStreamNotice.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// New frames within the next second: what the user sees as a moving picture.
bool PictureMoves(TMainForm* form) {
    if (form->VlcPlayer == nullptr || !form->VlcPlayer->IsPlaying())
        return false;
    const int before = form->VlcPlayer->GetProgress().DisplayedPictures;
    ProcessEventsFor(1000);
    return form->VlcPlayer != nullptr && form->VlcPlayer->GetProgress().DisplayedPictures > before;
}

bool WaitForMovingPicture(TMainForm* form, int timeoutMs = 30000) {
    return WaitUntil([form] { return PictureMoves(form); }, timeoutMs);
}

// The band as the X server shows it: mostly its own dark colour, so above the library's
// picture window and not under it.
bool BandOnScreen(const QWidget* band) {
    const QRect at(band->mapToGlobal(QPoint(0, 0)), band->size());
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                            .toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            dark += std::abs(c.red() - 32) < 6 && std::abs(c.green() - 32) < 6 &&
                    std::abs(c.blue() - 32) < 6;
        }
    return !shot.isNull() && dark * 2 > shot.width() * shot.height();
}

int CountQuery(const QList<QByteArray>& queries, const QByteArray& query) {
    return int(queries.count(query));
}

class StreamRecoveryTest : public TStandInServiceSuite {
protected:
    void SetUp() override {
        TStandInServiceSuite::SetUp();
        harness = std::make_unique<TMainFormHarness>(*Service);
    }
    void TearDown() override {
        harness.reset();
        Service->WaitUntilBack();
    }

    TMainForm* SignInAndWatchHarbourNews() {
        TMainForm* form = harness->SignIn(TStandInService::User, TStandInService::UserPassword);
        if (form == nullptr)
            return nullptr;
        harness->Watch(0);
        EXPECT_TRUE(harness->WaitForPlaying());
        EXPECT_TRUE(WaitForMovingPicture(form));
        harness->NewQueries();
        return form;
    }

    // With a click on the Current Channel; null when it does not play.
    TMainForm* SignInAndWatchTheBroadcastOfMeridianSport() {
        Service->SetBroadcast("12", "de");
        TMainForm* form = harness->SignIn(TStandInService::User, TStandInService::UserPassword);
        if (form == nullptr)
            return nullptr;
        QTest::mouseClick(form->BroadcastStateLbl, Qt::LeftButton);
        const bool playing = harness->WaitForRequests() && WaitForMovingPicture(form);
        EXPECT_TRUE(playing);
        return playing ? form : nullptr;
    }

    std::unique_ptr<TMainFormHarness> harness;
};

struct TBreakCase {
    const char* Name;
    std::function<void(TStandInService&)> Break;
};

class StreamRecoveryBreakTest : public StreamRecoveryTest,
                                public testing::WithParamInterface<TBreakCase> {};

TEST_P(StreamRecoveryBreakTest, ASourceStreamComesBackAndTheWindowSaysSoMeanwhile) {
    TMainForm* form = SignInAndWatchHarbourNews();
    ASSERT_NE(form, nullptr);
    GetParam().Break(*Service);

    ASSERT_TRUE(WaitUntil([form] { return form->Recovering; }, 15000)) << "not noticed";
    EXPECT_TRUE(form->StreamNotice->isVisible());
    EXPECT_TRUE(form->StreamNotice->text().startsWith("Harbour News: "))
        << form->StreamNotice->text().toStdString();
    EXPECT_TRUE(form->StreamNotice->text().contains("Reconnecting"));
    EXPECT_TRUE(WaitUntil([form] { return BandOnScreen(form->StreamNotice); }, 5000))
        << "the notice is not seen over the picture";

    ASSERT_TRUE(WaitUntil([form] { return !form->Recovering; }, 45000)) << "not recovered";
    EXPECT_TRUE(WaitForMovingPicture(form));
    EXPECT_FALSE(form->StreamNotice->isVisible()) << "the notice goes with the picture's return";
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna) - Harbour News");
    EXPECT_GE(CountQuery(harness->NewQueries(), "cmd=link&cid=11&us=0"), 1)
        << "the stream is asked for again";
    EXPECT_TRUE(harness->Boxes().Calls().isEmpty());
}

// The options dialog and the about box pause the requests (no status poll): a recovery waits
// for them too, and goes on once the dialog is closed.
TEST_F(StreamRecoveryTest, ARecoveryWaitsWhileADialogIsOpen) {
    TMainForm* form = SignInAndWatchHarbourNews();
    ASSERT_NE(form, nullptr);
    if (form->AboutBox == nullptr)
        form->AboutBox = new TAboutBox(form);
    int linksWhileOpen = -1;
    // Runs inside the about box's own event loop.
    QTimer::singleShot(200, form, [&] {
        EXPECT_GE(Service->CutStreams(), 1);
        EXPECT_TRUE(WaitUntil([form] { return form->Recovering; }, 15000)) << "not noticed";
        ProcessEventsFor(6000);
        linksWhileOpen = CountQuery(harness->NewQueries(), "cmd=link&cid=11&us=0");
        form->AboutBox->reject();
    });
    form->About1Click();
    EXPECT_EQ(linksWhileOpen, 0) << "asked for while the dialog was open";
    ASSERT_TRUE(WaitUntil([form] { return !form->Recovering; }, 45000)) << "not recovered";
    EXPECT_TRUE(WaitForMovingPicture(form));
    EXPECT_GE(CountQuery(harness->NewQueries(), "cmd=link&cid=11&us=0"), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, StreamRecoveryBreakTest,
                         testing::Values(TBreakCase{"AFeedThatStallsWithItsConnectionOpen",
                                                    [](TStandInService& s) {
                                                        EXPECT_GE(s.StallStreams(8000), 1);
                                                    }},
                                         TBreakCase{"AStreamConnectionThatIsCut",
                                                    [](TStandInService& s) {
                                                        EXPECT_GE(s.CutStreams(), 1);
                                                    }},
                                         TBreakCase{"TheServiceAwayForThreeSeconds",
                                                    [](TStandInService& s) {
                                                        s.GoAway(3000);
                                                    }}),
                         [](const testing::TestParamInfo<TBreakCase>& info) {
                             return info.param.Name;
                         });

TEST_F(StreamRecoveryTest, TheBroadcastEndedByAnotherAdministratorStopsAndSaysSo) {
    TMainForm* form = SignInAndWatchTheBroadcastOfMeridianSport();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->windowTitle(), "Kavrien Player (anna) - Meridian Sport (DE) (broadcast)");

    Service->EndBroadcast();
    ASSERT_TRUE(WaitUntil(
        [form] {
            return form->StreamNotice->isVisible() &&
                   form->StreamNotice->text() == "The broadcast has ended.";
        },
        15000))
        << form->StreamNotice->text().toStdString();
    EXPECT_FALSE(form->VlcPlayer->IsPlaying());
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna)");
    EXPECT_EQ(form->BroadcastStateLbl->text(), "None");
    EXPECT_FALSE(form->Recovering);
    EXPECT_TRUE(harness->Boxes().Calls().isEmpty());
}

// The broadcast changes while its stream is being recovered: the recovery follows it, and
// the band speaks of the channel that is starting, not of the one that was left.
TEST_F(StreamRecoveryTest, TheBandFollowsTheBroadcastToItsNewChannel) {
    TMainForm* form = SignInAndWatchTheBroadcastOfMeridianSport();
    ASSERT_NE(form, nullptr);
    const QString before = form->BroadcastStateLbl->text();

    Service->GoAway(20000, /*streamsOnly=*/true);
    ASSERT_TRUE(WaitUntil([form] { return form->Recovering; }, 15000));
    ASSERT_TRUE(form->StreamNotice->text().startsWith(before + ": "))
        << form->StreamNotice->text().toStdString();
    Service->SetBroadcast("11", "en");

    ASSERT_TRUE(WaitUntil(
        [form, before] {
            return form->BroadcastStateLbl->text() != before &&
                   form->windowTitle().contains(form->BroadcastStateLbl->text());
        },
        30000))
        << form->windowTitle().toStdString();
    const QString now = form->BroadcastStateLbl->text();
    EXPECT_TRUE(now.startsWith("Harbour News")) << now.toStdString();
    EXPECT_TRUE(form->StreamNotice->isVisible());
    EXPECT_TRUE(form->StreamNotice->text().startsWith(now + ": "))
        << form->StreamNotice->text().toStdString();
    EXPECT_FALSE(form->StreamNotice->text().contains(before));

    // Back with the streams: the new channel plays and the band goes.
    ASSERT_TRUE(WaitUntil([form] { return !form->Recovering; }, 60000));
    EXPECT_TRUE(WaitForMovingPicture(form));
    EXPECT_FALSE(form->StreamNotice->isVisible());
    EXPECT_TRUE(harness->Boxes().Calls().isEmpty());
}

// The stream's server refuses it (a feed that is gone): reconnecting every few seconds
// cannot help. The window says why in the server's words, the desktop is not told that it
// plays, and nothing is asked for until the next try minutes later; the user's own new start
// plays it once the server serves it again.
TEST_F(StreamRecoveryTest, AStreamItsServerRefusesIsSaidInWordsAndTriedSeldom) {
    TMainForm* form = SignInAndWatchHarbourNews();
    ASSERT_NE(form, nullptr);
    Service->RefuseStreams(404, "11");
    EXPECT_GE(Service->CutStreams(), 1);

    const QString words =
        "Harbour News is not available: the server answered 404 Not Found. Trying again in 5 min…";
    ASSERT_TRUE(WaitUntil(
        [&] { return form->StreamNotice->isVisible() && form->StreamNotice->text() == words; },
        30000))
        << form->StreamNotice->text().toStdString();
    EXPECT_TRUE(WaitUntil([form] { return form->Mpris->State().PlaybackStatus() == "Paused"; }));
    EXPECT_GT(form->RecoveryTimer->remainingTime(), 4 * 60 * 1000);
    harness->NewQueries();
    ProcessEventsFor(20000);
    EXPECT_EQ(CountQuery(harness->NewQueries(), "cmd=link&cid=11&us=0"), 0)
        << "asked again for a stream its server refuses";
    EXPECT_EQ(form->StreamNotice->text(), words);
    EXPECT_EQ(form->Mpris->State().PlaybackStatus(), "Paused");

    Service->RefuseStreams(0);
    harness->Watch(0);
    ASSERT_TRUE(WaitUntil([form] { return !form->Recovering; }, 30000));
    EXPECT_TRUE(WaitForMovingPicture(form));
    EXPECT_FALSE(form->StreamNotice->isVisible());
    EXPECT_TRUE(WaitUntil([form] { return form->Mpris->State().PlaybackStatus() == "Playing"; }));
    EXPECT_TRUE(harness->Boxes().Calls().isEmpty());
}

// A stream that comes back only for moments (here: each connection dropped as soon as the
// picture moves again; a live playlist that replays its last seconds does the same): the
// pauses between the tries go on growing, so a viewer asks only a few times a minute.
TEST_F(StreamRecoveryTest, APictureThatComesBackOnlyForMomentsKeepsThePausesGrowing) {
    TMainForm* form = SignInAndWatchHarbourNews();
    ASSERT_NE(form, nullptr);
    QElapsedTimer clock;
    clock.start();
    int cuts = 0;
    while (clock.elapsed() < 75000) {
        if (!form->Recovering && PictureMoves(form)) {
            Service->CutStreams();
            ++cuts;
            ASSERT_TRUE(WaitUntil([form] { return form->Recovering; }, 15000));
        }
        ProcessEventsFor(200);
    }
    const int links = CountQuery(harness->NewQueries(), "cmd=link&cid=11&us=0");
    std::printf("%d cuts, %d links in 75 s\n", cuts, links);
    EXPECT_GE(cuts, 3);
    EXPECT_LE(links, 8) << "the tries did not slow down";
    // Left alone, it plays again.
    ASSERT_TRUE(WaitUntil([form] { return !form->Recovering; }, 60000));
    EXPECT_TRUE(WaitForMovingPicture(form));
}

struct TMoveOnCase {
    const char* Name;
    std::function<void(TMainFormHarness&, TMainForm*)> MoveOn;
};

class StreamRecoveryMoveOnTest : public StreamRecoveryTest,
                                 public testing::WithParamInterface<TMoveOnCase> {};

TEST_P(StreamRecoveryMoveOnTest, TheUsersOwnMoveEndsTheRecoveryAndNothingMoreIsAskedFor) {
    TMainForm* form = SignInAndWatchHarbourNews();
    ASSERT_NE(form, nullptr);
    // The streams are gone for long; the API stays, so the tries go on.
    Service->GoAway(15000, /*streamsOnly=*/true);
    ASSERT_TRUE(WaitUntil([form] { return form->Recovering; }, 15000));
    ASSERT_TRUE(WaitUntil(
        [&] { return CountQuery(harness->NewQueries(), "cmd=link&cid=11&us=0") >= 1; }, 15000));

    GetParam().MoveOn(*harness, form);
    EXPECT_FALSE(form->Recovering);
    EXPECT_FALSE(form->StreamNotice->isVisible());
    harness->NewQueries();
    ProcessEventsFor(6000);
    EXPECT_EQ(CountQuery(harness->NewQueries(), "cmd=link&cid=11&us=0"), 0)
        << "asked again for a stream the user left";
    EXPECT_TRUE(harness->Boxes().Calls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Moves, StreamRecoveryMoveOnTest,
                         testing::Values(TMoveOnCase{"Stop",
                                                     [](TMainFormHarness&, TMainForm* form) {
                                                         QTest::mouseClick(form->StopChanBtn,
                                                                           Qt::LeftButton);
                                                     }},
                                         TMoveOnCase{"AnotherChannel",
                                                     [](TMainFormHarness& h, TMainForm*) {
                                                         h.Watch(2);
                                                     }},
                                         TMoveOnCase{"CloseToTheTray",
                                                     [](TMainFormHarness&, TMainForm* form) {
                                                         EXPECT_FALSE(form->close());
                                                     }}),
                         [](const testing::TestParamInfo<TMoveOnCase>& info) {
                             return info.param.Name;
                         });

} // namespace
