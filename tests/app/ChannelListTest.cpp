// The channel list, the audio-language box and the Current Channel panel of the signed-in
// window, against the stand-in service, with input through the window system layer.

#include "app/TMainForm.h"
#include "player/TVlcPlayer.h"
#include "settings/Settings.h"
#include "tests/app/MainFormInput.h"
#include "tests/support/TMainFormHarness.h"
#include "tests/support/TStandInService.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace MainFormInput;
using testing::HasSubstr;

// Table rows print as their names in the failure messages.
template <typename TCase>
requires requires(const TCase& c) {
    // The constraint limits this overload to types with a Name member, so each case table prints
    // its row's name on failure and other types keep gtest's default printing.
    c.Name;
}
void PrintTo(const TCase& c, std::ostream* os) {
    *os << c.Name;
}

// Collects the box's item texts in index order, giving an empty list for an empty box, so one
// comparison checks both the items and their order.
QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

// Collects the row texts in row order; every row up to count() is expected to hold an item.
QStringList Rows(QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    return rows;
}

// Hover colouring is checked through the WindowText role of the label's palette, not through a
// style sheet.
QColor TextColour(QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

class ChannelListTest : public TStandInServiceSuite {
protected:
    // Each test starts with an empty settings store after the base suite has set up the service; a
    // test that needs a stored setting writes it before calling SignIn.
    void SetUp() override {
        TStandInServiceSuite::SetUp();
        TestEnvironment::ClearSettingsStore();
    }

    // Signs in with the settings stored so far.
    TMainForm* SignIn(bool admin = false, bool show = true) {
        Harness = std::make_unique<TMainFormHarness>(*Service);
        TMainFormHarness::TOptions options;
        // Settings are kept so that values written by the test, such as the preferred language,
        // reach the signed-in window.
        options.ClearSettings = false;
        // With show false, a test can inspect the form before its first activation.
        options.Show = show;
        // The administrator or ordinary user credentials are chosen by admin; the harness result
        // is returned as is, and callers assert that it is not null.
        return admin
                   ? Harness->SignIn(TStandInService::AdminUser, TStandInService::AdminPassword,
                                     options)
                   : Harness->SignIn(TStandInService::User, TStandInService::UserPassword, options);
    }

    std::unique_ptr<TMainFormHarness> Harness;
};

TEST_F(ChannelListTest, TheListArrivesOnTheFirstActivationWithTheStartUpBroadcast) {
    Service->SetBroadcast("12", "de");
    TMainForm* form = SignIn(true, false);
    ASSERT_NE(form, nullptr);
    // Signed in, not shown yet: the broadcast is known but cannot be named.
    EXPECT_EQ(form->BroadcastCid, "12");
    EXPECT_EQ(form->BroadcastStateLbl->text(), "None");
    EXPECT_FALSE(form->StopBtn->isVisibleTo(form));
    EXPECT_FALSE(form->StatusTimer->isActive());
    // No list request is sent until the window is shown and activated.
    EXPECT_FALSE(Harness->NewQueries().contains("cmd=listnew"));

    // The first show and activation trigger the list request, and the known broadcast can be named
    // only once the list has arrived.
    form->show();
    form->activateWindow();
    ASSERT_TRUE(Harness->WaitForChannelList());
    ASSERT_TRUE(Harness->WaitForRequests());
    // Exactly one new query follows the activation.
    EXPECT_EQ(Harness->NewQueries(), QList<QByteArray>{"cmd=listnew"});
    QStringList names;
    for (const TStandInService::TChannel& channel : TStandInService::DemoChannels())
        names.append(QString::fromUtf8(channel.Name));
    EXPECT_EQ(Rows(form->ChannelList), names);
    EXPECT_EQ(form->ChannelIds, (QList<QByteArray>{"11", "12", "13", "14"}));
    // Each channel keeps its languages as one comma-separated string, parallel to the ids and the
    // rows.
    EXPECT_EQ(form->ChannelLanguages, (QList<QByteArray>{"en,de", "en,de,fr", "de", "en,fr,es"}));
    EXPECT_TRUE(form->StatusTimer->isActive());
    // Status polling starts with the list, every 5000 ms.
    EXPECT_EQ(form->StatusTimer->interval(), 5000);
    // Channel 12 has several languages ("en,de,fr"), so the label adds the broadcast language,
    // upper-cased, in parentheses.
    EXPECT_EQ(form->BroadcastStateLbl->text(), "Meridian Sport (DE)");
    EXPECT_TRUE(form->StopBtn->isVisible());
    EXPECT_EQ(form->ChannelList->currentRow(), -1) << "the broadcast selects no row";

    // Later activations ask for nothing.
    QWidget other;
    // Another window takes activation away, so the form's next activation is a real one.
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return other.isActiveWindow(); }));
    form->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return form->isActiveWindow(); }));
    ASSERT_TRUE(Harness->WaitForRequests());
    EXPECT_FALSE(Harness->NewQueries().contains("cmd=listnew"));
}

