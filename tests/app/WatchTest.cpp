// Watching a channel in the signed-in window: which request goes out, the start reply, the
// player that plays it (real media library, real streams of the stand-in service), captions,
// stepping, restoring and stopping, and the audio language of what plays.

#include "app/ApplicationTitle.h"
#include "app/TMainForm.h"
#include "player/TVlcLibrary.h"
#include "player/TVlcPlayer.h"
#include "player/VlcBinding.h"
#include "settings/Settings.h"
#include "tests/app/MainFormInput.h"
#include "tests/support/TMainFormHarness.h"
#include "tests/support/TProgramUnderTest.h"
#include "tests/support/TScreenSampler.h"
#include "tests/support/TStandInService.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"
#include "tools/desktop/TSoundServer.h"
#include "widgets/TUnfocusedTrackBar.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace MainFormInput;
using TOptions = std::vector<std::string>;

// Table rows print as their names in the failure messages.
template <typename TCase>
requires requires(const TCase& c) {
    c.Name;
}
void PrintTo(const TCase& c, std::ostream* os) {
    *os << c.Name;
}

// What every player of the main window starts with: the control's own options, then the
// window's "--verbose=0".
const TOptions UsualPlayerOptions{"--ignore-config",
                                  "--no-one-instance",
                                  "--intf=dummy",
                                  "--quiet",
                                  "--drop-late-frames",
                                  "--spu",
                                  "--osd",
                                  "--no-video-on-top",
                                  "--no-overlay",
                                  "--no-snapshot-preview",
                                  "--verbose=0"};

// After the usual options, unless the stored setting QuickStart is false: those that make a
// new stream move at once.
const TOptions QuickStartOptions{"--network-caching=200", "--no-ts-trust-pcr"};

TOptions PlayerOptions(bool quick = true) {
    TOptions options = UsualPlayerOptions;
    if (quick)
        options.insert(options.end(), QuickStartOptions.begin(), QuickStartOptions.end());
    return options;
}

// Last for a channel's own stream, unless the stored setting DeinterlaceAll is true: those
// that deinterlace only the interlaced pictures.
const TOptions InterlacedOnlyOptions{"--video-filter=", "--deinterlace=-1",
                                     "--deinterlace-mode=yadif"};

TOptions SourceOptions(int track, bool quick = true, bool interlacedOnly = true) {
    TOptions options = UsualPlayerOptions;
    options.insert(options.end(), {"--video-filter=deinterlace", "--sout-deinterlace-mode=yadif",
                                   "--audio-track=" + std::to_string(track)});
    if (quick)
        options.insert(options.end(), QuickStartOptions.begin(), QuickStartOptions.end());
    if (interlacedOnly)
        options.insert(options.end(), InterlacedOnlyOptions.begin(), InterlacedOnlyOptions.end());
    return options;
}

// The id of the entry at that position of the library's audio-track list (0 is "Disable").
int TrackIdAt(libvlc_media_player_t* player, int position) {
    int id = -100;
    libvlc_track_description_t* list = LibVlc.libvlc_audio_get_track_description(player);
    libvlc_track_description_t* d = list;
    for (int i = 0; i < position && d != nullptr; ++i)
        d = d->p_next;
    if (d != nullptr)
        id = d->i_id;
    LibVlcReleaseTrackList(list);
    return id;
}

// The caption, the application title and the title the window system shows are the text.
void ExpectCaption(TMainForm* form, const QString& caption) {
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_EQ(ApplicationTitle(), caption);
    QString shown;
    EXPECT_TRUE(WaitUntil(
        [&] { return (shown = TProgramUnderTest::WindowName(form->winId())) == caption; }, 5000))
        << "the window system shows " << shown.toStdString();
}

// Waits until the library plays the audio track at that position of its list.
bool WaitForTrack(TVlcPlayer* player, int position) {
    libvlc_media_player_t* handle = player->GetPlayer();
    return WaitUntil(
        [&] {
            const int wanted = TrackIdAt(handle, position);
            return wanted != -100 && LibVlc.libvlc_audio_get_track(handle) == wanted;
        },
        30000);
}

// What the sound server plays at the moment, for a failure's message.
std::string DescribeSinkInputs(const QList<TSoundServer::TSinkInput>& inputs) {
    std::string text = std::to_string(inputs.size()) + " stream(s):";
    for (const TSoundServer::TSinkInput& input : inputs)
        text += " [" + input.Application.toStdString() + ", role '" + input.Role.toStdString() +
                "', " + (input.Mute ? "muted" : "unmuted") + ", " +
                std::to_string(input.VolumePercent) + " %]";
    return text;
}

// Waits until the sound server plays that many streams of the program, all unmuted (none:
// the program is silent); a failure says what it played.
testing::AssertionResult SoundStreams(int count, int timeoutMs) {
    QList<TSoundServer::TSinkInput> inputs;
    if (WaitUntil(
            [&] {
                return TSoundServer::SinkInputs(inputs) && inputs.size() == count &&
                       std::none_of(inputs.begin(), inputs.end(),
                                    [](const TSoundServer::TSinkInput& in) { return in.Mute; });
            },
            timeoutMs))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << DescribeSinkInputs(inputs);
}

class WatchTest : public TStandInServiceSuite {
protected:
    void SetUp() override {
        TStandInServiceSuite::SetUp();
        TestEnvironment::ClearSettingsStore();
    }

    // Signs in with the settings stored so far.
    TMainForm* SignIn(const char* user, const char* password) {
        Harness = std::make_unique<TMainFormHarness>(*Service);
        TMainFormHarness::TOptions options;
        options.ClearSettings = false;
        return Harness->SignIn(user, password, options);
    }
    TMainForm* SignInAsUser() {
        return SignIn(TStandInService::User, TStandInService::UserPassword);
    }
    TMainForm* SignInAsAdmin() {
        return SignIn(TStandInService::AdminUser, TStandInService::AdminPassword);
    }

    // A real double click on the row; waits until its start reply, if one went out, is handled.
    void DoubleClickAndWait(int row) {
        DoubleClickRow(Harness->Form()->ChannelList, row);
        ASSERT_TRUE(Harness->WaitForRequests());
    }

    std::unique_ptr<TMainFormHarness> Harness;
};

// -- Which stream a double click asks for, and how it plays

