/*
 * Drives a login dialog in tests with answers queued by Login, ConfirmAsShown and Cancel, using
 * one each time the dialog appears as a prompt. On each appearance it records the dialog's user
 * name, password and whether the password field had focus. It then types and clicks Login, clicks
 * Login as shown, or closes the dialog; with no answers left it closes the dialog.
 */
#include "tests/support/TLoginScript.h"

#include "dialogs/TLoginDlg.h"
#include "widgets/TPasswordEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

TLoginScript::TLoginScript(TLoginDlg* dialog) : dialog(dialog) {
    dialog->installEventFilter(this);
}

TLoginScript& TLoginScript::Login(const QString& userName, const QString& password) {
    // Fields are: confirm, user name, password, and whether to type them into the dialog.
    answers.append({true, userName, password, true});
    return *this;
}

TLoginScript& TLoginScript::ConfirmAsShown() {
    answers.append({true, QString(), QString(), false});
    return *this;
}

TLoginScript& TLoginScript::Cancel() {
    answers.append({false, QString(), QString(), false});
    return *this;
}

bool TLoginScript::eventFilter(QObject* watched, QEvent* event) {
    // The dialog saying that it connects is no prompt.
    if (watched == dialog && event->type() == QEvent::Show && !dialog->IsConnecting())
        // Once the modal loop runs, as a user would only act on the dialog they see.
        QTimer::singleShot(0, this, [this] { Answer(); });
    return QObject::eventFilter(watched, event);
}

void TLoginScript::Answer() {
    // Recorded before any answer is applied, so a test sees what the dialog itself put into the
    // fields.
    seen.append({dialog->UsernameEdit->text(), dialog->PasswordEdit->text(),
                 dialog->focusWidget() == dialog->PasswordEdit});
    if (answers.isEmpty()) {
        dialog->close();
        return;
    }
    const TAnswer answer = answers.takeFirst();
    if (!answer.Confirm) {
        dialog->close();
        return;
    }
    if (answer.TypeFields) {
        dialog->UsernameEdit->setText(answer.UserName);
        dialog->PasswordEdit->setText(answer.Password);
    }
    dialog->LoginBtn->click();
}