TEST_F(ChannelListTest, AChannelWithoutLanguagesInAListOfItsOwnAsksForNothing) {
    // The reply holds id, name and languages as fields separated by semicolons; the languages
    // field here is empty.
    Service->ScriptReply("listnew", "7;News;;");
    TMainForm* form = SignIn();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ChannelIds, QList<QByteArray>{"7"});
    EXPECT_EQ(form->ChannelNames, QList<QByteArray>{"News"});
    // The channel is still listed, with an empty language string rather than being dropped.
    EXPECT_EQ(form->ChannelLanguages, QList<QByteArray>{""});
    EXPECT_EQ(Rows(form->ChannelList), QStringList{"News"});
    // Reading the queries discards them, so the checks below see only what the double-click
    // caused.
    Harness->NewQueries();

    DoubleClickRow(form->ChannelList, 0);
    ASSERT_TRUE(Harness->WaitForRequests());
    // Double-clicking a channel without languages leaves the box empty, sends nothing but polls
    // and shows no message box.
    EXPECT_EQ(form->LangCombo->count(), 0);
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>());
    EXPECT_TRUE(Harness->Boxes().Calls().isEmpty());
}

TEST_F(ChannelListTest, AChannelWithoutLanguagesKeepsTheBoxOfThePreviousOne) {
    Service->ScriptReply("listnew", "11;Harbour News;en,de;7;News;;");
    // This link reply is returned for channel 7's request as well, so the stream can start.
    Service->ScriptReply("link", Service->StreamUrl("11"));
    TMainForm* form = SignIn();
    ASSERT_NE(form, nullptr);
    ClickRow(form->ChannelList, 0);
    form->LangCombo->setCurrentIndex(1); // the user picks "de"; nothing plays, nothing happens
    // Selecting the language-less row neither clears nor reloads the box.
    ClickRow(form->ChannelList, 1);
    EXPECT_EQ(Items(form->LangCombo), (QStringList{"en", "de"}));
    EXPECT_EQ(form->LangCombo->currentIndex(), 1);
    Harness->NewQueries();

    // The language left in the box is the one asked for.
    DoubleClickRow(form->ChannelList, 1);
    ASSERT_TRUE(Harness->WaitForRequests());
    // The request names channel 7 even though the box still shows channel 11's languages.
    EXPECT_EQ(QueriesExceptPolls(*Harness), QList<QByteArray>{"cmd=link&cid=7&us=0"});
    ASSERT_TRUE(Harness->WaitForPlaying());
    // The title joins the user name and the playing channel's name.
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna) - News");
    const std::vector<std::string> options = form->VlcPlayer->GetLibrary()->GetOptions();
    // The box index 1 reaches the player as "--audio-track=1", so the track follows the position
    // in the box rather than the language code.
    EXPECT_NE(std::find(options.begin(), options.end(), "--audio-track=1"), options.end());
}

