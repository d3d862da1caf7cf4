// The program entry: the login dialog, the main window (which signs the user in), the
// about box, then the message loop. The process ends at once when the loop ends.

#include "app/ApplicationTitle.h"
#include "app/TMainForm.h"
#include "app/VideoPlatform.h"
#include "dialogs/TAboutBox.h"
#include "dialogs/TLoginDlg.h"
#include "platform/ProcessExit.h"
#include "platform/ProcessMemory.h"
#include "platform/TToolTipFilter.h"
#include "widgets/TPopupListNotifier.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char** argv) {
    KeepOutOfCoreDumps();
    BoundMemoryArenas();
    if (!CheckX11Display())
        EndProcessNow(1);
    PreferX11Platform();
    QApplication application(argc, argv);
    if (!CheckVideoPlatform())
        EndProcessNow(1);
    // The main window's close decides when the program ends (it may hide to the tray).
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/mainicon.png")));
    // Desktops match the windows and the media controls to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(KAVRIEN_APP_ID));
    TPopupListNotifier::Install();
    TToolTipFilter::Install();

    auto* loginDlg = new TLoginDlg;
    SetApplicationTitle(TMainForm::DesignCaption);
    auto* mainForm = new TMainForm(loginDlg);
    mainForm->AboutBox = new TAboutBox(mainForm);

    if (QScreen* screen = mainForm->screen())
        mainForm->move(screen->availableGeometry().center() - mainForm->rect().center());
    mainForm->show();
    QApplication::exec();
    // Without clean-up: the windows and the media library are left to the system.
    EndProcessNow(0);
}
