// The options dialog and the about box, opened from the menu.

#include "app/TMainForm.h"

#include "dialogs/TAboutBox.h"
#include "dialogs/TOptionsWnd.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

void TMainForm::Options2Click() {
    // No status poll while the dialog is open, and no recovery request either.
    StatusTimer->stop();
    // DialogsOpen counts the modal dialogs open; it is raised before exec and lowered after, on
    // accept and cancel alike.
    ++DialogsOpen;
    auto* dialog = new TOptionsWnd(this);
    dialog->PrefLang->setText(PreferredLanguage);
    int aspect = 0;
    if (!AspectRatio.isEmpty()) {
        // The stored ratio is matched by text; an empty or unknown value selects the first entry.
        aspect = dialog->AspectCombo->findText(AspectRatio, Qt::MatchFixedString);
        if (aspect < 0)
            aspect = 0;
    }
    dialog->AspectCombo->setCurrentIndex(aspect);
    dialog->WatchFullScreen->setChecked(InitFullScreen);
    if (IsAdmin) {
        dialog->StopOnExit->setChecked(StopBroadcastOnExit);
        dialog->UseSourceStream->setChecked(UseOriginalStream);
    } else {
        dialog->StopOnExit->hide();
        dialog->UseSourceStream->hide();
        // Without the two admin boxes the group shrinks to 192 and the buttons move up to 216; the
        // dialog's height becomes the buttons' bottom plus 7.
        dialog->OptionsBox->resize(dialog->OptionsBox->width(), 192);
        dialog->OkBtn->move(dialog->OkBtn->x(), 216);
        dialog->CancelBtn->move(dialog->CancelBtn->x(), 216);
        dialog->setFixedHeight(dialog->OkBtn->y() + dialog->OkBtn->height() + 7);
    }
    if (dialog->exec() == QDialog::Accepted) {
        PreferredLanguage = dialog->PrefLang->text();
        WriteDefLang(PreferredLanguage);
        AspectRatio = dialog->AspectCombo->currentText();
        if (AspectRatio == QLatin1String("Default"))
            AspectRatio.clear();
        WriteAspectRatio(AspectRatio);
        InitFullScreen = dialog->WatchFullScreen->isChecked();
        WriteInitFullScreen(InitFullScreen);
        if (IsAdmin) {
            StopBroadcastOnExit = dialog->StopOnExit->isChecked();
            WriteCloseOnExit(StopBroadcastOnExit);
            UseOriginalStream = dialog->UseSourceStream->isChecked();
            WriteUseMpeg2(UseOriginalStream);
        }
    }
    delete dialog;
    --DialogsOpen;
    // The box is set to the preferred language even after Cancel, and the polls start again.
    SelectPreferredLanguage();
    StatusTimer->start();
}

void TMainForm::About1Click() {
    StatusTimer->stop();
    ++DialogsOpen;
    // Without an about box nothing is shown, but the count and the timer are still restored.
    if (AboutBox != nullptr)
        AboutBox->exec();
    --DialogsOpen;
    StatusTimer->start();
}
