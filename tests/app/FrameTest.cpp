// The main window's frame, in-process on Qt's offscreen platform: the docked layout, the
// minimum size, the two hideable panels and their stored states, full screen, the cursor
// while menus open in full screen, and the volume bar.

#include "app/TMainForm.h"
#include "settings/Settings.h"
#include "tests/support/TMainFormHarness.h"
#include "tests/support/TStandInService.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"
#include "widgets/TPopupListNotifier.h"
#include "widgets/TUnfocusedTrackBar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// The tests use this to tell whether full screen has hidden the pointer. It is true only when an
// application-wide override cursor is set and that cursor is blank. With no override cursor at all
// (null), the normal pointer shows and this is false.
bool CursorHidden() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::BlankCursor;
}

// Where a control lies in the window, for input sent to the window as the system would.
QPoint InWindow(const QWidget* control, QPoint at) {
    // QTest sends mouse input to the window handle in top-level window coordinates. The click then
    // reaches whichever widget lies under that point, as real input would, rather than going
    // straight to the control.
    return control->mapTo(control->window(), at);
}

class FrameTest : public testing::Test {
protected:
    // The notifier is installed once per suite, before the service is created.
    static void SetUpTestSuite() {
        TPopupListNotifier::Install();
        service = std::make_unique<TStandInService>();
    }
    static void TearDownTestSuite() { service.reset(); }

    void SetUp() override {
        // If the service is not running, the test stops here and no harness is built.
        ASSERT_TRUE(service->IsRunning());
        service->Reset();
        harness = std::make_unique<TMainFormHarness>(*service);
    }
    void TearDown() override {
        // Destroying the harness first means the form's own teardown has run before the cursor
        // check below.
        harness.reset();
        // Every test leaves the cursor as it found it: the hidden one is strictly paired.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }

    // Signs in; keepStore leaves what the test wrote to the settings store before.
    TMainForm* Start(bool keepStore = false) {
        // The store is cleared by default, so a test starts from the defaults. A test that wrote
        // states to the store beforehand passes keepStore so the sign-in reads them.
        TMainFormHarness::TOptions options;
        options.ClearSettings = !keepStore;
        TMainForm* form =
            harness->SignIn(TStandInService::User, TStandInService::UserPassword, options);
        // The wait is only for a created form: width and activation must both have arrived before
        // the layout or activation-dependent parts are checked. A null form is returned as it is,
        // and callers assert on it.
        if (form != nullptr)
            WaitUntil([form] { return form->ClientArea->width() > 0 && form->isActiveWindow(); });
        return form;
    }

    // A right click as the window system delivers it, and a click on a menu item.
    static void OpenPlayerMenuOver(TMainForm* form, QWidget* control) {
        // The click goes to the centre of the control. A failed ASSERT inside this helper returns
        // from the helper only; the calling test goes on.
        QTest::mouseClick(form->windowHandle(), Qt::RightButton, {},
                          InWindow(control, control->rect().center()));
        ASSERT_TRUE(WaitUntil([form] { return form->PlayerMenu->isVisible(); }));
    }
    static void Choose(QMenu* menu, QAction* item) {
        // The menu is a popup window of its own, so the item's geometry is already in that
        // window's coordinates. Choosing an item closes the menu, and the wait below relies on
        // that.
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                          menu->actionGeometry(item).center());
        ASSERT_TRUE(WaitUntil([menu] { return !menu->isVisible(); }));
    }
    static void DoubleClick(TMainForm* form, QWidget* control) {
        QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {},
                           InWindow(control, control->rect().center()));
        // The 50 ms of event processing lets the double click's effects settle before the caller
        // checks them.
        ProcessEventsFor(50);
    }

    static std::unique_ptr<TStandInService> service;
    std::unique_ptr<TMainFormHarness> harness;
};

// The static member needs this one out-of-class definition.
std::unique_ptr<TStandInService> FrameTest::service;