struct TCommandCase {
    const char* Name;
    bool Admin;
    std::optional<bool> UseMpeg2; // the stored value; none: not stored
    const char* DefLang;
    const char* BroadcastCid; // broadcast running at sign-in; null: none
    const char* BroadcastLang;
    QByteArray StartupStatus; // a scripted start-up status instead; empty: the service's own
    int Row;
    QByteArray Query; // empty: no request
    const char* Caption;
    bool Source;
    int Track; // of a source stream
};

class WatchCommandTest : public WatchTest, public testing::WithParamInterface<TCommandCase> {};

TEST_P(WatchCommandTest, DoubleClickAsksForTheStreamAndPlaysIt) {
    const TCommandCase& c = GetParam();
    if (c.UseMpeg2)
        WriteUseMpeg2(*c.UseMpeg2);
    if (c.DefLang != nullptr)
        WriteDefLang(QString::fromUtf8(c.DefLang));
    if (c.BroadcastCid != nullptr)
        Service->SetBroadcast(c.BroadcastCid, c.BroadcastLang);
    if (!c.StartupStatus.isEmpty())
        Service->ScriptReply("bdcstatus", c.StartupStatus);
    TMainForm* form = c.Admin ? SignInAsAdmin() : SignInAsUser();
    ASSERT_NE(form, nullptr);
    QueriesExceptPolls(*Harness);
    const QByteArray cid = form->ChannelIds[c.Row];

    DoubleClickAndWait(c.Row);
    const QByteArray lang =
        form->LangCombo->itemData(form->LangCombo->currentIndex()).toByteArray();
    EXPECT_EQ(QueriesExceptPolls(*Harness),
              c.Query.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{c.Query});
    ASSERT_TRUE(Harness->WaitForPlaying()) << "nothing plays";
    ExpectCaption(form, QString::fromUtf8(c.Caption));
    EXPECT_EQ(form->PlayingSource, c.Source);
    EXPECT_EQ(form->VlcPlayer->GetLibrary()->GetOptions(),
              c.Source ? SourceOptions(c.Track) : PlayerOptions());
    EXPECT_TRUE(form->VlcPlayer->isVisible());
    EXPECT_EQ(ReadLastCid().toUtf8(), cid);
    if (!c.Source) {
        // The window's view of the broadcast is the service's.
        const TStandInService::TBroadcastState broadcast = Service->Broadcast();
        EXPECT_EQ(form->BroadcastCid, broadcast.Cid);
        EXPECT_EQ(form->BroadcastLang, broadcast.Lang);
        EXPECT_EQ(form->BroadcastUrl, broadcast.Url);
        EXPECT_EQ(broadcast.Cid, cid);
        EXPECT_EQ(broadcast.Lang, lang);
    }
    EXPECT_TRUE(Harness->Boxes().Calls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchCommandTest,
    testing::Values(
        TCommandCase{"UserWithoutStoredChoice",
                     false,
                     std::nullopt,
                     nullptr,
                     nullptr,
                     nullptr,
                     {},
                     1,
                     "cmd=link&cid=12&us=0",
                     "Kavrien Player (anna) - Meridian Sport",
                     true,
                     0},
        TCommandCase{"UserWithUseMpeg2Off",
                     false,
                     false,
                     nullptr,
                     nullptr,
                     nullptr,
                     {},
                     1,
                     "cmd=link&cid=12&us=0",
                     "Kavrien Player (anna) - Meridian Sport",
                     true,
                     0},
        TCommandCase{"UserWithUseMpeg2On",
                     false,
                     true,
                     nullptr,
                     nullptr,
                     nullptr,
                     {},
                     1,
                     "cmd=link&cid=12&us=0",
                     "Kavrien Player (anna) - Meridian Sport",
                     true,
                     0},
        // The broadcast of the same channel and language is no reason for an ordinary user.
        TCommandCase{"UserWhileThatChannelIsBroadcast",
                     false,
                     false,
                     "en",
                     "12",
                     "en",
                     {},
                     1,
                     "cmd=link&cid=12&us=0",
                     "Kavrien Player (anna) - Meridian Sport",
                     true,
                     0},
        TCommandCase{"AdminWithOriginalStreams",
                     true,
                     std::nullopt,
                     "de",
                     nullptr,
                     nullptr,
                     {},
                     0,
                     "cmd=link&cid=11&us=0",
                     "Kavrien Player (admin) - Harbour News",
                     true,
                     1},
        TCommandCase{"AdminReusesTheRunningBroadcast",
                     true,
                     false,
                     "de",
                     "12",
                     "de",
                     {},
                     1,
                     {},
                     "Kavrien Player (admin) - Meridian Sport (DE) (broadcast)",
                     false,
                     -1},
        TCommandCase{"AdminStartsAnotherLanguage",
                     true,
                     false,
                     "en",
                     "12",
                     "de",
                     {},
                     1,
                     "cmd=startbdc&cid=12&lang=en",
                     "Kavrien Player (admin) - Meridian Sport (EN) (broadcast)",
                     false,
                     -1},
        TCommandCase{"AdminStartsASingleLanguageChannel",
                     true,
                     false,
                     nullptr,
                     nullptr,
                     nullptr,
                     {},
                     2,
                     "cmd=startbdc&cid=13&lang=de",
                     "Kavrien Player (admin) - Alpine Panorama (broadcast)",
                     false,
                     -1},
        // The broadcast's language is compared exactly: "DE" is not "de".
        TCommandCase{"AdminWithTheBroadcastInOtherLetterCase", true, false, "de", nullptr, nullptr,
                     "1;12;DE;http://127.0.0.1:9/broadcast/1.ts", 1, "cmd=startbdc&cid=12&lang=de",
                     "Kavrien Player (admin) - Meridian Sport (DE) (broadcast)", false, -1}),
    [](const testing::TestParamInfo<TCommandCase>& info) { return info.param.Name; });

TEST_F(WatchTest, TheCaptionAndThePlayerChangeWhenTheReplyArrivesNotBefore) {
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(0);
    ASSERT_TRUE(Harness->WaitForPlaying());
    const QPointer<TVlcPlayer> first = form->VlcPlayer;

    Service->ScriptHang("link");
    DoubleClickRow(form->ChannelList, 2);
    ASSERT_TRUE(WaitUntil([&] { return Service->Hanging() == 1; }));
    ProcessEventsFor(300);
    EXPECT_EQ(form->VlcPlayer, first);
    EXPECT_TRUE(first->IsPlaying()) << "the previous stream stops while the request runs";
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna) - Harbour News");

    Service->ReleaseHangs();
    ASSERT_TRUE(Harness->WaitForRequests());
    // The old stream stops off the new one's way: its control is out of sight at once and
    // freed once stopped.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_NE(form->VlcPlayer, first);
    ASSERT_TRUE(Harness->WaitForPlaying());
    EXPECT_TRUE(WaitUntil([&] { return first.isNull(); }))
        << "every stream gets a player of its own";
    ExpectCaption(form, "Kavrien Player (anna) - Alpine Panorama");
}