TEST_F(ChannelListTest, ClicksLoadARowsLanguagesOnceAndRowsSelectedByTheProgramDoNot) {
    TMainForm* form = SignIn();
    ASSERT_NE(form, nullptr);
    ClickRow(form->ChannelList, 0);
    EXPECT_EQ(Items(form->LangCombo), (QStringList{"en", "de"}));
    // Items show the language code as text and carry the same code as their data.
    EXPECT_EQ(form->LangCombo->itemData(1).toByteArray(), "de");
    // LastClickedIndex records the row whose languages are in the box.
    EXPECT_EQ(form->LastClickedIndex, 0);

    // A second click on the same row does not load again: the user's pick stays.
    form->LangCombo->setCurrentIndex(1);
    ClickRow(form->ChannelList, 0);
    EXPECT_EQ(form->LangCombo->currentIndex(), 1);

    // The keyboard selects like a click.
    form->ChannelList->setFocus();
    // Moving down to row 1 loads "en,de,fr" and, with no preferred language stored, selects the
    // first item.
    Key(form, Qt::Key_Down);
    ASSERT_EQ(form->ChannelList->currentRow(), 1);
    EXPECT_EQ(Items(form->LangCombo), (QStringList{"en", "de", "fr"}));
    EXPECT_EQ(form->LangCombo->currentIndex(), 0);
    EXPECT_EQ(form->LastClickedIndex, 1);

    // A row the program selects is no click...
    form->SelectChannelRow(2);
    EXPECT_EQ(Items(form->LangCombo), (QStringList{"en", "de", "fr"}));
    EXPECT_EQ(form->LastClickedIndex, 1);
    // ...but a click on it, already selected, is.
    ClickRow(form->ChannelList, 2);
    EXPECT_EQ(Items(form->LangCombo), QStringList{"de"});
    EXPECT_EQ(form->LastClickedIndex, 2);
    // Only the three sign-in queries have been sent.
    EXPECT_EQ(QueriesExceptPolls(*Harness),
              (QList<QByteArray>{"cmd=test", "cmd=getperms", "cmd=listnew"}))
        << "a click asks for nothing";
}

TEST_F(ChannelListTest, AClickWhileAStreamPlaysLeavesTheBoxAlone) {
    TMainForm* form = SignIn();
    ASSERT_NE(form, nullptr);
    // Double-clicking row 1 starts a stream for "en,de,fr".
    DoubleClickRow(form->ChannelList, 1);
    ASSERT_TRUE(Harness->WaitForRequests());
    ASSERT_TRUE(Harness->WaitForPlaying());
    ClickRow(form->ChannelList, 3);
    form->ChannelList->setFocus();
    Key(form, Qt::Key_Up);
    // Clicks and keys still move the selection while playing (row 3, then up to row 2), but the
    // box keeps row 1's languages.
    EXPECT_EQ(form->ChannelList->currentRow(), 2);
    EXPECT_EQ(Items(form->LangCombo), (QStringList{"en", "de", "fr"}));
    EXPECT_EQ(form->LastClickedIndex, 1);

    // Once stopped, a click loads again.
    Click(form->StopChanBtn);
    ClickRow(form->ChannelList, 3);
    EXPECT_EQ(Items(form->LangCombo), (QStringList{"en", "fr", "es"}));
}

TEST_F(ChannelListTest, ThePreferredLanguageIsSelectedByTheWholeItemInAnyLetterCase) {
    // The stored default language is read at sign-in into PreferredLanguage, as written.
    WriteDefLang("DE");
    TMainForm* form = SignIn();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->PreferredLanguage, "DE");
    struct TCase {
        const char* Preferred;
        int Row;
        int Selected;
    };
    // Matching compares whole language codes without regard to case: "Es" in row 3 ("en,fr,es")
    // selects index 2, while the partial "d", the unknown "xx" and the empty string all fall back
    // to index 0.
    for (const TCase& c : {TCase{"DE", 0, 1}, TCase{"fr", 1, 2}, TCase{"Es", 3, 2},
                           TCase{"d", 0, 0}, TCase{"xx", 1, 0}, TCase{"", 3, 0}}) {
        SCOPED_TRACE(testing::Message() << c.Preferred << " in row " << c.Row);
        form->PreferredLanguage = QString::fromUtf8(c.Preferred);
        // Clicking a different row first means the row under test was not the last clicked, so its
        // click loads the box.
        ClickRow(form->ChannelList, c.Row == 0 ? 1 : 0); // so that the next click loads
        ClickRow(form->ChannelList, c.Row);
        EXPECT_EQ(form->LangCombo->currentIndex(), c.Selected);
    }
}

