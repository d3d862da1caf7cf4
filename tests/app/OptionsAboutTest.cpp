// The options dialog and the about box as the main window opens them.

#include "app/TMainForm.h"
#include "dialogs/TAboutBox.h"
#include "dialogs/TOptionsWnd.h"
#include "player/TVlcPlayer.h"
#include "player/VlcBinding.h"
#include "settings/Settings.h"
#include "tests/support/TMainFormHarness.h"
#include "tests/support/TStandInService.h"
#include "tests/support/WaitUntil.h"
#include "widgets/ExecFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

class OptionsAboutTest : public TStandInServiceSuite {
protected:
    void SetUp() override {
        TStandInServiceSuite::SetUp();
        // The harness takes the Service that the base SetUp creates, so it can only be built after
        // that call.
        harness = std::make_unique<TMainFormHarness>(*Service);
    }
    // Releasing the harness here means every test starts from a harness made fresh in SetUp.
    void TearDown() override { harness.reset(); }

    // Opens the options dialog as the menu does; inside its modal loop, act runs on the
    // dialog (and must close it). Returns whether the status timer was off meanwhile.
    bool RunOptions(TMainForm* form, const std::function<void(TOptionsWnd*)>& act) {
        // This is captured by reference in the lambda. It stays false if the lambda returns before
        // the timer check, for example when no options dialog is the active modal widget.
        bool timerOffWhileOpen = false;
        // A zero-delay single shot fires only once an event loop runs. Here that loop is the
        // dialog's modal loop, started by the trigger below, so the lambda finds the dialog
        // already open.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TOptionsWnd*>(QApplication::activeModalWidget());
            // ASSERT_NE inside a lambda returns from that lambda only, so act is then never
            // called.
            ASSERT_NE(dialog, nullptr) << "the options dialog is not open";
            timerOffWhileOpen = !form->StatusTimer->isActive();
            act(dialog);
        });
        // trigger returns only when the dialog's modal loop ends, so act has already run and
        // closed the dialog by the time the flag is read.
        form->Options2->trigger();
        return timerOffWhileOpen;
    }

    // This reads the ini file behind the settings directly, so a test can tell a key that was
    // never written from one that was stored empty.
    static QStringList StoredKeys() {
        QSettings store(SettingsFilePath(), QSettings::IniFormat);
        return store.allKeys();
    }

    std::unique_ptr<TMainFormHarness> harness;
};

TEST_F(OptionsAboutTest, AnOrdinaryUserSeesTheShrunkDialogAndWritesOnlyHisValues) {
    TMainForm* form = harness->SignIn(TStandInService::User, TStandInService::UserPassword);
    ASSERT_TRUE(form->StatusTimer->isActive());
    const bool timerOff = RunOptions(form, [](TOptionsWnd* dialog) {
        EXPECT_TRUE(dialog->PrefLang->isVisibleTo(dialog));
        EXPECT_TRUE(dialog->AspectCombo->isVisibleTo(dialog));
        EXPECT_TRUE(dialog->WatchFullScreen->isVisibleTo(dialog));
        EXPECT_FALSE(dialog->StopOnExit->isVisibleTo(dialog));
        EXPECT_FALSE(dialog->UseSourceStream->isVisibleTo(dialog));
        // With the two administrator-only boxes hidden, the options box, button row and dialog
        // take these shrunk sizes. An administrator's dialog is 319 high instead.
        EXPECT_EQ(dialog->OptionsBox->height(), 192);
        EXPECT_EQ(dialog->OkBtn->y(), 216);
        EXPECT_EQ(dialog->CancelBtn->y(), 216);
        EXPECT_EQ(dialog->height(), 248);
        EXPECT_EQ(dialog->width(), 234);
        // The surrounding spaces are deliberate: the value reaches both the form and the store
        // untrimmed.
        dialog->PrefLang->setText(" de ");
        dialog->AspectCombo->setCurrentText("16:10");
        dialog->WatchFullScreen->setChecked(true);
        dialog->OkBtn->click();
    });
    EXPECT_TRUE(timerOff);
    EXPECT_TRUE(form->StatusTimer->isActive());
    EXPECT_EQ(form->PreferredLanguage, " de ");
    EXPECT_EQ(form->AspectRatio, "16:10");
    EXPECT_TRUE(form->InitFullScreen);
    EXPECT_EQ(ReadSetting("DefLang"), " de ") << "as typed";
    EXPECT_EQ(ReadSetting("AspectRatio"), "16:10");
    // A checked box is stored as "-1". The administrator test shows an unchecked one stored as
    // "0".
    EXPECT_EQ(ReadSetting("InitFullScreen"), "-1");
    // An ordinary user's OK leaves the administrator-only keys unwritten, rather than writing
    // their current values.
    const QStringList keys = StoredKeys();
    EXPECT_FALSE(keys.contains("CloseOnExit"));
    EXPECT_FALSE(keys.contains("UseMpeg2"));
}

