// The desktop's media controls (over the session bus) and the keyboard's media keys.

#include "app/TMainForm.h"

#include "player/TVlcPlayer.h"
#include "settings/Settings.h"
#include "widgets/TMprisService.h"
#include "widgets/TTrayIconComponent.h"
#include "widgets/TUnfocusedTrackBar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <utility>

namespace {

// The desktop entry that an installation puts in share/applications, and its icon's name.
const QString DesktopEntryName = QStringLiteral(KAVRIEN_APP_ID);
const QString IconName = QStringLiteral("kavrien-player");

// The installed icon when there is one, else the program's own icon written once to the
// user's cache, so that the media controls show the program's picture also from a build.
QString ProgramIconUrl() {
    const QString relative = QStringLiteral("icons/hicolor/256x256/apps/%1.png").arg(IconName);
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath())
                                      .filePath(QStringLiteral("../share/") + relative);
    if (QFileInfo::exists(besideProgram))
        return QUrl::fromLocalFile(QFileInfo(besideProgram).canonicalFilePath()).toString();
    const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (!installed.isEmpty())
        return QUrl::fromLocalFile(installed).toString();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return QString();
    const QString copy = cache + QStringLiteral("/kavrien-player/icon.png");
    if (!QFileInfo::exists(copy)) {
        QDir().mkpath(QFileInfo(copy).path());
        if (!QImage(QStringLiteral(":/icons/mainicon.png")).save(copy, "PNG"))
            return QString();
    }
    return QUrl::fromLocalFile(copy).toString();
}

} // namespace

void TMainForm::MediaControlsCreationStep() {
    Mpris = new TMprisService(this);
    Mpris->Identity = DesignCaption;
    Mpris->DesktopEntry = DesktopEntryName;
    Mpris->Actions.Raise = std::bind_front(&TMainForm::MediaRaise, this);
    Mpris->Actions.Quit = std::bind_front(&TMainForm::Exit1Click, this);
    Mpris->Actions.Play = std::bind_front(&TMainForm::MediaPlay, this);
    Mpris->Actions.Stop = std::bind_front(&TMainForm::StopPlayerBtnClick, this);
    Mpris->Actions.Next = std::bind_front(&TMainForm::NextBtnClick, this);
    Mpris->Actions.Previous = std::bind_front(&TMainForm::PrevBtnClick, this);
    Mpris->Actions.SetVolume = [this](double volume) {
        if (VolumeBar != nullptr)
            VolumeBar->setValue(qRound(volume * 100));
    };
    // Without a session bus the program goes on as it would without media controls.
    Mpris->Register(QStringLiteral("kavrien"));

    // What the controls show follows the caption (the stream and its title), the selected
    // row and the list's rows (what Play and the steps can reach).
    const auto changed = [this] {
        MediaControlsChanged();
    };
    connect(this, &QWidget::windowTitleChanged, this, changed);
    connect(ChannelList->selectionModel(), &QItemSelectionModel::selectionChanged, this, changed);
    connect(ChannelList->model(), &QAbstractItemModel::rowsInserted, this, changed);
    connect(ChannelList->model(), &QAbstractItemModel::modelReset, this, changed);

    // A bare X session forwards no media key to the desktop's controls: the window takes
    // them itself while it is active, whichever of its controls holds the focus.
    static constexpr std::pair<Qt::Key, void (TMainForm::*)()> MediaKeys[] = {
        {Qt::Key_MediaPlay, &TMainForm::MediaPlayPause},
        {Qt::Key_MediaTogglePlayPause, &TMainForm::MediaPlayPause},
        {Qt::Key_MediaPause, &TMainForm::StopPlayerBtnClick},
        {Qt::Key_MediaStop, &TMainForm::StopPlayerBtnClick},
        {Qt::Key_MediaNext, &TMainForm::NextBtnClick},
        {Qt::Key_MediaPrevious, &TMainForm::PrevBtnClick},
        {Qt::Key_VolumeUp, &TMainForm::VolumeUp},
        {Qt::Key_VolumeDown, &TMainForm::VolumeDown},
        {Qt::Key_VolumeMute, &TMainForm::ToggleMute},
    };
    for (const auto& [key, action] : MediaKeys)
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, action);
    UpdateMediaControls();
}

