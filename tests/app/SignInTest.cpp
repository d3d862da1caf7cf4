// Creating the main window signs the user in, against the stand-in service.

#include "app/ApplicationTitle.h"
#include "app/TMainForm.h"
#include "dialogs/TLoginDlg.h"
#include "service/TRequestWorker.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TLoginScript.h"
#include "tests/support/TStandInService.h"
#include "tests/support/TestEnvironment.h"
#include "widgets/TPasswordEdit.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class SignInTest : public TStandInServiceSuite {
protected:
    // The base SetUp must run first, because Service is read for its address and CA file on the
    // next lines.
    void SetUp() override {
        TStandInServiceSuite::SetUp();
        TestEnvironment::ClearSettingsStore();
        qputenv("KAVRIEN_API_URL", Service->ApiBaseUrl());
        qputenv("KAVRIEN_CA_FILE", Service->CaFile().toLocal8Bit());
        // Resets the application title to the design caption, so a title set by an earlier sign-in
        // cannot make the caption checks pass.
        SetApplicationTitle(TMainForm::DesignCaption);
        // Made after the store is cleared: it reads the stored user name.
        dialog = std::make_unique<TLoginDlg>();
    }

    // Creates the window, which signs in with the script's answers; it is not shown.
    std::unique_ptr<TMainForm> SignIn() { return std::make_unique<TMainForm>(dialog.get()); }

    // Owned by the fixture and lent to each window as a raw pointer; a window made in a test body
    // is destroyed before the fixture, so the dialog outlives it.
    std::unique_ptr<TLoginDlg> dialog;
    // Records each message box in place of showing it; Calls() gives title, text, icon and owner
    // in order.
    MessageBoxRecorder boxes;
};

// Keeps the log's order, so comparing the result checks both which requests went out and their
// sequence; an empty log gives an empty list.
QList<QByteArray> Queries(const QList<TStandInService::TLoggedRequest>& log) {
    QList<QByteArray> queries;
    for (const auto& request : log)
        queries.append(request.Query);
    return queries;
}

// EXPECT_EXIT runs the block in a child process and matches its stderr, where message boxes appear
// as "MESSAGEBOX …" lines and the exit as "PROCESS EXIT 1"; here no box may appear at all.
TEST_F(SignInTest, CancellingTheFirstPromptEndsWithOneAndShowsNothing) {
    EXPECT_EXIT(
        {
            TLoginScript script(dialog.get());
            script.Cancel();
            SignIn();
        },
        testing::ExitedWithCode(1),
        AllOf(HasSubstr("PROCESS EXIT 1"), Not(HasSubstr("MESSAGEBOX"))));
}

TEST_F(SignInTest, AnOrdinaryUserSignsInAndGetsTheCaptionAndHints) {
    TLoginScript script(dialog.get());
    script.Login(TStandInService::User, TStandInService::UserPassword);
    auto form = SignIn();

    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna)");
    EXPECT_EQ(ApplicationTitle(), "Kavrien Player (anna)");
    EXPECT_EQ(form->BaseCaption, "Kavrien Player (anna)");
    EXPECT_EQ(form->UserName, "anna");
    EXPECT_FALSE(form->IsAdmin);
    EXPECT_FALSE(form->StopChannel1->isVisible());
    EXPECT_FALSE(form->ChangeCurrentChannel1->isVisible());
    EXPECT_TRUE(form->UpdateChannelStatus1->isVisible());
    // Polling has not started yet: the timer is set to 5000 ms but stays inactive after the
    // sign-in.
    EXPECT_FALSE(form->StatusTimer->isActive());
    EXPECT_EQ(form->StatusTimer->interval(), 5000);
    EXPECT_FALSE(form->Exiting);
    EXPECT_FALSE(form->LoggingOut);
    EXPECT_FALSE(form->isVisible()) << "the window shows only when the loop runs";

    // The three synchronous requests, in order, each with the user's credentials.
    const auto log = Service->Log();
    // Exactly these three, in this order, during construction; a fourth request or a swapped pair
    // fails the comparison.
    EXPECT_EQ(Queries(log), (QList<QByteArray>{"cmd=test", "cmd=getperms", "cmd=bdcstatus"}));
    for (const auto& request : log) {
        EXPECT_EQ(request.User, "anna");
        EXPECT_EQ(request.Auth, "ok");
    }

    // The '\r' in the broadcast hints is part of the expected tooltip text and is compared as it
    // stands.
    const struct {
        QWidget* Control;
        const char* Hint;
    } hints[] = {
        {form->ChannelList,
         "Channel List. Double click the channel name to watch or use the Watch button."},
        {form->LangCombo, "Select audio language."},
        {form->StopChanBtn, "Stop watching the current channel."},
        {form->PlayBtn, "Watch the selected channel."},
        {form->PrevBtn, "Switch to previous channel."},
        {form->NextBtn, "Switch to next channel."},
        {form->BroadcastPanel,
         "Shows the channel currently being broadcast. This can only be changed by "
         "administrator.\rClick the channel name to watch."},
        {form->BroadcastStateLbl,
         "Shows the channel currently being broadcast. This can only be changed by "
         "administrator.\rClick the channel name to watch."},
        {form->StopBtn, "Stop the active channel."},
        {form->ConnStateLed, "Connection State. Blinks when communicating with server."},
    };
    for (const auto& hint : hints)
        EXPECT_EQ(hint.Control->toolTip(), QString::fromUtf8(hint.Hint));
}