TEST_F(WatchTest, TheWatchButtonWatchesTheSelectedRowOrShowsTheHiddenList) {
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    // Hidden list, nothing selected: the list comes back, nothing is asked for.
    form->SetChannelListVisible(false);
    QueriesExceptPolls(*Harness);
    form->Play1->trigger();
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_TRUE(form->ChannelListShown());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>());

    ClickRow(form->ChannelList, 1);
    Click(form->PlayBtn);
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{"cmd=link&cid=12&us=0"});

    // Hidden list with a row selected: the button watches it.
    form->SetChannelListVisible(false);
    Click(form->PlayBtn);
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_FALSE(form->ChannelListShown());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{"cmd=link&cid=12&us=0"});
}

TEST_F(WatchTest, ARowMadeCurrentByTabbingIntoTheListIsNobodysChoice) {
    TMainForm* form = SignInAsAdmin();
    ASSERT_NE(form, nullptr);
    // Tabbing into the list makes its first row current without selecting it.
    ASSERT_TRUE(WaitUntil([form] { return form->isActiveWindow(); }));
    // The list holds the focus from the start, when it was still empty: out and back in.
    Key(form, Qt::Key_Tab);
    ProcessEventsFor(30);
    ASSERT_NE(form->focusWidget(), form->ChannelList);
    for (int i = 0; i < 20 && form->focusWidget() != form->ChannelList; ++i) {
        QTest::keyClick(form->windowHandle(), Qt::Key_Tab, Qt::ShiftModifier);
        ProcessEventsFor(30);
    }
    ASSERT_EQ(form->focusWidget(), form->ChannelList);
    ASSERT_TRUE(WaitUntil([form] { return form->ChannelList->currentRow() == 0; }, 2000))
        << form->ChannelList->currentRow();
    ASSERT_TRUE(form->ChannelList->selectedItems().isEmpty());
    QueriesExceptPolls(*Harness);

    Click(form->PlayBtn);
    form->ChangeCurrentChannel1->trigger();
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>()) << "neither watched nor broadcast";
    EXPECT_FALSE(form->ChangeBroadcastOnly);
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (admin)");

    ClickRow(form->ChannelList, 2);
    Click(form->PlayBtn);
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{"cmd=link&cid=13&us=0"});
}

// -- Start replies that are no stream

struct TBadReplyCase {
    const char* Name;
    QByteArray Reply;
    const char* Message;
};

class WatchBadReplyTest : public WatchTest, public testing::WithParamInterface<TBadReplyCase> {};