void TMainForm::MediaControlsEnd() {
    if (Mpris == nullptr)
        return;
    // The list's model reports its own destruction as a reset: nothing of it may reach a
    // window that is going away.
    ChannelList->model()->disconnect(this);
    ChannelList->selectionModel()->disconnect(this);
    disconnect(this, &QWidget::windowTitleChanged, this, nullptr);
    Mpris->Unregister();
}

void TMainForm::MediaControlsChanged() {
    if (Mpris == nullptr || MediaControlsUpdatePending)
        return;
    // Several changes of one user action make one announcement.
    MediaControlsUpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        MediaControlsUpdatePending = false;
        UpdateMediaControls();
    });
}

void TMainForm::UpdateMediaControls() {
    if (Mpris == nullptr)
        return;
    TMprisState state = Mpris->State();
    const QString prefix = BaseCaption + QStringLiteral(" - ");
    const QString caption = windowTitle();
    const bool playing = caption.startsWith(prefix);
    const QString title = playing ? caption.mid(prefix.size()) : QString();
    if (playing && (!state.Playing || title != state.Title))
        ++state.Stream;
    // Looked for (and, from a build tree, written) only when a stream first shows it.
    if (playing && Mpris->ArtUrl.isEmpty() && Mpris->IsRegistered())
        Mpris->ArtUrl = ProgramIconUrl();
    state.Playing = playing;
    state.Interrupted = playing && Recovering;
    state.Title = title;
    const int watched = LastCid.isEmpty() ? -1 : IndexOfChannel(LastCid);
    state.CanGoNext = watched >= 0 && ChannelList->count() > 0;
    state.CanGoPrevious = state.CanGoNext;
    state.CanPlay =
        !ExitInProgress && (SelectedChannelRow() >= 0 ||
                            (!LastWatchedCid.isEmpty() && IndexOfChannel(LastWatchedCid) >= 0));
    state.Volume = (VolumeBar != nullptr ? VolumeBar->value() : 100) / 100.0;
    Mpris->SetState(state);
}

void TMainForm::MediaPlay() {
    if (ExitInProgress)
        return;
    int row = SelectedChannelRow();
    if (row < 0) {
        row = LastWatchedCid.isEmpty() ? -1 : IndexOfChannel(LastWatchedCid);
        if (row < 0 || row >= ChannelList->count())
            return;
        SelectChannelRow(row);
    }
    if (row < ChannelIds.size() && !LastCid.isEmpty() && ChannelIds[row] == LastCid &&
        VlcPlayer != nullptr && VlcPlayer->isVisible())
        return; // it plays already
    // Closed to the tray, the window shows nothing and plays nothing: it comes back to play.
    if (TrayIcon->IconVisible())
        Resume1Click();
    ChannelListDblClick();
}

void TMainForm::MediaPlayPause() {
    if (Mpris->State().Playing)
        StopPlayerBtnClick();
    else
        MediaPlay();
}

void TMainForm::MediaRaise() {
    if (ExitInProgress)
        return;
    if (TrayIcon->IconVisible()) {
        Resume1Click();
        return;
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::ToggleMute() {
    Muted = !Muted;
    if (VolumeBar != nullptr)
        ShowVolumePercent();
    if (VlcPlayer != nullptr)
        VlcPlayer->SetAudioVolume(AudibleVolume());
}

int TMainForm::AudibleVolume() const {
    if (Muted)
        return 0;
    return VolumeBar != nullptr ? VolumeBar->value() : ReadLastVol();
}