TEST_F(OptionsAboutTest, AnAdministratorSeesAndWritesEverything) {
    TMainForm* form = harness->SignIn(TStandInService::AdminUser, TStandInService::AdminPassword);
    // The form's values are preset so that the checkboxes' starting states show the dialog loads
    // from the form. The later expectations, which are the opposite values, show that OK writes
    // them back.
    form->StopBroadcastOnExit = true;
    form->UseOriginalStream = false;
    RunOptions(form, [](TOptionsWnd* dialog) {
        EXPECT_TRUE(dialog->StopOnExit->isVisibleTo(dialog));
        EXPECT_TRUE(dialog->UseSourceStream->isVisibleTo(dialog));
        EXPECT_EQ(dialog->height(), 319);
        EXPECT_TRUE(dialog->StopOnExit->isChecked());
        EXPECT_FALSE(dialog->UseSourceStream->isChecked());
        dialog->StopOnExit->setChecked(false);
        dialog->UseSourceStream->setChecked(true);
        dialog->OkBtn->click();
    });
    EXPECT_FALSE(form->StopBroadcastOnExit);
    EXPECT_TRUE(form->UseOriginalStream);
    EXPECT_EQ(ReadSetting("CloseOnExit"), "0");
    EXPECT_EQ(ReadSetting("UseMpeg2"), "-1");
    EXPECT_EQ(ReadSetting("DefLang"), "") << "an empty language is stored as it is";
}

TEST_F(OptionsAboutTest, AnAspectNotInTheListShowsDefaultAndStaysUntilOk) {
    // The ratio is written before sign-in, and ClearSettings false keeps it, so the form starts
    // with a ratio the combo does not list.
    WriteAspectRatio("2.35:1");
    TMainForm* form = harness->SignIn(TStandInService::User, TStandInService::UserPassword,
                                      {/*ClearSettings*/ false, /*Show*/ true, /*ApiBaseUrl*/ {}});
    ASSERT_EQ(form->AspectRatio, "2.35:1");
    RunOptions(form, [](TOptionsWnd* dialog) {
        // The combo falls back to "Default" for the unlisted ratio. The form still keeps 2.35:1 as
        // long as the dialog is not confirmed.
        EXPECT_EQ(dialog->AspectCombo->currentText(), "Default");
        dialog->CancelBtn->click();
    });
    EXPECT_EQ(form->AspectRatio, "2.35:1") << "Cancel changes nothing";
    EXPECT_EQ(ReadSetting("AspectRatio"), "2.35:1");
    EXPECT_TRUE(form->StatusTimer->isActive()) << "on again after Cancel";

    RunOptions(form, [](TOptionsWnd* dialog) { dialog->close(); });
    EXPECT_EQ(form->AspectRatio, "2.35:1") << "the close box cancels";

    RunOptions(form, [](TOptionsWnd* dialog) {
        dialog->AspectCombo->setCurrentText("16:9");
        dialog->OkBtn->click();
    });
    EXPECT_EQ(ReadSetting("AspectRatio"), "16:9");
    RunOptions(form, [](TOptionsWnd* dialog) {
        EXPECT_EQ(dialog->AspectCombo->currentText(), "16:9");
        // Choosing "Default" and pressing OK clears the ratio, yet the key stays in the file with
        // an empty value.
        dialog->AspectCombo->setCurrentText("Default");
        dialog->OkBtn->click();
    });
    EXPECT_EQ(form->AspectRatio, "");
    EXPECT_EQ(ReadSetting("AspectRatio"), "");
    EXPECT_TRUE(StoredKeys().contains("AspectRatio"));
}