TEST_P(WatchBadReplyTest, ShowsTheMessageAndTheStreamPlayingGoesOn) {
    const TBadReplyCase& c = GetParam();
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(0);
    ASSERT_TRUE(Harness->WaitForPlaying());
    const QPointer<TVlcPlayer> playing = form->VlcPlayer; // null once freed
    const QString caption = form->windowTitle();

    Service->ScriptReply("link", c.Reply);
    DoubleClickAndWait(1);
    ASSERT_EQ(Harness->Boxes().Calls().size(), 1);
    const TMessageBoxCall& box = Harness->Boxes().Calls().front();
    EXPECT_EQ(box.Text, QString::fromUtf8(c.Message));
    EXPECT_EQ(box.Title, "Kavrien Player (anna) - Harbour News");
    EXPECT_EQ(box.Owner, form);
    EXPECT_EQ(box.Icon, TMessageIcon::Stop);
    // Nothing changed: the same player plays on under the same caption, heard again (it
    // fell silent at the double click).
    ASSERT_EQ(form->VlcPlayer, playing);
    EXPECT_TRUE(playing->IsPlaying());
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_EQ(form->LastCid, "11");
    EXPECT_TRUE(SoundStreams(1, 10000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchBadReplyTest,
    testing::Values(
        TBadReplyCase{"ReplyCodeOK", "OK",
                      "Server returned error while trying to initialize channel.\rError: OK"},
        TBadReplyCase{"EmptyReply", "",
                      "Server returned error while trying to initialize channel.\rError: Empty "
                      "response"},
        TBadReplyCase{"HttpOnlyInCapitals", "HTTP://127.0.0.1/live/12.ts",
                      "Could not retrieve stream URL. Please try again."},
        TBadReplyCase{"ALocalFileThatSaysHttp", "file:///tmp/http.ts",
                      "Could not retrieve stream URL. Please try again."}),
    [](const testing::TestParamInfo<TBadReplyCase>& info) { return info.param.Name; });

// -- The audio language of a source stream

TEST_F(WatchTest, SourceStreamPlaysTheChosenLanguageAndSwitchesWithoutARequest) {
    WriteDefLang("fr");
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    QueriesExceptPolls(*Harness);
    DoubleClickAndWait(1); // Meridian Sport: en, de, fr
    ASSERT_EQ(form->LangCombo->currentIndex(), 2);
    EXPECT_EQ(form->VlcPlayer->GetLibrary()->GetOptions(), SourceOptions(2));
    ASSERT_TRUE(Harness->WaitForPlaying());
    const QPointer<TVlcPlayer> player = form->VlcPlayer; // null once freed
    EXPECT_TRUE(WaitForTrack(player, 3)) << "French is not the track playing";

    // The user picks German in the box with the keyboard.
    form->LangCombo->setFocus();
    Key(form, Qt::Key_Up);
    ASSERT_EQ(form->LangCombo->currentText(), "de");
    ASSERT_EQ(form->VlcPlayer, player) << "the stream was started again";
    EXPECT_TRUE(WaitForTrack(player, 2)) << "German is not the track playing";
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{"cmd=link&cid=12&us=0"});
}

// -- Picking a language while the broadcast plays

struct TBroadcastLanguageCase {
    const char* Name;
    bool Admin;
    std::optional<bool> UseMpeg2;
    int ClickedRow; // selected while the broadcast plays; -1: none
    int Picked;     // index picked in the language box
    QList<QByteArray> Queries;
    const char* Caption;
};

class BroadcastLanguageTest : public WatchTest,
                              public testing::WithParamInterface<TBroadcastLanguageCase> {};

TEST_P(BroadcastLanguageTest, PickingALanguage) {
    const TBroadcastLanguageCase& c = GetParam();
    if (c.UseMpeg2)
        WriteUseMpeg2(*c.UseMpeg2);
    Service->SetBroadcast("12", "de");
    TMainForm* form = c.Admin ? SignInAsAdmin() : SignInAsUser();
    ASSERT_NE(form, nullptr);
    // Meridian Sport's languages in the box, then the broadcast with a click on its name.
    ClickRow(form->ChannelList, 1);
    Click(form->BroadcastStateLbl);
    ASSERT_TRUE(Harness->WaitForRequests());
    ASSERT_TRUE(Harness->WaitForPlaying());
    ASSERT_FALSE(form->PlayingSource);
    ASSERT_EQ(form->windowTitle(), (c.Admin ? QStringLiteral("Kavrien Player (admin)")
                                            : QStringLiteral("Kavrien Player (anna)")) +
                                       " - Meridian Sport (DE) (broadcast)");
    const bool useOriginalStream = form->UseOriginalStream;
    const QString preferred = form->PreferredLanguage;
    if (c.ClickedRow >= 0)
        ClickRow(form->ChannelList, c.ClickedRow);
    Harness->NewQueries();

    form->LangCombo->setCurrentIndex(c.Picked); // as the user's pick: the change is reported
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), c.Queries);
    ASSERT_TRUE(Harness->WaitForPlaying());
    ExpectCaption(form, QString::fromUtf8(c.Caption));
    EXPECT_FALSE(form->PlayingSource) << "the broadcast is not a source stream";
    EXPECT_EQ(form->UseOriginalStream, useOriginalStream);
    EXPECT_EQ(form->PreferredLanguage, preferred);
    if (!c.Queries.isEmpty()) {
        const TStandInService::TBroadcastState broadcast = Service->Broadcast();
        EXPECT_EQ(form->BroadcastUrl, broadcast.Url);
        EXPECT_EQ(form->BroadcastCid, broadcast.Cid);
        EXPECT_EQ(form->BroadcastLang, broadcast.Lang);
        EXPECT_EQ(form->VlcPlayer->GetLibrary()->GetOptions(), PlayerOptions());
    }
    EXPECT_TRUE(Harness->Boxes().Calls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BroadcastLanguageTest,
    testing::Values(
        // The restart is for the selected row, in the picked language.
        TBroadcastLanguageCase{"AdminRestartsForTheSelectedRow",
                               true,
                               false,
                               3,
                               2,
                               {"cmd=startbdc&cid=14&lang=fr"},
                               "Kavrien Player (admin) - Cinema Classics (FR) (broadcast)"},
        // An administrator who watches source streams still restarts the broadcast, and the
        // reply plays as the broadcast it is.
        TBroadcastLanguageCase{"AdminWithOriginalStreams",
                               true,
                               std::nullopt,
                               -1,
                               2,
                               {"cmd=startbdc&cid=12&lang=fr"},
                               "Kavrien Player (admin) - Meridian Sport (FR) (broadcast)"},
        TBroadcastLanguageCase{"OrdinaryUserChangesNothing",
                               false,
                               std::nullopt,
                               -1,
                               2,
                               {},
                               "Kavrien Player (anna) - Meridian Sport (DE) (broadcast)"}),
    [](const testing::TestParamInfo<TBroadcastLanguageCase>& info) { return info.param.Name; });

// -- A change of the broadcast that did not happen

struct TFailedChangeCase {
    const char* Name;
    QByteArray ListReply; // empty: the demo channels
    QByteArray Reply;     // to the change's cmd=startbdc; empty: none is sent
    int ChangedRow;
    int WatchedRow;
    QByteArray Query; // what the next double click asks for
};

class FailedChangeTest : public WatchTest, public testing::WithParamInterface<TFailedChangeCase> {};

TEST_P(FailedChangeTest, LeavesNoMarkForTheNextDoubleClick) {
    const TFailedChangeCase& c = GetParam();
    if (!c.ListReply.isEmpty())
        Service->ScriptReply("listnew", c.ListReply);
    TMainForm* form = SignInAsAdmin(); // watches source streams
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->UseOriginalStream);
    ClickRow(form->ChannelList, c.ChangedRow);
    if (!c.Reply.isEmpty())
        Service->ScriptReply("startbdc", c.Reply);
    QueriesExceptPolls(*Harness);
    form->ChangeCurrentChannel1->trigger();
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness).size(), c.Reply.isEmpty() ? 0 : 1);
    EXPECT_EQ(Harness->Boxes().Calls().size(), c.Reply.isEmpty() ? 0 : 1);

    DoubleClickAndWait(c.WatchedRow);
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{c.Query});
    ASSERT_TRUE(Harness->WaitForPlaying()) << "the double click played nothing";
    EXPECT_TRUE(form->PlayingSource);
    EXPECT_FALSE(Service->Broadcast().Running) << "the double click changed the broadcast";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedChangeTest,
    testing::Values(TFailedChangeCase{"ErrorReply", {}, "ERR", 1, 0, "cmd=link&cid=11&us=0"},
                    TFailedChangeCase{"ReplyWithoutUrl", {}, "busy", 1, 0, "cmd=link&cid=11&us=0"},
                    TFailedChangeCase{"NoLanguageToAskFor",
                                      "7;News;;11;Harbour News;en,de;",
                                      {},
                                      0,
                                      1,
                                      "cmd=link&cid=11&us=0"}),
    [](const testing::TestParamInfo<TFailedChangeCase>& info) { return info.param.Name; });

