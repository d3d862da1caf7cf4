// The channel list and the audio-language box.

#include "app/TMainForm.h"

#include "app/ApplicationTitle.h"
#include "platform/MessageBox.h"
#include "platform/ProcessExit.h"
#include "player/TVlcPlayer.h"
#include "service/LanguageList.h"
#include "service/ReplyOps.h"
#include "service/TRequestWorker.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// Compares two ids without regard to case, after decoding both as UTF-8, so "News1" and "NEWS1"
// name the same channel; IndexOfChannel matches ids this way.
bool SameText(const QByteArray& a, const QByteArray& b) {
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// LastClickedIndex starts at -1, which no selected row has, so the first click on any row fills
// the language box; FirstActivation lets FormActivate do its setup once.
void TMainForm::ChannelListCreationStep() {
    PreferredLanguage = ReadDefLang();
    LastCid = ReadLastCid().toUtf8();
    FirstActivation = true;
    LastClickedIndex = -1;
}

void TMainForm::FormActivate() {
    // Only the first activation creates the volume bar and asks for the list; every later
    // activation returns here.
    if (!FirstActivation)
        return;
    CreateVolumeBar();
    SendRequest("cmd=listnew", WM_REQ_LIST);
    FirstActivation = false;
}

void TMainForm::WMReqList() {
    // A failed request leaves the list empty and starts the polls, which have nothing to run on
    // until then.
    if (CheckRequestFailed()) {
        // The polls find out when the service is back; the list is asked for then.
        ListMissing = true;
        StatusTimer->start();
        return;
    }
    ListMissing = false;
    const QString error = ErrorFromReply(Requests->LastReply);
    if (!error.isEmpty()) {
        ShowMessageBox(this, ApplicationTitle(),
                       QStringLiteral("Error loading channel list. Please contact service "
                                      "administrator.\rError: ") +
                           error,
                       TMessageIcon::Stop);
        // The process ends here, so the parsing below is never reached with an error reply.
        EndProcessNow(1);
    }
    TChannelLists lists = ParseChannelList(Requests->LastReply);
    // The three lists are parallel and indexed by row: row i of ChannelList, ChannelIds[i] and
    // ChannelLanguages[i] describe the same channel, which IndexOfChannel and LanguagesOf rely on.
    ChannelIds = std::move(lists.ChannelIds);
    ChannelNames = std::move(lists.ChannelNames);
    ChannelLanguages = std::move(lists.ChannelLanguages);
    for (const QByteArray& name : ChannelNames) {
        auto* row = new QListWidgetItem(QString::fromUtf8(name), ChannelList);
        row->setSizeHint(QSize(0, 16));
    }
    // Polling starts only once the list has been answered, so status replies can look their
    // channel up by row.
    StatusTimer->start();
    if (VlcPlayer != nullptr)
        VlcPlayer->hide();

    // The broadcast known from the start-up status, once its channel can be named.
    if (!BroadcastCid.isEmpty()) {
        const int index = IndexOfChannel(BroadcastCid);
        if (index >= 0)
            ShowCurrentChannel(index, BroadcastLang);
    }
    RestoreLastChannel();
}

void TMainForm::ChannelListClick() {
    // While something plays, the box keeps the languages of what plays.
    if (VlcPlayer != nullptr && VlcPlayer->IsPlaying())
        return;
    const int row = SelectedChannelRow();
    // Clicking the row already handled does not rebuild the box, which would reset the language
    // chosen in it.
    if (row == LastClickedIndex)
        return;
    LastClickedIndex = row;
    FillLanguages();
}

void TMainForm::FillLanguages() {
    const int row = SelectedChannelRow();
    // With no row selected or a row without languages, the box keeps what it had.
    if (row < 0)
        return;
    const QByteArray languages = LanguagesOf(row);
    if (languages.isEmpty())
        return;
    // The blocker keeps clear() and addItem() from reporting each change of the current item; each
    // item keeps its raw bytes as data.
    const QSignalBlocker blocker(LangCombo);
    LangCombo->clear();
    for (const QByteArray& language : SplitLanguageList(languages))
        LangCombo->addItem(QString::fromUtf8(language), language);
    SelectPreferredLanguage();
}

void TMainForm::SelectPreferredLanguage() {
    const QSignalBlocker blocker(LangCombo);
    for (int i = 0; i < LangCombo->count(); ++i) {
        // The first item whose text matches the preferred language, ignoring case, is chosen: with
        // "ger" preferred and items "ENG", "GER", index 1 is chosen.
        if (LangCombo->itemText(i).compare(PreferredLanguage, Qt::CaseInsensitive) == 0) {
            LangCombo->setCurrentIndex(i);
            return;
        }
    }
    // With no match the first item is chosen; an empty box is left as it is.
    if (LangCombo->count() > 0)
        LangCombo->setCurrentIndex(0);
}

int TMainForm::SelectedChannelRow() const {
    // The selected row, not the current one: focus that enters the list by the keyboard
    // makes a row current without anybody choosing it.
    const QList<QListWidgetItem*> selected = ChannelList->selectedItems();
    return selected.isEmpty() ? -1 : ChannelList->row(selected.first());
}

bool TMainForm::HasSeveralLanguages(int index) const {
    // An out-of-range index gives empty bytes and so no languages, hence false.
    return SplitLanguageList(LanguagesOf(index)).size() >= 2;
}

void TMainForm::SetLastCid(const QByteArray& cid) {
    LastCid = cid;
    // LastWatchedCid keeps only non-empty ids, so an empty cid clears LastCid but MediaPlay can
    // still return to the channel last watched.
    if (!cid.isEmpty())
        LastWatchedCid = cid;
    // Once Exiting is set, the stored value is no longer overwritten.
    if (!Exiting)
        WriteLastCid(QString::fromUtf8(cid));
    MediaControlsChanged();
}

int TMainForm::IndexOfChannel(const QByteArray& cid) const {
    for (int i = 0; i < ChannelIds.size(); ++i) {
        if (SameText(ChannelIds[i], cid))
            return i;
    }
    // Returned when no id matches.
    return -1;
}

QByteArray TMainForm::LanguagesOf(int index) const {
    // Rows beyond the parsed list, and -1, give empty bytes instead of reading out of range.
    return index >= 0 && index < ChannelLanguages.size() ? ChannelLanguages[index] : QByteArray();
}