// Each right-hand control keeps a fixed distance from the right edge. For example, 1121 - 142 -
// 216 = 763 for the volume bar, and 1121 - 24 - 2 = 1095 for Button2.
TEST_F(FrameTest, TheDesignSizeGivesAClientWidthOf1121AndTheRightHandControlsFollowIt) {
    TMainForm* form = Start();
    ASSERT_NE(form, nullptr);
    // 1137 x 657 outside with the design's frame is this window size inside it.
    EXPECT_EQ(form->size(), QSize(1137 - 16, 657 - 39));
    const int W = form->ClientArea->width();
    ASSERT_EQ(W, 1121);
    EXPECT_EQ(form->PlayerPanel->width(), 1121);
    ASSERT_NE(form->VolumeBar, nullptr);
    EXPECT_EQ(form->VolumeBar->x(), 763);
    EXPECT_EQ(form->Button2->x(), 1095);
    EXPECT_EQ(form->VolumeBar->geometry().size(), QSize(142, 25));
    EXPECT_EQ(form->VolumeBar->y(), 8);
    EXPECT_EQ(form->ConnStateLed->x(), W - 25 - 33);
    EXPECT_EQ(form->Label2->x(), W - form->Label2->width() - 73);
    EXPECT_EQ(form->VolPercentLabel->x(), W - form->VolPercentLabel->width() - 173);
    EXPECT_EQ(form->Label3->x(), W - form->Label3->width() - 373);

    // A wider window moves them with its edge.
    form->resize(1400, 700);
    // The client area now equals the window width, so the volume bar moves to 1042 and Button2 to
    // 1374.
    ASSERT_TRUE(WaitUntil([form] { return form->ClientArea->width() == 1400; }));
    EXPECT_EQ(form->VolumeBar->x(), 1400 - 142 - 216);
    EXPECT_EQ(form->Button2->x(), 1400 - 24 - 2);
}

// These are the stored visibility states written before start: the channel list (StatusPanel) and
// the player controls (PlayerPanel).
struct TDocking {
    bool ChannelList;
    bool PlayerControls;
};

// This lets gtest print a parameter readably in failure messages, for example "list, no controls".
void PrintTo(const TDocking& docking, std::ostream* os) {
    *os << (docking.ChannelList ? "list" : "no list") << ", "
        << (docking.PlayerControls ? "controls" : "no controls");
}

class FrameDockingTest : public FrameTest, public testing::WithParamInterface<TDocking> {};

TEST_P(FrameDockingTest, PanelsDockLeftAndBottomAndTheVideoAreaWithItsLogoTakesTheRest) {
    const TDocking docking = GetParam();
    TestEnvironment::ClearSettingsStore();
    WriteStatusPanelState(docking.ChannelList);
    WritePlayerControlsState(docking.PlayerControls);
    TMainForm* form = Start(true);
    ASSERT_NE(form, nullptr);
    const int W = form->ClientArea->width();
    const int H = form->ClientArea->height();
    // The bottom panel takes 42 pixels of height and the left panel 281 of width. Each is zero
    // when its panel is hidden.
    const int bottom = docking.PlayerControls ? 42 : 0;
    const int left = docking.ChannelList ? 281 : 0;
    EXPECT_EQ(form->StatusPanel->isVisible(), docking.ChannelList);
    EXPECT_EQ(form->PlayerPanel->isVisible(), docking.PlayerControls);
    if (docking.ChannelList) {
        EXPECT_EQ(form->StatusPanel->geometry(), QRect(0, 0, 281, H - bottom));
        // The list sits 2 pixels in from each side (281 - 4 = 277) and starts 28 down. It leaves
        // 113 pixels below itself, and GroupBox1 starts 7 pixels under it.
        EXPECT_EQ(form->ChannelList->geometry(), QRect(2, 28, 277, H - bottom - 113));
        EXPECT_EQ(form->GroupBox1->y(), 28 + (H - bottom - 113) + 7);
    }
    if (docking.PlayerControls) {
        EXPECT_EQ(form->PlayerPanel->geometry(), QRect(0, H - 42, W, 42));
    }
    const QRect video(left, 0, W - left, H - bottom);
    EXPECT_EQ(form->BlackBox->geometry(), video);
    // The logo is 128 x 128 and centred in the video area. With both panels shown and W = 1121,
    // its x is 281 + 840 / 2 - 64 = 637.
    EXPECT_EQ(form->PlayerLogoPanel->geometry(),
              QRect(left + video.width() / 2 - 64, video.height() / 2 - 64, 128, 128));
    EXPECT_TRUE(form->PlayerLogoPanel->isVisible());
    EXPECT_FALSE(form->PlayerLogo->pixmap().isNull());
}

// The four rows are all combinations of the two states. The name generator must return only
// letters and digits for gtest, for example "NoListControls".
INSTANTIATE_TEST_SUITE_P(Panels, FrameDockingTest,
                         testing::Values(TDocking{true, true}, TDocking{false, true},
                                         TDocking{true, false}, TDocking{false, false}),
                         [](const testing::TestParamInfo<TDocking>& info) {
                             return std::string(info.param.ChannelList ? "List" : "NoList") +
                                    (info.param.PlayerControls ? "Controls" : "NoControls");
                         });