TEST_F(SignInTest, AWrongPasswordPromptsAgainWithTheEntriesKept) {
    TLoginScript script(dialog.get());
    // The script answers the prompts in turn: the first with the wrong password, the second with
    // the right one.
    script.Login("anna", "not-her-password").Login("anna", TStandInService::UserPassword);
    auto form = SignIn();

    ASSERT_EQ(script.Prompts(), 2);
    // The second prompt opens with both entries of the rejected attempt still filled in.
    EXPECT_EQ(script.Seen()[1].UserName, "anna");
    EXPECT_EQ(script.Seen()[1].Password, "not-her-password");
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].Title, "Error");
    EXPECT_EQ(boxes.Calls()[0].Text, "Incorrect username or password. Please try again.");
    EXPECT_EQ(boxes.Calls()[0].Icon, TMessageIcon::Stop);
    // No owner, because the window does not exist yet while it signs in.
    EXPECT_EQ(boxes.Calls()[0].Owner, nullptr);
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna)");
    // The rejected attempt and the accepted one both asked cmd=test.
    EXPECT_EQ(Queries(Service->Log()).count("cmd=test"), 2);
}

// The error box of the wrong password comes first, then the cancelled second prompt ends the
// process with code 1.
TEST_F(SignInTest, CancellingASecondPromptEndsWithOne) {
    EXPECT_EXIT(
        {
            TLoginScript script(dialog.get());
            script.Login("anna", "wrong").Cancel();
            SignIn();
        },
        testing::ExitedWithCode(1),
        AllOf(HasSubstr("MESSAGEBOX stop Error|Incorrect username or password. Please try again."),
              HasSubstr("PROCESS EXIT 1")));
}

// Replies that end the sign-in with a server error, and the message each gives.
struct TFatalReply {
    const char* Command;
    const char* Reply; // null: HTTP status below
    // Used only when Reply is null.
    int Status;
    const char* Message;
};

class SignInFatalReplyTest : public SignInTest, public testing::WithParamInterface<TFatalReply> {};

// The message must be followed directly by the exit line, and none of these replies may be taken
// for a wrong password.
TEST_P(SignInFatalReplyTest, EndsWithTheServerErrorMessage) {
    const TFatalReply& c = GetParam();
    EXPECT_EXIT(
        {
            if (c.Reply != nullptr)
                Service->ScriptReply(c.Command, c.Reply);
            else
                Service->ScriptStatus(c.Command, c.Status);
            TLoginScript script(dialog.get());
            script.Login(TStandInService::User, TStandInService::UserPassword);
            SignIn();
        },
        testing::ExitedWithCode(1),
        AllOf(HasSubstr(std::string("MESSAGEBOX stop Error|") + c.Message + "\nPROCESS EXIT 1"),
              Not(HasSubstr("Incorrect username"))));
}