TEST_F(WatchTest, ChangingTheBroadcastLeavesTheSourceStreamPlayingAsASourceStream) {
    TMainForm* form = SignInAsAdmin(); // watches source streams
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(0);
    ASSERT_TRUE(Harness->WaitForPlaying());
    const QPointer<TVlcPlayer> player = form->VlcPlayer; // null once freed
    ClickRow(form->ChannelList, 1);
    QueriesExceptPolls(*Harness);

    form->ChangeCurrentChannel1->trigger();
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{"cmd=startbdc&cid=12&lang=en"});
    EXPECT_EQ(form->BroadcastStateLbl->text(), "Meridian Sport (EN)");
    EXPECT_EQ(form->BroadcastUrl, Service->Broadcast().Url);
    ASSERT_EQ(form->VlcPlayer, player);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_TRUE(form->PlayingSource);
    ExpectCaption(form, "Kavrien Player (admin) - Harbour News");
    EXPECT_EQ(form->LastCid, "11");

    // So STOP ends the broadcast and leaves the source stream playing.
    Click(form->StopBtn);
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{"cmd=stopbdc"});
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(form->BroadcastStateLbl->text(), "None");
}

// A broadcast command given while a channel is being asked for takes its place: the reply for
// the channel is not played, and the stream that plays, silent since the double click, is
// heard again.
TEST_F(WatchTest, ABroadcastCommandAfterADoubleClickLeavesTheStreamThatPlaysAudible) {
    TMainForm* form = SignInAsAdmin(); // watches source streams
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(0);
    ASSERT_TRUE(Harness->WaitForPlaying());
    ASSERT_TRUE(SoundStreams(1, 10000));
    const QPointer<TVlcPlayer> player = form->VlcPlayer;

    Service->ScriptDelay("link", 2500);
    DoubleClickRow(form->ChannelList, 2);
    ASSERT_TRUE(SoundStreams(0, 2000)) << "silent from the double click";
    ClickRow(form->ChannelList, 1);
    form->ChangeCurrentChannel1->trigger();
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(form->BroadcastStateLbl->text(), "Meridian Sport (EN)");
    EXPECT_EQ(form->VlcPlayer, player) << "the channel's reply came after the command";
    EXPECT_EQ(form->LastCid, "11");
    EXPECT_TRUE(SoundStreams(1, 10000)) << "the stream that plays is heard again";
}

// -- Previous and next

struct TStepCase {
    const char* Name;
    QByteArray ListReply; // empty: the demo channels
    int Watched;
    QPushButton* TMainForm::*Button;
    QByteArray Query;
    int Row;
};

class StepTest : public WatchTest, public testing::WithParamInterface<TStepCase> {};

TEST_P(StepTest, WatchesTheNeighbourOfTheWatchedChannel) {
    const TStepCase& c = GetParam();
    if (!c.ListReply.isEmpty())
        Service->ScriptReply("listnew", c.ListReply);
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(c.Watched);
    ASSERT_EQ(form->LastCid, form->ChannelIds[c.Watched]);
    QueriesExceptPolls(*Harness);

    Click(form->*c.Button);
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{c.Query});
    EXPECT_EQ(form->ChannelList->currentRow(), c.Row);
    EXPECT_EQ(form->LastCid, form->ChannelIds[c.Row]);
    EXPECT_EQ(form->windowTitle(),
              "Kavrien Player (anna) - " + QString::fromUtf8(form->ChannelNames[c.Row]));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepTest,
    testing::Values(
        TStepCase{"PreviousOnTheFirst", {}, 0, &TMainForm::PrevBtn, "cmd=link&cid=14&us=0", 3},
        TStepCase{"NextOnTheLast", {}, 3, &TMainForm::NextBtn, "cmd=link&cid=11&us=0", 0},
        TStepCase{"PreviousInTheMiddle", {}, 2, &TMainForm::PrevBtn, "cmd=link&cid=12&us=0", 1},
        TStepCase{"PreviousOfTheOnlyChannel", "13;Alpine Panorama;de;", 0, &TMainForm::PrevBtn,
                  "cmd=link&cid=13&us=0", 0},
        TStepCase{"NextOfTheOnlyChannel", "13;Alpine Panorama;de;", 0, &TMainForm::NextBtn,
                  "cmd=link&cid=13&us=0", 0}),
    [](const testing::TestParamInfo<TStepCase>& info) { return info.param.Name; });

TEST_F(WatchTest, StepsGoFromTheWatchedChannelNotFromTheSelectedRow) {
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(1);
    ASSERT_TRUE(Harness->WaitForPlaying());
    ClickRow(form->ChannelList, 3);
    QueriesExceptPolls(*Harness);
    form->Next1->trigger();
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{"cmd=link&cid=13&us=0"});
    EXPECT_EQ(form->ChannelList->currentRow(), 2);
}

// A held Next key repeats 60 times a second: only where the user stops is asked for and
// played, and every press steps on from the one before, answered or not.
TEST_F(WatchTest, HoldingNextAsksOnlyForWhereTheUserStops) {
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(0);
    ASSERT_TRUE(Harness->WaitForPlaying());
    const int channels = form->ChannelList->count();
    QueriesExceptPolls(*Harness);
    const int presses = 61;
    for (int i = 0; i < presses; ++i) {
        form->Next1->trigger();
        ProcessEventsFor(16);
    }
    ASSERT_TRUE(Harness->WaitForRequests(30000));
    ProcessEventsFor(500);
    const QList<QByteArray> queries = QueriesExceptPolls(*Harness);
    EXPECT_LE(queries.size(), 6) << queries.size() << " requests for " << presses << " presses";
    const QByteArray wanted = form->ChannelIds[presses % channels];
    ASSERT_FALSE(queries.isEmpty());
    EXPECT_EQ(queries.last(), "cmd=link&cid=" + wanted + "&us=0");
    ASSERT_TRUE(Harness->WaitForPlaying());
    EXPECT_EQ(form->LastCid, wanted);
    EXPECT_EQ(form->ChannelList->currentRow(), presses % channels);
    QList<TSoundServer::TSinkInput> inputs;
    EXPECT_TRUE(
        WaitUntil([&] { return TSoundServer::SinkInputs(inputs) && inputs.size() == 1; }, 10000))
        << "one stream plays: " << DescribeSinkInputs(inputs);
}