TEST_F(FrameTest, TheWindowDoesNotGetSmallerThan950x645Outside) {
    TMainForm* form = Start();
    ASSERT_NE(form, nullptr);
    // The request is below the minimum, so the window stays at 934 x 606. The right-anchored
    // volume bar still follows the client width.
    form->resize(400, 300);
    ProcessEventsFor(50);
    EXPECT_EQ(form->size(), QSize(950 - 16, 645 - 39));
    EXPECT_EQ(form->VolumeBar->x(), form->ClientArea->width() - 142 - 216);
}

TEST_F(FrameTest, HidingTheChannelListStoresItAtOnceAndTheNextStartBeginsWithoutIt) {
    TMainForm* form = Start();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->StatusPanel->isVisible());
    // This is a real click on the channel list's "X" button, Button1.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                      InWindow(form->Button1, form->Button1->rect().center()));
    ASSERT_TRUE(WaitUntil([form] { return !form->StatusPanel->isVisible(); }));
    EXPECT_FALSE(form->ShowStatusPanel1->isChecked());
    EXPECT_FALSE(form->ShowStatusPanel2->isChecked());
    // The store is read right after the click, with the form still open, so this proves the write
    // happened at once.
    EXPECT_FALSE(ReadStatusPanelState()) << "stored at once, not at exit";
    EXPECT_TRUE(ReadPlayerControlsState());

    // The form is destroyed and a new one started with the store kept. The new form can only know
    // the hidden state from the store.
    harness->Destroy();
    form = Start(true);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->StatusPanel->isVisible());
    EXPECT_FALSE(form->ShowStatusPanel1->isChecked());
    EXPECT_EQ(form->BlackBox->x(), 0);
    EXPECT_EQ(form->BlackBox->width(), 1121);
    // Without the list the video area spans the whole 1121 width, so the logo's x is 1121 / 2 - 64
    // = 496.
    EXPECT_EQ(form->PlayerLogoPanel->x(), 1121 / 2 - 64);
}

// Every way of toggling a panel: the pair of check marks follows, the store follows.
struct TToggle {
    // This is used both as the printed parameter and as the test's name.
    const char* Name;
    bool ChannelList; // else the player controls
    // This selects the route by which the toggle is made: the panel's button, the menu-bar item or
    // the player menu.
    enum { XButton, MenuBar, PlayerMenu } Way;
};

void PrintTo(const TToggle& toggle, std::ostream* os) {
    *os << toggle.Name;
}

class FramePanelToggleTest : public FrameTest, public testing::WithParamInterface<TToggle> {};

TEST_P(FramePanelToggleTest, TogglesThePanelBothCheckMarksAndTheStoredState) {
    const TToggle toggle = GetParam();
    TMainForm* form = Start();
    ASSERT_NE(form, nullptr);
    QWidget* panel = toggle.ChannelList ? form->StatusPanel : form->PlayerPanel;
    // The two check items are paired crosswise. The list uses ShowStatusPanel1 on the menu bar and
    // ShowStatusPanel2 in the player menu, while the controls use ShowPlayerControls2 and
    // ShowPlayerControls1.
    QAction* menuBarItem = toggle.ChannelList ? form->ShowStatusPanel1 : form->ShowPlayerControls2;
    QAction* playerMenuItem =
        toggle.ChannelList ? form->ShowStatusPanel2 : form->ShowPlayerControls1;
    auto stored = [&] {
        return toggle.ChannelList ? ReadStatusPanelState() : ReadPlayerControlsState();
    };
    auto act = [&] {
        switch (toggle.Way) {
        case TToggle::XButton: {
            // On the showing pass the panel, and its button with it, are hidden. In that case the
            // menu-bar item is used instead.
            QPushButton* button = toggle.ChannelList ? form->Button1 : form->Button2;
            if (!button->isVisible())
                return menuBarItem->trigger(); // the "X" went with its panel
            QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                              InWindow(button, button->rect().center()));
            break;
        }
        case TToggle::MenuBar:
            menuBarItem->trigger();
            break;
        case TToggle::PlayerMenu:
            OpenPlayerMenuOver(form, form->BlackBox);
            Choose(form->PlayerMenu, playerMenuItem);
            break;
        }
        ProcessEventsFor(50);
    };
    // The panel starts shown because Start cleared the store. So the first action hides it and the
    // second shows it again, and both check marks and the store must agree each time.
    for (bool expected : {false, true}) {
        act();
        EXPECT_EQ(panel->isVisible(), expected);
        EXPECT_EQ(menuBarItem->isChecked(), expected);
        EXPECT_EQ(playerMenuItem->isChecked(), expected);
        EXPECT_EQ(stored(), expected);
    }
    // While exiting, a change is shown but not stored.
    form->Exiting = true;
    menuBarItem->trigger();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(stored());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FramePanelToggleTest,
    testing::Values(TToggle{"ListByX", true, TToggle::XButton},
                    TToggle{"ListByMenuBar", true, TToggle::MenuBar},
                    TToggle{"ListByPlayerMenu", true, TToggle::PlayerMenu},
                    TToggle{"ControlsByX", false, TToggle::XButton},
                    TToggle{"ControlsByMenuBar", false, TToggle::MenuBar},
                    TToggle{"ControlsByPlayerMenu", false, TToggle::PlayerMenu}),
    [](const testing::TestParamInfo<TToggle>& info) { return std::string(info.param.Name); });