// A bare HTTP status such as 401 or 500 without a usable body reads as "Empty response"; "OK" to
// getperms is itself an error, while an empty cmd=test reply gives the same message as a 401.
INSTANTIATE_TEST_SUITE_P(
    Replies, SignInFatalReplyTest,
    testing::Values(TFatalReply{"test", "ACC", 0, "Server Error: Access Denied."},
                    TFatalReply{"test", "", 0, "Server Error: Empty response."},
                    TFatalReply{"test", nullptr, 401, "Server Error: Empty response."},
                    TFatalReply{"getperms", "OK", 0, "Server Error: OK."},
                    TFatalReply{"getperms", "DBERR", 0, "Server Error: Database error."},
                    TFatalReply{"bdcstatus", "NPA", 0, "Server Error: Parameter error."},
                    TFatalReply{"bdcstatus", nullptr, 500, "Server Error: Empty response."}));

// The service away for a few seconds as the user confirms: the dialog stays on screen and
// says that it connects (entries fixed) until the retries get through, then the window comes.
TEST_F(SignInTest, TheDialogSaysItConnectsWhileTheServiceIsAway) {
    TLoginScript script(dialog.get());
    script.Login(TStandInService::User, TStandInService::UserPassword);
    Service->GoAway(3000);
    QList<bool> shownConnecting;
    // Samples the dialog every 500 ms while SignIn blocks; samples are taken only if SignIn keeps
    // processing events during its retries.
    QTimer probe;
    probe.setInterval(500);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        shownConnecting.append(dialog->isVisible() && dialog->IsConnecting() &&
                               dialog->LoginBtn->text() == "Connecting…" &&
                               !dialog->LoginBtn->isEnabled() &&
                               !dialog->PasswordEdit->isEnabled());
    });
    probe.start();
    QElapsedTimer clock;
    clock.start();
    auto form = SignIn();
    probe.stop();

    ASSERT_NE(form, nullptr);
    EXPECT_GE(clock.elapsed(), 2500) << "the outage was not met";
    // With a 3000 ms outage and a 500 ms probe, about five samples fall inside SignIn; four is the
    // least accepted.
    EXPECT_GE(shownConnecting.size(), 4);
    // Every sample must show the dialog visible, connecting and with its entries fixed; one false
    // sample fails the test.
    EXPECT_FALSE(shownConnecting.contains(false));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->LoginBtn->text(), "&Login");
    EXPECT_TRUE(dialog->LoginBtn->isEnabled());
    // The outage is ridden out by retries, not by a second prompt.
    EXPECT_EQ(script.Prompts(), 1);
    EXPECT_EQ(form->windowTitle(), "Kavrien Player (anna)");
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

// A 500 on cmd=test gives the transport message owned by the window, unlike a 500 on bdcstatus in
// the table above, which gives "Empty response".
TEST_F(SignInTest, ATransportFailureOfTheTestShowsTheFatalMessageOwnedByTheWindow) {
    EXPECT_EXIT(
        {
            Service->ScriptStatus("test", 500);
            TLoginScript script(dialog.get());
            script.Login(TStandInService::User, TStandInService::UserPassword);
            SignIn();
        },
        testing::ExitedWithCode(1),
        HasSubstr("MESSAGEBOX stop owned Error|Error while sending request to server. Check your "
                  "internet connection and restart the program.\\rInternal Error: HTTP/1.1 500 "
                  "Internal Server Error\nPROCESS EXIT 1"));
}

// Nothing listens on port 9 of localhost; the regex accepts whatever one-line error text the HTTP
// client gives after "Internal Error: ".
TEST_F(SignInTest, AnUnreachableServiceShowsTheFatalMessageWithTheClientsText) {
    EXPECT_EXIT(
        {
            qputenv("KAVRIEN_API_URL", "https://127.0.0.1:9/admin/api.php?");
            TLoginScript script(dialog.get());
            script.Login(TStandInService::User, TStandInService::UserPassword);
            SignIn();
        },
        testing::ExitedWithCode(1),
        testing::ContainsRegex("MESSAGEBOX stop owned Error\\|Error while sending request to "
                               "server\\..*\\\\rInternal Error: [^\n]+\nPROCESS EXIT 1"));
}

// The fprintf runs only if SignIn returns, so the absence of "prompts" in stderr shows the process
// ended inside SignIn, before any prompt.
TEST_F(SignInTest, AnAddressThatIsNotHttpsIsRefusedBeforeAnyPrompt) {
    EXPECT_EXIT(
        {
            qputenv("KAVRIEN_API_URL", "http://127.0.0.1:9/admin/api.php?");
            TLoginScript script(dialog.get());
            script.Login(TStandInService::User, TStandInService::UserPassword);
            SignIn();
            std::fprintf(stderr, "prompts %d\n", script.Prompts());
        },
        testing::ExitedWithCode(1),
        AllOf(HasSubstr("MESSAGEBOX stop Error|The service address"), Not(HasSubstr("prompts"))));
}