// -- The Current Channel panel

struct TPanelCase {
    const char* Name;
    bool Admin;
    QByteArray ListReply; // empty: the demo channels
    QByteArray Status;    // every status reply
    const char* Label;
    bool Shown; // a channel is shown (hand cursor, "Watch Current Channel" enabled)
};

class CurrentChannelTest : public ChannelListTest,
                           public testing::WithParamInterface<TPanelCase> {};

TEST_P(CurrentChannelTest, ShowsTheStartUpBroadcastOnceTheListIsThere) {
    const TPanelCase& c = GetParam();
    if (!c.ListReply.isEmpty())
        Service->ScriptReply("listnew", c.ListReply);
    Service->ScriptReply("bdcstatus", c.Status, 1000);
    TMainForm* form = SignIn(c.Admin);
    ASSERT_NE(form, nullptr);
    // The label is checked once sign-in has finished, which includes the list reply.
    EXPECT_EQ(form->BroadcastStateLbl->text(), QString::fromUtf8(c.Label));
    EXPECT_EQ(form->BroadcastStateLbl->cursor().shape(),
              c.Shown ? Qt::PointingHandCursor : Qt::ArrowCursor);
    EXPECT_EQ(form->WatchCurrentChannel1->isEnabled(), c.Shown);
    // STOP appears only for an administrator while a channel is shown.
    EXPECT_EQ(form->StopBtn->isVisible(), c.Admin && c.Shown) << "STOP is for administrators";
    // The Stop Channel menu entry is visible to administrators whether or not a channel is shown.
    EXPECT_EQ(form->StopChannel1->isVisible(), c.Admin);
    if (c.Admin) {
        EXPECT_EQ(form->StopChannel1->isEnabled(), c.Shown);
    }
    // Without hovering, the label stays black.
    EXPECT_EQ(TextColour(form->BroadcastStateLbl), QColor(Qt::black));

    // And back to "None".
    form->ShowCurrentChannel(-1, QByteArray());
    EXPECT_EQ(form->BroadcastStateLbl->text(), "None");
    EXPECT_EQ(form->BroadcastStateLbl->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(form->WatchCurrentChannel1->isEnabled());
    EXPECT_FALSE(form->StopBtn->isVisible());
    if (c.Admin) {
        EXPECT_FALSE(form->StopChannel1->isEnabled());
    }
}

// Besides the demo channels, the cases cover a language list "a," whose trailing comma still
// counts as several languages, an identifier matched without regard to letter case, an id missing
// from the list, and a reply without a broadcast.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurrentChannelTest,
    testing::Values(TPanelCase{"AdminSeesTheLanguageOfASeveralLanguageChannel",
                               true,
                               {},
                               "1;12;de;http://127.0.0.1:9/broadcast/1.ts",
                               "Meridian Sport (DE)",
                               true},
                    TPanelCase{"OrdinaryUserNeverSeesStop",
                               false,
                               {},
                               "1;12;de;http://127.0.0.1:9/broadcast/1.ts",
                               "Meridian Sport (DE)",
                               true},
                    TPanelCase{"ASingleLanguageChannelShowsItsNameAlone",
                               false,
                               {},
                               "1;13;de;http://127.0.0.1:9/broadcast/1.ts",
                               "Alpine Panorama",
                               true},
                    TPanelCase{"ATrailingCommaMakesSeveralLanguages", true, "31;Quay;a,;",
                               "1;31;a;http://127.0.0.1:9/broadcast/1.ts", "Quay (A)", true},
                    TPanelCase{"TheIdentifierIsFoundInAnyLetterCase", true, "ab;News;en,de;",
                               "1;AB;en;http://127.0.0.1:9/broadcast/1.ts", "News (EN)", true},
                    TPanelCase{"AnUnlistedChannelLeavesNone",
                               true,
                               {},
                               "1;99;en;http://127.0.0.1:9/broadcast/1.ts",
                               "None",
                               false},
                    TPanelCase{"NoBroadcast", true, {}, "0;", "None", false}),
    [](const testing::TestParamInfo<TPanelCase>& info) { return info.param.Name; });