TEST_F(OptionsAboutTest, EnterAndEscapeDoNotCloseTheDialog) {
    TMainForm* form = harness->SignIn(TStandInService::User, TStandInService::UserPassword);
    RunOptions(form, [](TOptionsWnd* dialog) {
        dialog->PrefLang->setFocus();
        // Return, Enter and Escape all go to the line edit. None of them may end the modal loop,
        // so only the Cancel click below lets trigger return.
        QTest::keyClick(dialog->PrefLang, Qt::Key_Return);
        QTest::keyClick(dialog->PrefLang, Qt::Key_Enter);
        QTest::keyClick(dialog->PrefLang, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        dialog->CancelBtn->click();
    });
}

TEST_F(OptionsAboutTest, TheStatusTimerIsOnAfterwardsAlsoWhenItWasOff) {
    TMainForm* form = harness->SignIn(TStandInService::User, TStandInService::UserPassword);
    // The timer is stopped beforehand, so the test shows the dialog turns it on when it closes
    // whatever its state before.
    form->StatusTimer->stop();
    RunOptions(form, [](TOptionsWnd* dialog) { dialog->CancelBtn->click(); });
    EXPECT_TRUE(form->StatusTimer->isActive());
}

TEST_F(OptionsAboutTest, OkWhileASourceStreamPlaysSelectsTheLanguageButLeavesTheAudio) {
    TMainForm* form = harness->SignIn(TStandInService::User, TStandInService::UserPassword);
    harness->Watch(1); // Meridian Sport: en, de, fr
    ASSERT_TRUE(harness->WaitForPlaying());
    ASSERT_EQ(form->LangCombo->currentText(), "en");
    libvlc_media_player_t* player = form->VlcPlayer->GetPlayer();
    ASSERT_TRUE(WaitUntil([&] { return LibVlc.libvlc_audio_get_track(player) > 0; }));
    const int trackBefore = LibVlc.libvlc_audio_get_track(player);
    // This drains the query log up to here, so the later call returns only the requests made from
    // the options dialog on.
    harness->NewQueries();

    RunOptions(form, [](TOptionsWnd* dialog) {
        // Capital "FR" still selects "fr" in the language box.
        dialog->PrefLang->setText("FR");
        dialog->OkBtn->click();
    });
    EXPECT_EQ(form->LangCombo->currentText(), "fr") << "the box shows the new preference";
    // Half a second of event processing gives any audio-track switch or service request time to
    // happen before the checks that none did.
    ProcessEventsFor(500);
    EXPECT_EQ(LibVlc.libvlc_audio_get_track(player), trackBefore) << "the audio stays";
    EXPECT_TRUE(form->VlcPlayer->IsPlaying());
    for (const QByteArray& query : harness->NewQueries())
        EXPECT_EQ(query, "cmd=bdcstatus") << "no request but the status poll";

    RunOptions(form, [](TOptionsWnd* dialog) {
        // "xx" is not among the channel's en, de and fr.
        dialog->PrefLang->setText("xx");
        dialog->OkBtn->click();
    });
    EXPECT_EQ(form->LangCombo->currentText(), "en") << "not listed: the first item";
}

TEST_F(OptionsAboutTest, TheAboutBoxStopsThePollWhileShownAndItsLinksOpenTheirText) {
    TMainForm* form = harness->SignIn(TStandInService::User, TStandInService::UserPassword);
    // A fresh about box is set on the form before About1 fires. The checks after the modal loop
    // read its labels through form->AboutBox.
    form->AboutBox = new TAboutBox(form);
    QStringList opened;
    // The opener is swapped so that link clicks are recorded instead of opened. The previous one
    // is put back as soon as trigger returns.
    const TDocumentOpener previous =
        SetDocumentOpener([&opened](const QString& target) { opened.append(target); });

    bool timerOff = false;
    // This follows the same pattern as RunOptions: the lambda runs inside the about box's modal
    // loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        timerOff = !form->StatusTimer->isActive();
        box->LinkLabelClick(box->LinkLabel);
        box->LinkLabelClick(box->LinkLabel2);
        box->MailLabelClick(box->MailLabel);
        EXPECT_TRUE(box->isVisible()) << "a link does not close the box";
        // Unlike in the options dialog, Return closes this box, which ends the modal loop and lets
        // trigger return.
        QTest::keyClick(box, Qt::Key_Return);
    });
    form->About1->trigger();
    SetDocumentOpener(previous);

    EXPECT_TRUE(timerOff);
    EXPECT_TRUE(form->StatusTimer->isActive());
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], form->AboutBox->LinkLabel->text());
    EXPECT_EQ(opened[1], form->AboutBox->LinkLabel2->text());
    // The mail label opens as "mailto:" followed by the label's own text.
    EXPECT_EQ(opened[2], "mailto:" + form->AboutBox->MailLabel->text());
    EXPECT_TRUE(opened[0].startsWith("https://"));
    EXPECT_TRUE(opened[2].contains('@'));
}

} // namespace