TEST_F(WatchTest, StepsDoNothingWhileNothingIsWatched) {
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    ClickRow(form->ChannelList, 1); // selected, not watched
    QueriesExceptPolls(*Harness);
    Click(form->PrevBtn);
    Click(form->NextBtn);
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>());

    // Watched and stopped: nothing is watched again.
    DoubleClickAndWait(1);
    ASSERT_TRUE(Harness->WaitForPlaying());
    Click(form->StopChanBtn);
    QueriesExceptPolls(*Harness);
    form->Previous1->trigger();
    form->Next1->trigger();
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>());
    EXPECT_FALSE(form->VlcPlayer->IsPlaying());
}

// -- The last channel, watched again once the list is there

struct TRestoreCase {
    const char* Name;
    QByteArray ListReply; // empty: the demo channels
    bool ScriptLink;      // the service does not know the listed channel: answer for it
    const char* Stored;
    QByteArray Query; // empty: nothing is watched
    int Row;
};

class RestoreTest : public WatchTest, public testing::WithParamInterface<TRestoreCase> {};

TEST_P(RestoreTest, TheStoredChannelIsWatchedAgainWhenListed) {
    const TRestoreCase& c = GetParam();
    if (!c.ListReply.isEmpty())
        Service->ScriptReply("listnew", c.ListReply);
    if (c.ScriptLink)
        Service->ScriptReply("link", Service->StreamUrl("11"));
    WriteLastCid(QString::fromUtf8(c.Stored));
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    QList<QByteArray> expected{"cmd=test", "cmd=getperms", "cmd=bdcstatus", "cmd=listnew"};
    if (!c.Query.isEmpty())
        expected.append(c.Query);
    EXPECT_EQ(Harness->NewQueries(), expected);
    EXPECT_EQ(form->ChannelList->currentRow(), c.Row);
    if (c.Query.isEmpty()) {
        EXPECT_EQ(form->VlcPlayer, nullptr) << "a player was made";
        EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna)");
        EXPECT_EQ(ReadLastCid(), QString::fromUtf8(c.Stored));
    } else {
        EXPECT_TRUE(Harness->WaitForPlaying());
        EXPECT_EQ(ReadLastCid().toUtf8(), form->ChannelIds[c.Row]);
    }
    EXPECT_TRUE(Harness->Boxes().Calls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTest,
    testing::Values(TRestoreCase{"Listed", {}, false, "12", "cmd=link&cid=12&us=0", 1},
                    // The lookup ignores letter case; the list's identifier is what is sent.
                    TRestoreCase{"ListedInOtherLetterCase", "ab;News;en;", true, "AB",
                                 "cmd=link&cid=ab&us=0", 0},
                    TRestoreCase{"NoLongerListed", {}, false, "99", {}, -1}),
    [](const testing::TestParamInfo<TRestoreCase>& info) { return info.param.Name; });

// -- Stopping

TEST_F(WatchTest, StopRestoresTheBaseCaptionHidesThePlayerAndForgetsTheChannel) {
    WriteLastCid("99"); // not listed: nothing plays at the start
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    Click(form->StopChanBtn); // nothing plays
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna)");
    EXPECT_EQ(ReadLastCid(), "");

    DoubleClickAndWait(3);
    ASSERT_TRUE(Harness->WaitForPlaying());
    ASSERT_EQ(form->windowTitle(), "Kavrien Player (anna) - Cinema Classics");
    ASSERT_EQ(ReadLastCid(), "14");
    Click(form->StopChanBtn);
    EXPECT_FALSE(form->VlcPlayer->IsPlaying());
    EXPECT_FALSE(form->VlcPlayer->isVisible());
    ExpectCaption(form, "Kavrien Player (anna)");
    EXPECT_EQ(form->LastCid, "");
    EXPECT_EQ(ReadLastCid(), "");
}

// -- The sound server

// A desktop's sound server remembers what is done to streams and applies it to later ones
// of the same role, of any program: switching must leave that memory as it was, and every
// new stream must be heard at the bar's volume, the old one no more.
TEST_F(WatchTest, SwitchingPlaysEveryStreamAloudAndLeavesTheSoundServersMemoryAlone) {
    QList<TSoundServer::TStoredStream> before;
    ASSERT_TRUE(TSoundServer::StoredStreams(before));
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->VolumeBar, nullptr);
    form->VolumeBar->setValue(70);
    for (const int row : {0, 1, 2, 3}) {
        SCOPED_TRACE(row);
        DoubleClickAndWait(row);
        ASSERT_TRUE(Harness->WaitForPlaying());
        QList<TSoundServer::TSinkInput> inputs;
        EXPECT_TRUE(WaitUntil(
            [&] {
                return TSoundServer::SinkInputs(inputs) && inputs.size() == 1 && !inputs[0].Mute &&
                       inputs[0].VolumePercent == 70;
            },
            10000))
            << "one stream, the new one, unmuted at the bar's volume; the server has "
            << DescribeSinkInputs(inputs);
        for (const TSoundServer::TSinkInput& input : inputs)
            EXPECT_EQ(input.Role, QString()) << "a role would share the server's memory";
    }
    QList<TSoundServer::TStoredStream> after;
    ASSERT_TRUE(TSoundServer::StoredStreams(after));
    for (const TSoundServer::TStoredStream& entry : after) {
        EXPECT_FALSE(entry.Mute) << entry.Key.toStdString();
        if (entry.Key.startsWith(QLatin1String("sink-input-by-media-role:"))) {
            const bool wasThere = std::any_of(
                before.begin(), before.end(),
                [&](const TSoundServer::TStoredStream& old) { return old.Key == entry.Key; });
            EXPECT_TRUE(wasThere) << "stored for a role: " << entry.Key.toStdString();
        }
    }
}

// With a sound server the library's stop plays out the audio it holds, up to a second and a
// half: the window answers at once all the same, and the stream is silent at once.
TEST_F(WatchTest, StopAndEscapeAnswerAtOnceAndTheStreamFallsSilent) {
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "the stop button");
        DoubleClickAndWait(1);
        ASSERT_TRUE(Harness->WaitForPlaying());
        QList<TSoundServer::TSinkInput> inputs;
        ASSERT_TRUE(WaitUntil(
            [&] { return TSoundServer::SinkInputs(inputs) && inputs.size() == 1; }, 10000))
            << DescribeSinkInputs(inputs);
        QElapsedTimer clock;
        clock.start();
        if (escape)
            Key(form, Qt::Key_Escape);
        else
            Click(form->StopChanBtn);
        EXPECT_LT(clock.elapsed(), 400) << "the window waited for the library's stop";
        EXPECT_FALSE(form->VlcPlayer->IsPlaying());
        EXPECT_FALSE(form->VlcPlayer->isVisible());
        EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna)");
        EXPECT_TRUE(
            WaitUntil([&] { return TSoundServer::SinkInputs(inputs) && inputs.isEmpty(); }, 3000))
            << DescribeSinkInputs(inputs);
    }
}