TEST_F(FrameTest, FullScreenInAndOutRestoresBoundsMenuBarAndPanelsAndStoresNothing) {
    TestEnvironment::ClearSettingsStore();
    WritePlayerControlsState(false);
    TMainForm* form = Start(true);
    ASSERT_NE(form, nullptr);
    // These bounds are within the screen, so leaving full screen must return exactly to them. The
    // flags are kept to compare after leaving.
    const QRect bounds(40, 30, 1000, 640);
    form->setGeometry(bounds);
    ASSERT_TRUE(WaitUntil([&] { return form->geometry() == bounds; }));
    const Qt::WindowFlags flags = form->windowHandle()->flags();

    DoubleClick(form, form->BlackBox);
    ASSERT_TRUE(form->FullScreen);
    EXPECT_TRUE(form->windowHandle()->flags() & Qt::FramelessWindowHint);
    // The whole primary screen, also when it is smaller than the framed window's minimum
    // (the offscreen screen is 800 x 800).
    EXPECT_EQ(form->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_FALSE(form->menuBar()->isVisible());
    EXPECT_FALSE(form->StatusPanel->isVisible());
    EXPECT_FALSE(form->PlayerPanel->isVisible());
    EXPECT_TRUE(form->Fullscreen1->isChecked());
    EXPECT_FALSE(form->ShowStatusPanel2->isChecked());
    EXPECT_EQ(form->ClientArea->geometry(), QRect(QPoint(0, 0), form->size()));
    EXPECT_EQ(form->BlackBox->geometry(), QRect(QPoint(0, 0), form->size()));
    EXPECT_TRUE(CursorHidden());
    // Full screen hides the list but leaves its stored state as it was: still shown, and the
    // controls still stored hidden.
    EXPECT_TRUE(ReadStatusPanelState());
    EXPECT_FALSE(ReadPlayerControlsState());

    // A double click on the logo also toggles full screen, here back out of it.
    DoubleClick(form, form->PlayerLogo);
    ASSERT_FALSE(form->FullScreen);
    EXPECT_EQ(form->geometry(), bounds);
    EXPECT_EQ(form->windowHandle()->flags(), flags);
    EXPECT_EQ(form->minimumSize(), QSize(950 - 16, 645 - 39));
    EXPECT_TRUE(form->menuBar()->isVisible());
    EXPECT_TRUE(form->StatusPanel->isVisible());
    EXPECT_FALSE(form->PlayerPanel->isVisible());
    EXPECT_FALSE(form->Fullscreen1->isChecked());
    EXPECT_FALSE(CursorHidden());
    EXPECT_TRUE(ReadStatusPanelState());
    EXPECT_FALSE(ReadPlayerControlsState());
    // The list is back, so the video starts at 281 and is 1000 - 281 = 719 wide.
    EXPECT_EQ(form->BlackBox->geometry(), QRect(281, 0, 1000 - 281, form->ClientArea->height()));
}

// Full screen replaces the maximized state, and leaving full screen must bring it back.
TEST_F(FrameTest, AMaximizedWindowIsMaximizedAgainAfterFullScreen) {
    TMainForm* form = Start();
    ASSERT_NE(form, nullptr);
    form->showMaximized();
    ASSERT_TRUE(WaitUntil([form] { return form->isMaximized(); }));
    form->Fullscreen1->trigger();
    ASSERT_TRUE(form->FullScreen);
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->geometry(), QGuiApplication::primaryScreen()->geometry());
    form->Fullscreen1->trigger();
    ASSERT_FALSE(form->FullScreen);
    EXPECT_TRUE(form->isMaximized());
}

