// A store that cannot be written (a read-only home, a full disk, a folder in the file's
// place) loses every change the user makes: the user is told once, with the reason, and the
// program goes on with the values in memory.

#include "app/TMainForm.h"

#include "app/ApplicationTitle.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <QPointer>

void TMainForm::WatchSettingsStore() {
    // The failure is reported from inside a write, which may run in the middle of a handler
    // (a volume change, a list click): the box waits for the event loop instead of opening a
    // nested one there.
    QPointer<TMainForm> form(this);
    SetSettingsWriteFailureHandler([form](const QString& reason) {
        if (!form)
            return;
        QMetaObject::invokeMethod(
            form,
            [form, reason] {
                if (form)
                    ShowMessageBox(form, ApplicationTitle(),
                                   QStringLiteral("Settings cannot be saved: %1.").arg(reason),
                                   TMessageIcon::Warning);
            },
            Qt::QueuedConnection);
    });
}

void TMainForm::UnwatchSettingsStore() {
    SetSettingsWriteFailureHandler({});
}