// The old channel is not heard once the user has left it, even while the new one's link is
// still on its way.
TEST_F(WatchTest, TheOldChannelFallsSilentAtTheDoubleClickNotAtTheReply) {
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(0);
    ASSERT_TRUE(Harness->WaitForPlaying());
    ASSERT_TRUE(SoundStreams(1, 10000));
    const QPointer<TVlcPlayer> old = form->VlcPlayer;

    Service->ScriptDelay("link", 2500);
    DoubleClickRow(form->ChannelList, 1);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(SoundStreams(0, 2000));
    EXPECT_LT(clock.elapsed(), 1000) << "the old channel was heard after the double click";
    EXPECT_EQ(form->VlcPlayer, old) << "the reply was not yet there";
    EXPECT_TRUE(old->IsPlaying());

    ASSERT_TRUE(Harness->WaitForRequests());
    ASSERT_TRUE(Harness->WaitForPlaying());
    EXPECT_TRUE(SoundStreams(1, 10000)) << "the new channel is heard";
}

// Between two channels the video area shows the old channel's picture until the new one's,
// never a black frame, read off the X server's screen from the double click on.
TEST_F(WatchTest, ASwitchNeverShowsABlackFrame) {
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(0);
    ASSERT_TRUE(Harness->WaitForPlaying());
    const QPoint origin = form->BlackBox->mapToGlobal(QPoint(0, 0));
    TScreenSampler screen(QRect(origin, form->BlackBox->size()));
    ASSERT_TRUE(screen.Start());
    // The first channel's picture is there and moves (before it, the empty video area).
    ASSERT_TRUE(WaitUntil([&] { return screen.Changes() >= 5; }, 10000))
        << screen.Reads() << " reads, " << screen.Changes() << " changes";
    QTest::qWait(500);
    for (const int row : {1, 2, 3, 0}) {
        SCOPED_TRACE(testing::Message() << "to row " << row);
        screen.Reset();
        DoubleClickAndWait(row);
        ASSERT_TRUE(Harness->WaitForPlaying());
        QTest::qWait(2500);
        EXPECT_GT(screen.Reads(), 200) << "the screen was hardly read";
        EXPECT_EQ(screen.BlackReads(), 0) << "black frames among " << screen.Reads() << " reads";
        EXPECT_GT(screen.Changes(), 20) << "the new channel does not move";
    }
}

// -- The library's option lists: the usual ones, and after them those that start a stream at
// once and those that deinterlace only interlaced pictures, unless the stored settings say no

struct TOptionListCase {
    const char* Name;
    std::optional<bool> QuickStart;     // stored; none: not stored
    std::optional<bool> DeinterlaceAll; // stored; none: not stored
    bool Broadcast;                     // the broadcast, not a source stream
    bool Quick;                         // the quick-start options expected after the usual ones
    bool InterlacedOnly;                // the interlaced-only options expected last
};

class OptionListTest : public WatchTest, public testing::WithParamInterface<TOptionListCase> {};

TEST_P(OptionListTest, TheUsualListsComeFirstAndExactlySoWhenTheSettingSaysNo) {
    const TOptionListCase& c = GetParam();
    if (c.QuickStart)
        WriteQuickStart(*c.QuickStart);
    if (c.DeinterlaceAll)
        WriteDeinterlaceAll(*c.DeinterlaceAll);
    if (c.Broadcast)
        Service->SetBroadcast("12", "de");
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    if (c.Broadcast) {
        Click(form->BroadcastStateLbl);
        ASSERT_TRUE(Harness->WaitForRequests());
    } else {
        DoubleClickAndWait(1);
    }
    ASSERT_TRUE(Harness->WaitForPlaying());
    EXPECT_EQ(form->VlcPlayer->GetLibrary()->GetOptions(),
              c.Broadcast ? PlayerOptions(c.Quick) : SourceOptions(0, c.Quick, c.InterlacedOnly));
    auto stored = [](const std::optional<bool>& value) {
        return value ? (*value ? QStringLiteral("-1") : QStringLiteral("0")) : QString();
    };
    EXPECT_EQ(ReadSetting(QStringLiteral("QuickStart")), stored(c.QuickStart))
        << "the setting is the user's: never written by the window";
    EXPECT_EQ(ReadSetting(QStringLiteral("DeinterlaceAll")), stored(c.DeinterlaceAll));
}

constexpr std::nullopt_t NotStored = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionListTest,
    testing::Values(TOptionListCase{"SourceNotStored", NotStored, NotStored, false, true, true},
                    TOptionListCase{"SourceOn", true, false, false, true, true},
                    TOptionListCase{"SourceQuickStartOff", false, NotStored, false, false, true},
                    TOptionListCase{"SourceAllPictures", NotStored, true, false, true, false},
                    TOptionListCase{"SourceUsual", false, true, false, false, false},
                    TOptionListCase{"BroadcastNotStored", NotStored, NotStored, true, true, false},
                    TOptionListCase{"BroadcastOff", false, NotStored, true, false, false},
                    TOptionListCase{"BroadcastUsual", false, true, true, false, false}),
    [](const testing::TestParamInfo<TOptionListCase>& info) { return info.param.Name; });

// -- An interlaced channel on the screen

// The interlaced test stream (scripts/make-interlaced-content) from a web server of the
// test's own, as the service's streams come: bars that move 16 pixels a field below a scene.
class TInterlacedStream {
public:
    bool Start() {
        const std::string file = KAVRIEN_INTERLACED_CONTENT;
        const std::string folder = file.substr(0, file.rfind('/'));
        name = file.substr(folder.size() + 1);
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0 || !server.set_mount_point("/", folder))
            return false;
        // The socket listens from the bind on: the library's request waits in its backlog
        // until the thread accepts it.
        thread = std::thread([this] { server.listen_after_bind(); });
        return true;
    }
    ~TInterlacedStream() {
        server.stop();
        if (thread.joinable())
            thread.join();
    }
    QByteArray Url() const {
        return QByteArray("http://127.0.0.1:") + QByteArray::number(port) + "/" +
               QByteArray::fromStdString(name);
    }