TEST_F(FrameTest, APanelShownFromThePlayerMenuInFullScreenIsNotKeptAfterwards) {
    TestEnvironment::ClearSettingsStore();
    WriteStatusPanelState(false);
    TMainForm* form = Start(true);
    ASSERT_NE(form, nullptr);
    // The double-click handler is called directly instead of sending input.
    form->VlcPlayerDblClick();
    ASSERT_TRUE(form->FullScreen);
    ASSERT_TRUE(CursorHidden());

    OpenPlayerMenuOver(form, form->BlackBox);
    EXPECT_FALSE(CursorHidden()) << "shown while the menu is open";
    Choose(form->PlayerMenu, form->ShowStatusPanel2);
    EXPECT_TRUE(form->StatusPanel->isVisible());
    EXPECT_TRUE(form->ShowStatusPanel1->isChecked());
    EXPECT_FALSE(CursorHidden()) << "shown while a panel is";
    // The panel was shown inside full screen, so its stored false is left unchanged.
    EXPECT_FALSE(ReadStatusPanelState());

    // Hidden again from its "X": both panels hidden, the cursor goes too.
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                      InWindow(form->Button1, form->Button1->rect().center()));
    ASSERT_TRUE(WaitUntil([form] { return !form->StatusPanel->isVisible(); }));
    EXPECT_TRUE(CursorHidden());
    OpenPlayerMenuOver(form, form->PlayerLogo);
    Choose(form->PlayerMenu, form->ShowPlayerControls1);
    EXPECT_TRUE(form->PlayerPanel->isVisible());
    EXPECT_FALSE(CursorHidden());
    EXPECT_TRUE(ReadPlayerControlsState());

    OpenPlayerMenuOver(form, form->BlackBox);
    Choose(form->PlayerMenu, form->Fullscreen1);
    ASSERT_FALSE(form->FullScreen);
    // Leaving full screen brings back the panel visibility from before entering it, not what was
    // chosen inside it.
    EXPECT_FALSE(form->StatusPanel->isVisible()) << "the state from before full screen";
    EXPECT_TRUE(form->PlayerPanel->isVisible());
    EXPECT_FALSE(ReadStatusPanelState());
    EXPECT_TRUE(ReadPlayerControlsState());
    EXPECT_FALSE(CursorHidden());
}

TEST_F(FrameTest, ClosingAMenuInFullScreenWithBothPanelsHiddenHidesTheCursorAgain) {
    TMainForm* form = Start();
    ASSERT_NE(form, nullptr);
    // Outside full screen a menu changes nothing.
    OpenPlayerMenuOver(form, form->BlackBox);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QTest::keyClick(form->PlayerMenu->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([form] { return !form->PlayerMenu->isVisible(); }));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    form->VlcPlayerDblClick();
    ASSERT_TRUE(CursorHidden());
    // The cast gives the braced list one element type. A QLabel pointer and the other widget
    // pointer could not be deduced into one list otherwise.
    for (QWidget* over : {form->BlackBox, static_cast<QWidget*>(form->PlayerLogo)}) {
        OpenPlayerMenuOver(form, over);
        EXPECT_FALSE(CursorHidden());
        QTest::keyClick(form->PlayerMenu->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(WaitUntil([form] { return !form->PlayerMenu->isVisible(); }));
        EXPECT_TRUE(CursorHidden());
    }
    // Leaving full screen removes the blank cursor, which also keeps the teardown's cursor check
    // satisfied.
    form->VlcPlayerDblClick();
    EXPECT_FALSE(CursorHidden());
}

TEST_F(FrameTest, AStoredVolumeOf250ShowsAs200AndStaysStoredUntilThePositionChanges) {
    TestEnvironment::ClearSettingsStore();
    WriteLastVol(250);
    TMainForm* form = Start(true);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->VolumeBar, nullptr);
    EXPECT_EQ(form->VolumeBar->minimum(), 0);
    // The bar's range is 0 to 200, so the stored 250 is clamped for display.
    EXPECT_EQ(form->VolumeBar->maximum(), 200);
    EXPECT_EQ(form->VolumeBar->value(), 200);
    EXPECT_EQ(form->VolPercentLabel->text(), "200 %");
    EXPECT_EQ(ReadLastVol(), 250);
    // QAbstractSlider emits valueChanged only when the value really changes, so setting 200 again
    // writes nothing.
    form->VolumeBar->setValue(200);
    EXPECT_EQ(ReadLastVol(), 250) << "the same position is no change";

    form->VolumeBar->setValue(37);
    EXPECT_EQ(ReadLastVol(), 37);
    EXPECT_EQ(form->VolPercentLabel->text(), "37 %");
}