// Hovering holds the colour expected while the pointer is over the label.
struct THoverCase {
    const char* Name;
    bool Broadcast;
    QColor Hovering;
};

class HoverTest : public ChannelListTest, public testing::WithParamInterface<THoverCase> {};

TEST_P(HoverTest, TheLabelTurnsGreenWhileHoveredOnlyWhenABroadcastIsKnown) {
    const THoverCase& c = GetParam();
    if (c.Broadcast)
        Service->SetBroadcast("12", "de");
    TMainForm* form = SignIn();
    ASSERT_NE(form, nullptr);
    QLabel* label = form->BroadcastStateLbl;
    ASSERT_EQ(label->text(), c.Broadcast ? "Meridian Sport (DE)" : "None");
    // One point lies inside the label and another 30 pixels above it, both mapped into form
    // coordinates because the mouse moves are sent to the form's window.
    const QPoint inside = label->mapTo(form, QPoint(10, label->height() / 2));
    const QPoint outside = label->mapTo(form, QPoint(10, -30));
    QTest::mouseMove(form->windowHandle(), outside);
    // Starting outside and letting the events settle makes the next move a real entry into the
    // label.
    ProcessEventsFor(100);
    QTest::mouseMove(form->windowHandle(), inside);
    EXPECT_TRUE(WaitUntil([&] { return label->underMouse(); }, 5000)) << "the mouse is not over it";
    // The hover colour is green (0, 128, 0) only when a broadcast is shown; on failure the actual
    // colour is printed by name.
    EXPECT_TRUE(WaitUntil([&] { return TextColour(label) == c.Hovering; }, 2000))
        << TextColour(label).name().toStdString();
    QTest::mouseMove(form->windowHandle(), outside);
    EXPECT_TRUE(WaitUntil([&] { return !label->underMouse(); }, 5000));
    // Leaving the label restores black in both cases.
    EXPECT_EQ(TextColour(label), QColor(Qt::black));
}

INSTANTIATE_TEST_SUITE_P(Cases, HoverTest,
                         testing::Values(THoverCase{"None", false, QColor(Qt::black)},
                                         THoverCase{"ABroadcastName", true, QColor(0, 128, 0)}),
                         [](const testing::TestParamInfo<THoverCase>& info) {
                             return info.param.Name;
                         });

// -- An error reply to the list ends the program

struct TListErrorCase {
    const char* Name;
    QByteArray Reply;
    const char* Error;
};

class ChannelListErrorTest : public ChannelListTest,
                             public testing::WithParamInterface<TListErrorCase> {};

TEST_P(ChannelListErrorTest, EndsWithTheMessageAndExitCodeOne) {
    const TListErrorCase& c = GetParam();
    // The block runs in a separate death-test process; the error reply to the list request makes
    // the program show a stop message box owned by the window and then exit with code 1, and the
    // expected text, which includes a literal backslash and "r" between the message's two parts,
    // is matched as a substring of the process output.
    EXPECT_EXIT(
        {
            Service->ScriptReply("listnew", c.Reply);
            SignIn();
        },
        testing::ExitedWithCode(1),
        HasSubstr(std::string("MESSAGEBOX stop owned Kavrien Player (anna)|Error loading channel "
                              "list. Please contact service administrator.\\rError: ") +
                  c.Error + "\nPROCESS EXIT 1"));
}

// A reply of "ERR" reports the command error, and an empty reply reports the empty response.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelListErrorTest,
    testing::Values(TListErrorCase{"ReplyCode", "ERR", "Error executing command"},
                    TListErrorCase{"EmptyReply", "", "Empty response"}),
    [](const testing::TestParamInfo<TListErrorCase>& info) { return info.param.Name; });

} // namespace
