// Sign-in at creation, and the Exit and Logout commands.

#include "app/TMainForm.h"

#include "app/ApplicationTitle.h"
#include "dialogs/TLoginDlg.h"
#include "platform/MessageBox.h"
#include "platform/ProcessExit.h"
#include "platform/SecretText.h"
#include "service/ApiBaseUrl.h"
#include "service/ReplyOps.h"
#include "service/TRequestWorker.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cfenv>

namespace {

// One text serves as the tooltip of both the broadcast panel and its label, so either one shows
// the same hint.
const QString kBroadcastHint = QStringLiteral(
    "Shows the channel currently being broadcast. This can only be changed by administrator.\r"
    "Click the channel name to watch.");

} // namespace

// The request worker keeps its own copy; the window has no further use for the password.
void TMainForm::HandCredentialsToRequests() {
    QByteArray password = UserPassword.toUtf8();
    Requests->SetCredentials(UserName.toUtf8(), password);
    // Both the UTF-8 copy made here and the typed string go to WipeSecret once the worker has its
    // credentials.
    WipeSecret(password);
    WipeSecret(UserPassword);
}

// Signs in before any part of the window is built. The test request repeats until the reply is
// exactly "OK"; the permissions and the broadcast status follow, and the creation steps run last
// because WatchCreationStep reads IsAdmin and TrayCreationStep reads the window title.
void TMainForm::FormCreate() {
    // Floating-point faults inside the media library or the toolkit must not trap.
    fedisableexcept(FE_ALL_EXCEPT);
    // The dialogs and message boxes below run their own event loops, and a running poll would fire
    // inside them.
    StatusTimer->stop();

    const QByteArray apiBaseUrl = ApiBaseUrl();
    if (!IsValidApiBaseUrl(apiBaseUrl)) {
        // Credentials only ever go to a verified https address of the service.
        ShowMessageBox(nullptr, QStringLiteral("Error"),
                       QStringLiteral("The service address \"%1\" is not valid.\rIt must be an "
                                      "https address with the path /admin/api.php that ends "
                                      "with \"?\".")
                           .arg(QString::fromUtf8(apiBaseUrl)),
                       TMessageIcon::Stop);
        EndProcessNow(1);
    }
    Requests = std::make_unique<TRequestWorker>(this, apiBaseUrl);

    if (!LoginDlg->PromptLogin(UserName, UserPassword))
        EndProcessNow(1);
    HandCredentialsToRequests();
    // The dialog stays, saying that it connects, until the window comes or a box speaks.
    LoginDlg->ShowConnecting();
    // REQ_SYNC leaves the lamp alone. Because the sign-in's requests are synchronous,
    // CheckRequestFailed treats a transport failure here as fatal rather than taking the window
    // offline.
    SendRequest("cmd=test", REQ_SYNC);
    CheckRequestFailed();
    QByteArray reply = Requests->LastReply;

    // A reply that carries a server error ends the process through ShowServerError. Any other
    // wrong reply shows the password box and prompts again.
    while (reply != "OK") {
        LoginDlg->EndConnecting();
        const QString error = ErrorFromReply(reply);
        if (!error.isEmpty())
            ShowServerError(error, true);
        ShowMessageBox(nullptr, QStringLiteral("Error"),
                       QStringLiteral("Incorrect username or password. Please try again."),
                       TMessageIcon::Stop);
        if (!LoginDlg->PromptLogin(UserName, UserPassword))
            EndProcessNow(1);
        HandCredentialsToRequests();
        LoginDlg->ShowConnecting();
        SendRequest("cmd=test", REQ_SYNC);
        CheckRequestFailed();
        reply = Requests->LastReply;
    }

    SendRequest("cmd=getperms", REQ_SYNC);
    CheckRequestFailed();
    reply = Requests->LastReply;
    // Only the exact reply "admin" grants the administrator's rights.
    if (reply == "admin") {
        IsAdmin = true;
    } else {
        const QString error = ErrorFromReply(reply);
        if (!error.isEmpty())
            ShowServerError(error, true);
        IsAdmin = false;
    }

    // A transport failure leaves the reply empty and is reported as "Empty response".
    SendRequest("cmd=bdcstatus", REQ_SYNC);
    const QString statusError = ErrorFromReply(Requests->LastReply);
    if (!statusError.isEmpty())
        ShowServerError(statusError, true);
    LoginDlg->EndConnecting();
    // When the reply cannot be parsed, all three fields are cleared together. An empty
    // BroadcastUrl then reads as "no broadcast", as RecoverBroadcastFromStatus treats it.
    if (!ParseStatusReply(Requests->LastReply, BroadcastCid, BroadcastLang, BroadcastUrl)) {
        BroadcastCid.clear();
        BroadcastLang.clear();
        BroadcastUrl.clear();
    }

    // Stopping and changing the broadcast are offered to administrators only.
    if (!IsAdmin) {
        StopChannel1->setVisible(false);
        ChangeCurrentChannel1->setVisible(false);
    }

    ChannelList->setToolTip(QStringLiteral(
        "Channel List. Double click the channel name to watch or use the Watch button."));
    LangCombo->setToolTip(QStringLiteral("Select audio language."));
    StopChanBtn->setToolTip(QStringLiteral("Stop watching the current channel."));
    PlayBtn->setToolTip(QStringLiteral("Watch the selected channel."));
    PrevBtn->setToolTip(QStringLiteral("Switch to previous channel."));
    NextBtn->setToolTip(QStringLiteral("Switch to next channel."));
    BroadcastPanel->setToolTip(kBroadcastHint);
    BroadcastStateLbl->setToolTip(kBroadcastHint);
    StopBtn->setToolTip(QStringLiteral("Stop the active channel."));
    ConnStateLed->setToolTip(
        QStringLiteral("Connection State. Blinks when communicating with server."));

    // Only the interval is set here; the timer itself stays stopped.
    StatusTimer->setInterval(StatusPollMs);

    // With DesignCaption "Player" and the user "u1", the title is "Player (u1)". BaseCaption keeps
    // it, and PlayStream uses it to build "Player (u1) - <channel>".
    setWindowTitle(QStringLiteral("%1 (%2)").arg(DesignCaption, UserName));
    SetApplicationTitle(windowTitle());
    BaseCaption = windowTitle();

    Exiting = false;
    LoggingOut = false;
    FatalErrorShown = false;

    ChannelListCreationStep();
    WatchCreationStep();
    BroadcastCreationStep();
    FrameCreationStep();
    TrayCreationStep();
    RecoveryCreationStep();
    MediaControlsCreationStep();
}

// The connecting state of the login dialog ends first, so the box is not shown while that dialog
// still says it connects.
void TMainForm::ShowServerError(const QString& text, bool endApplication) {
    LoginDlg->EndConnecting();
    ShowMessageBox(nullptr, QStringLiteral("Error"), QStringLiteral("Server Error: %1.").arg(text),
                   TMessageIcon::Stop);
    if (endApplication)
        EndProcessNow(1);
}

// Each exit command sets Exiting before close(), so the close that follows is an exit.
void TMainForm::Exit2Click() {
    Exiting = true;
    close();
}

void TMainForm::Exit1Click() {
    Exiting = true;
    close();
}

void TMainForm::Exit3Click() {
    Exit2Click();
}

// A logout is an exit that also sets LoggingOut.
void TMainForm::Logout1Click() {
    LoggingOut = true;
    Exiting = true;
    close();
}

void TMainForm::Logout2Click() {
    Logout1Click();
}

void TMainForm::Logout3Click() {
    Logout1Click();
}

// Differs from the exit commands only in leaving Exiting unset.
void TMainForm::Minimizetotray1Click() {
    close();
}
