// The Current Channel panel: which channel the service broadcasts.

#include "app/TMainForm.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>

void TMainForm::ShowCurrentChannel(int index, const QByteArray& language) {
    // No broadcast: the label reads "None" in black with an arrow cursor and watching is disabled;
    // the stop controls exist only for an admin.
    if (index < 0) {
        if (IsAdmin) {
            StopBtn->hide();
            StopChannel1->setEnabled(false);
        }
        WatchCurrentChannel1->setEnabled(false);
        BroadcastStateLbl->setText(QStringLiteral("None"));
        BroadcastStateLbl->setCursor(Qt::ArrowCursor);
        QPalette palette = BroadcastStateLbl->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        BroadcastStateLbl->setPalette(palette);
        return;
    }
    QString text = index < ChannelNames.size() ? QString::fromUtf8(ChannelNames[index]) : QString();
    // The language is added only for a channel with two or more languages, upper-cased: a channel
    // "News" with "eng" and "ger" shows "News (ENG)".
    if (HasSeveralLanguages(index))
        text += QStringLiteral(" (%1)").arg(QString::fromUtf8(language).toUpper());
    BroadcastStateLbl->setText(text);
    BroadcastStateLbl->setCursor(Qt::PointingHandCursor);
    WatchCurrentChannel1->setEnabled(true);
    if (IsAdmin) {
        StopBtn->show();
        StopChannel1->setEnabled(true);
    }
}

void TMainForm::ShowUnlistedBroadcast(const QByteArray& cid, const QByteArray& language) {
    QString text = QString::fromUtf8(cid);
    // With no list to consult, any non-empty language is shown beside the id.
    if (!language.isEmpty())
        text += QStringLiteral(" (%1)").arg(QString::fromUtf8(language).toUpper());
    BroadcastStateLbl->setText(text);
    BroadcastStateLbl->setCursor(Qt::PointingHandCursor);
    WatchCurrentChannel1->setEnabled(true);
    if (IsAdmin) {
        StopBtn->show();
        StopChannel1->setEnabled(true);
    }
}

void TMainForm::BroadcastStateLblMouseEnter() {
    // The hover colour appears only while a broadcast URL is known, matching the pointing-hand
    // cursor; with none the label stays black.
    if (BroadcastUrl.isEmpty())
        return;
    QPalette palette = BroadcastStateLbl->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 128, 0));
    BroadcastStateLbl->setPalette(palette);
}

void TMainForm::BroadcastStateLblMouseLeave() {
    if (BroadcastUrl.isEmpty())
        return;
    QPalette palette = BroadcastStateLbl->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    BroadcastStateLbl->setPalette(palette);
}