TEST_F(FrameTest, AStoreThatCannotBeWrittenIsSaidOnceAndTheWindowGoesOn) {
    // A folder where the store's file should be: every write fails, even for root. The
    // sign-in writes the user's name; the volume is written at every change.
    TestEnvironment::ClearSettingsStore();
    // A directory is made at the settings file's path before the sign-in, so the sign-in's write
    // and each of the three volume writes fail.
    QDir().mkpath(SettingsFilePath());
    TMainForm* form = Start(true);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->VolumeBar, nullptr);
    for (const int volume : {40, 50, 60})
        form->VolumeBar->setValue(volume);
    QTest::qWait(100); // the notice waits for the event loop

    QStringList texts;
    for (const TMessageBoxCall& call : harness->Boxes().Calls())
        texts.append(call.Text);
    // Four failed writes must produce exactly one message box, and the volume label still follows
    // the bar.
    EXPECT_EQ(
        texts,
        QStringList{
            QStringLiteral("Settings cannot be saved: %1 is a folder.").arg(SettingsFilePath())});
    EXPECT_EQ(form->VolPercentLabel->text(), "60 %");
    // The store is cleared again at the end, as it was at the start.
    TestEnvironment::ClearSettingsStore();
}

TEST_F(FrameTest, TheVolumeBarComesWithTheFirstActivation) {
    TestEnvironment::ClearSettingsStore();
    WriteLastVol(60);
    TMainFormHarness::TOptions options;
    options.ClearSettings = false;
    // The form is signed in but never shown, so it has not been activated.
    options.Show = false;
    TMainForm* form =
        harness->SignIn(TStandInService::User, TStandInService::UserPassword, options);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->VolumeBar, nullptr);
    // Without the bar the label shows 100 %, not the stored 60.
    EXPECT_EQ(form->VolPercentLabel->text(), "100 %");
    // Keys and the wheel leave the volume alone until then.
    form->FormKeyDown(Qt::Key_Right, Qt::NoModifier);
    // The key and wheel handlers are called directly while there is no bar. The store keeps 60.
    form->WheelVolume(-120);
    EXPECT_EQ(ReadLastVol(), 60);

    form->show();
    form->activateWindow();
    ASSERT_TRUE(harness->WaitForChannelList());
    ASSERT_NE(form->VolumeBar, nullptr);
    EXPECT_EQ(form->VolumeBar->value(), 60);
    EXPECT_EQ(form->VolPercentLabel->text(), "60 %");
    // The bar created on activation takes the stored value and the usual right-edge offset of 142
    // + 216.
    EXPECT_EQ(form->VolumeBar->x(), form->PlayerPanel->width() - 142 - 216);
}

TEST_F(FrameTest, PicturesOfTheButtonsMenusAndLamps) {
    TMainForm* form = Start();
    ASSERT_NE(form, nullptr);
    for (QPushButton* button : {form->PlayBtn, form->PrevBtn, form->StopChanBtn, form->NextBtn}) {
        EXPECT_FALSE(button->icon().isNull());
        // The light grey around the symbol is transparent.
        const QImage glyph = button->icon().pixmap(32, 32).toImage();
        // The corner pixel must be fully transparent and the centre pixel fully opaque.
        EXPECT_EQ(qAlpha(glyph.pixel(0, 31)), 0);
        EXPECT_EQ(qAlpha(glyph.pixel(16, 16)), 255);
    }
    // The four image list entries belong to the four menu actions checked below.
    ASSERT_EQ(form->MenuImgList.size(), 4);
    for (QAction* item : {form->Play1, form->Stop1, form->Previous1, form->Next1}) {
        const QImage image = item->icon().pixmap(16, 16).toImage();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(8, 8)), 255);
    }
    EXPECT_FALSE(form->LedIdleImage.isNull());
    EXPECT_FALSE(form->LedBusyImage.isNull());
    EXPECT_FALSE(form->LedFailedImage.isNull());
    // QPixmap has no equality operator, so both pixmaps are compared as QImage pixel data. The
    // lamp starts with its idle picture.
    EXPECT_EQ(form->ConnStateLed->pixmap().toImage(), form->LedIdleImage.toImage());
}

} // namespace