// Only an exact "admin", optionally followed by CRLF, grants administrator rights; case, a leading
// space or trailing punctuation do not. A null reply uses the service's own answer for the admin
// user.
TEST_F(SignInTest, PermissionsDecideTheAdministrator) {
    const struct {
        const char* Reply;
        bool Admin;
    } cases[] = {{nullptr, true},     {"admin", true},   {"viewer", false}, {"Admin", false},
                 {"admin\r\n", true}, {" admin", false}, {"admin;", false}};
    for (const auto& c : cases) {
        // Clears the log and any script of the previous case, so one case's getperms reply cannot
        // leak into the next.
        Service->Reset();
        if (c.Reply != nullptr)
            Service->ScriptReply("getperms", c.Reply);
        TLoginScript script(dialog.get());
        script.Login(TStandInService::AdminUser, TStandInService::AdminPassword);
        auto form = SignIn();
        const char* shown = c.Reply != nullptr ? c.Reply : "(service's own)";
        EXPECT_EQ(form->IsAdmin, c.Admin) << shown;
        EXPECT_EQ(form->StopChannel1->isVisible(), c.Admin) << shown;
        EXPECT_EQ(form->ChangeCurrentChannel1->isVisible(), c.Admin) << shown;
        // The stop button belongs to the broadcast panel, which shows None right after sign-in, so
        // it stays hidden even for an administrator.
        EXPECT_FALSE(form->StopBtn->isVisibleTo(form.get())) << "the panel shows None at first";
    }
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

// Only a reply of exactly four semicolon-separated items fills cid, language and URL; "x;12;en"
// with three items and "none" both leave all three empty.
TEST_F(SignInTest, TheStartUpStatusFillsTheBroadcastOnlyWithFourItems) {
    const struct {
        const char* Reply;
        const char* Cid;
        const char* Lang;
        const char* Url;
    } cases[] = {
        {"x;12;en;http://127.0.0.1:1/bdc/1.ts", "12", "en", "http://127.0.0.1:1/bdc/1.ts"},
        {"x;12;en", "", "", ""},
        {"none", "", "", ""},
    };
    for (const auto& c : cases) {
        Service->Reset();
        Service->ScriptReply("bdcstatus", c.Reply);
        TLoginScript script(dialog.get());
        script.Login(TStandInService::User, TStandInService::UserPassword);
        auto form = SignIn();
        EXPECT_EQ(form->BroadcastCid, c.Cid) << c.Reply;
        EXPECT_EQ(form->BroadcastLang, c.Lang) << c.Reply;
        EXPECT_EQ(form->BroadcastUrl, c.Url) << c.Reply;
        // The label stays "None" here because it is filled only once the channel list has arrived.
        EXPECT_EQ(form->BroadcastStateLbl->text(), "None") << "shown only once the list is there";
    }
}

TEST_F(SignInTest, TheCredentialsGoWithEveryLaterRequestAndThePasswordIsNotStored) {
    TLoginScript script(dialog.get());
    script.Login(TStandInService::User, TStandInService::UserPassword);
    auto form = SignIn();
    Service->ClearLog();
    // A request after sign-in, sent through the window's request worker; the wait returns once it
    // has been answered.
    form->SendRequest("cmd=listnew", WM_REQ_LIST);
    ASSERT_TRUE(form->Requests->WaitForRequestsInFlight(10000));
    const auto log = Service->Log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].User, "anna");
    EXPECT_EQ(log[0].Auth, "ok");
    // The cookie set by the service's earlier replies is sent back with later requests.
    EXPECT_FALSE(log[0].Cookie.isEmpty()) << "the session cookie comes back";

    // The settings store lies under the test's own config home, cleared in SetUp, so what it holds
    // was written by this sign-in.
    QFile store(TestEnvironment::ConfigHome() + "/Tessaliq/Kavrien.conf");
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray stored = store.readAll();
    EXPECT_TRUE(stored.contains("LastUser=anna"));
    // The user name is kept for the next prompt, but the password must not appear anywhere in the
    // stored bytes.
    EXPECT_FALSE(stored.contains(TStandInService::UserPassword));
}

} // namespace