private:
    httplib::Server server;
    std::thread thread;
    std::string name;
    int port = 0;
};

// The share of the pixels that stand out from both rows around them the same way, as every
// other row does where a frame of two fields apart is shown whole; and whether the region
// shows the bars at all (both bright and dark pixels in plenty).
struct TCombing {
    double Share = 0;
    bool Bars = false;
};

TCombing MeasureCombing(const QImage& shot) {
    const QImage grey = shot.convertToFormat(QImage::Format_Grayscale8);
    constexpr int Step = 40;
    int combed = 0, bright = 0, dark = 0, all = 0;
    for (int y = 1; y + 1 < grey.height(); ++y) {
        const uchar* above = grey.constScanLine(y - 1);
        const uchar* row = grey.constScanLine(y);
        const uchar* below = grey.constScanLine(y + 1);
        for (int x = 0; x < grey.width(); ++x) {
            const int up = row[x] - above[x], down = row[x] - below[x];
            combed += (up > Step && down > Step) || (up < -Step && down < -Step);
            bright += row[x] > 160;
            dark += row[x] < 80;
            ++all;
        }
    }
    if (all == 0)
        return {};
    return {double(combed) / all, bright * 5 > all && dark * 5 > all};
}

class InterlacedChannelTest : public WatchTest,
                              public testing::WithParamInterface<std::optional<bool>> {};

// A channel broadcast interlaced is shown deinterlaced, whether only the pictures marked as
// interlaced go through the filter (the default) or every picture (DeinterlaceAll=true): the
// moving bars keep straight edges on the screen, no combs, but for the first picture of the
// default's start.
TEST_P(InterlacedChannelTest, IsShownWithoutCombing) {
    if (GetParam())
        WriteDeinterlaceAll(*GetParam());
    TInterlacedStream stream;
    ASSERT_TRUE(stream.Start());
    Service->ScriptReply("link", stream.Url());
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    DoubleClickAndWait(0);
    ASSERT_TRUE(Harness->WaitForPlaying());
    // The picture's lower half, where the bars move, as the library fits 16:9 into the area.
    const QSize area = form->BlackBox->size();
    const double scale = std::min(area.width() / 640.0, area.height() / 360.0);
    const QSize picture(qRound(640 * scale), qRound(360 * scale));
    const QPoint corner = form->BlackBox->mapToGlobal(
        QPoint((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2));
    const QRect bars(corner + QPoint(picture.width() / 10, picture.height() * 6 / 10),
                     QSize(picture.width() * 8 / 10, picture.height() * 3 / 10));
    auto shoot = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, bars.x(), bars.y(), bars.width(), bars.height())
            .toImage();
    };
    ASSERT_TRUE(WaitUntil([&] { return MeasureCombing(shoot()).Bars; }, 15000))
        << "the bars never showed";
    // Read for two seconds from the first picture on; when the last combed read came.
    QElapsedTimer clock;
    clock.start();
    qint64 lastCombed = -1;
    int reads = 0;
    while (clock.elapsed() < 2000) {
        const TCombing combing = MeasureCombing(shoot());
        EXPECT_TRUE(combing.Bars) << "at " << clock.elapsed() << " ms";
        if (combing.Share > 0.01)
            lastCombed = clock.elapsed();
        ++reads;
        QTest::qWait(10);
    }
    EXPECT_GT(reads, 40);
    if (GetParam().value_or(false)) {
        EXPECT_EQ(lastCombed, -1) << "every picture goes through the filter, the first one too";
    } else {
        // The library's output learns that the stream is interlaced from its first picture,
        // which stays still until the stream's clock starts; from the next one on it
        // deinterlaces.
        EXPECT_LT(lastCombed, 700) << "combed pictures after the start";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, InterlacedChannelTest,
                         testing::Values(std::nullopt, false, true),
                         [](const testing::TestParamInfo<std::optional<bool>>& info) {
                             return std::string(!info.param   ? "NotStored"
                                                : *info.param ? "AllPictures"
                                                              : "InterlacedOnly");
                         });

// -- What the player is started with besides the stream

struct TStartCase {
    const char* Name;
    bool InitFullScreen;
    const char* AspectRatio; // stored; empty: the library's own
    int Volume;              // the bar's position
};

class PlaybackStartTest : public WatchTest, public testing::WithParamInterface<TStartCase> {};

TEST_P(PlaybackStartTest, StreamsStartWithTheStoredChoicesAndTheBarsVolume) {
    const TStartCase& c = GetParam();
    WriteInitFullScreen(c.InitFullScreen);
    WriteAspectRatio(QString::fromUtf8(c.AspectRatio));
    WriteLastVol(c.Volume);
    TMainForm* form = SignInAsUser();
    ASSERT_NE(form, nullptr);
    for (int row : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        // The second stream starts from the player menu while the window is in full screen
        // already, if at all: the channel list may be hidden.
        if (row == 0) {
            DoubleClickAndWait(row);
        } else {
            form->Next1->trigger();
            ASSERT_TRUE(Harness->WaitForRequests());
        }
        ASSERT_TRUE(Harness->WaitForPlaying());
        ASSERT_EQ(form->LastCid, form->ChannelIds[row]);
        EXPECT_EQ(form->FullScreen, c.InitFullScreen);
        libvlc_media_player_t* handle = form->VlcPlayer->GetPlayer();
        char* ratio = LibVlc.libvlc_video_get_aspect_ratio(handle);
        EXPECT_EQ(std::string(ratio != nullptr ? ratio : ""), c.AspectRatio);
        LibVlcFree(ratio);
        EXPECT_TRUE(WaitUntil([&] { return LibVlc.libvlc_audio_get_volume(handle) == c.Volume; }))
            << "volume " << LibVlc.libvlc_audio_get_volume(handle);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaybackStartTest,
                         testing::Values(TStartCase{"Defaults", false, "", 37},
                                         TStartCase{"FullScreenAndAspectRatio", true, "4:3", 150}),
                         [](const testing::TestParamInfo<TStartCase>& info) {
                             return info.param.Name;
                         });

} // namespace
