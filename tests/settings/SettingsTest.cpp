/*
 * Checks the settings functions against the INI-format file at SettingsFilePath(). It covers
 * defaults when the file is absent or damaged, how booleans, integers and texts are parsed and
 * written, and how writes recover from damage or report failure. Before each test the fixture
 * empties the store and sets the default locale to C, so number parsing does not depend on the
 * machine. Two helpers write raw bytes into the store and read them back, so tests can look at the
 * file without going through the settings API.
 */
#include "settings/Settings.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        TestEnvironment::ClearSettingsStore();
        QLocale::setDefault(QLocale::c());
    }
    // Puts the C locale back after tests such as the German one, so the change does not carry into
    // later tests.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    static void WriteStoreFile(const QByteArray& bytes) {
        // The store's folder may be gone after the store is cleared, so it is made first.
        QDir().mkpath(QFileInfo(SettingsFilePath()).path());
        QFile file(SettingsFilePath());
        // An ASSERT here ends only this helper; the calling test records the failure and goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray StoreFileBytes() {
        QFile file(SettingsFilePath());
        // Gives an empty array when the file cannot be opened, for example when it does not exist.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(SettingsTest, TheStoreIsTheApplicationsFileUnderTheConfigHome) {
    EXPECT_EQ(SettingsFilePath(), TestEnvironment::ConfigHome() + "/Tessaliq/Kavrien.conf");
}

TEST_F(SettingsTest, WithoutAStoreEveryValueReadsItsDefault) {
    ASSERT_FALSE(QFile::exists(SettingsFilePath()));
    EXPECT_EQ(ReadDefLang(), "");
    EXPECT_FALSE(ReadCloseOnExit());
    EXPECT_TRUE(ReadUseMpeg2());
    EXPECT_EQ(ReadLastUser(), "");
    EXPECT_FALSE(ReadInitFullScreen());
    EXPECT_EQ(ReadAspectRatio(), "");
    EXPECT_TRUE(ReadStatusPanelState());
    EXPECT_TRUE(ReadPlayerControlsState());
    EXPECT_EQ(ReadLastCid(), "");
    EXPECT_EQ(ReadLastVol(), 100);
    EXPECT_FALSE(QFile::exists(SettingsFilePath())) << "reading must not create the store";
}

TEST_F(SettingsTest, TheFirstWriteCreatesTheStoreAndWritesAtOnce) {
    // A write returns true on success, and the key must be in the file right after the call, with
    // no later flush.
    EXPECT_TRUE(WriteLastUser(QStringLiteral("anna")));
    ASSERT_TRUE(QFile::exists(SettingsFilePath()));
    EXPECT_TRUE(StoreFileBytes().contains("LastUser=anna"));
    EXPECT_EQ(ReadLastUser(), "anna");
}

// One row of the boolean table: the raw stored text, the default passed to ReadBoolSetting, and
// the result expected.
struct TBoolCase {
    const char* Stored;
    bool DefaultValue;
    bool Expected;
};

class BoolReadingTest : public SettingsTest, public testing::WithParamInterface<TBoolCase> {};

TEST_P(BoolReadingTest, ReadsAsTheTableSays) {
    const TBoolCase& c = GetParam();
    ASSERT_TRUE(WriteSetting(QStringLiteral("InitFullScreen"), QString::fromUtf8(c.Stored)));
    EXPECT_EQ(ReadBoolSetting(QStringLiteral("InitFullScreen"), c.DefaultValue), c.Expected)
        << "stored \"" << c.Stored << "\"";
}

// Any nonzero number, whole or decimal, reads as true and zero reads as false. A text that is
// neither a number nor true or false (in any letter case), such as "yes" or an empty text, gives
// back the default passed in.
INSTANTIATE_TEST_SUITE_P(
    Values, BoolReadingTest,
    testing::Values(TBoolCase{"1", false, true}, TBoolCase{"-1", false, true},
                    TBoolCase{"2", false, true}, TBoolCase{"true", false, true},
                    TBoolCase{"TRUE", false, true}, TBoolCase{"0.5", false, true},
                    TBoolCase{"0", true, false}, TBoolCase{"false", true, false},
                    TBoolCase{"False", true, false}, TBoolCase{"0.0", true, false},
                    TBoolCase{"yes", true, true}, TBoolCase{"yes", false, false},
                    TBoolCase{"", true, true}, TBoolCase{"", false, false}));

// The German locale writes decimals with a comma, so "0,5" parses as 0.5, a nonzero number, and
// reads true against default false; "0,0" is zero and reads false against default true.
TEST_F(SettingsTest, BooleanNumbersFollowTheUsersLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    WriteSetting(QStringLiteral("CloseOnExit"), QStringLiteral("0,5"));
    EXPECT_TRUE(ReadBoolSetting(QStringLiteral("CloseOnExit"), false));
    WriteSetting(QStringLiteral("CloseOnExit"), QStringLiteral("0,0"));
    EXPECT_FALSE(ReadBoolSetting(QStringLiteral("CloseOnExit"), true));
}

// True is stored as -1, not 1.
TEST_F(SettingsTest, BooleansAreWrittenAsMinusOneAndZero) {
    WriteInitFullScreen(true);
    EXPECT_EQ(ReadSetting(QStringLiteral("InitFullScreen")), "-1");
    WriteInitFullScreen(false);
    EXPECT_EQ(ReadSetting(QStringLiteral("InitFullScreen")), "0");
}

// Trailing letters ("12abc") and a value past the int range ("99999999999") are rejected whole and
// give the default 100, not a partial or clamped number.
TEST_F(SettingsTest, IntegersReadTheirValueOrTheDefault) {
    const struct {
        const char* Stored;
        int Expected;
    } cases[] = {{"250", 250},   {"-12", -12},        {"0", 0}, {"abc", 100}, {"", 100},
                 {"12abc", 100}, {"99999999999", 100}};
    for (const auto& c : cases) {
        WriteSetting(QStringLiteral("LastVol"), QString::fromUtf8(c.Stored));
        EXPECT_EQ(ReadLastVol(), c.Expected) << "stored \"" << c.Stored << "\"";
    }
    // Writing does not clamp: a negative volume is stored as given.
    WriteLastVol(-5);
    EXPECT_EQ(ReadSetting(QStringLiteral("LastVol")), "-5");
}

TEST_F(SettingsTest, AnEmptyTextIsStoredAsAValue) {
    WriteAspectRatio(QStringLiteral("16:9"));
    // A null QString keeps the key with an empty value instead of removing it, which the
    // contains() check on the raw file shows.
    WriteAspectRatio(QString());
    EXPECT_EQ(ReadAspectRatio(), "");
    QSettings store(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_TRUE(store.contains(QStringLiteral("AspectRatio")));
}

// Each text must come back unchanged, including characters INI files treat specially: edge blanks,
// commas, quotes, semicolons and equals signs.
TEST_F(SettingsTest, TextsKeepBlanksCommasAndQuotes) {
    const QString texts[] = {QStringLiteral(" en "), QStringLiteral("a, b"),
                             QStringLiteral("\"x\""), QStringLiteral("ünïcode"),
                             QStringLiteral("semi;colon=equals")};
    for (const QString& text : texts) {
        WriteDefLang(text);
        EXPECT_EQ(ReadDefLang(), text);
    }
}

TEST_F(SettingsTest, ADamagedStoreReadsAsDefaultsAndIsNotLostByReading) {
    QByteArray garbage;
    // A fixed 512-byte pattern is written as the whole file in place of a valid store.
    for (int i = 0; i < 512; ++i)
        garbage.append(static_cast<char>((i * 37 + 11) % 256));
    WriteStoreFile(garbage);

    EXPECT_EQ(ReadLastVol(), 100);
    EXPECT_TRUE(ReadUseMpeg2());
    EXPECT_EQ(ReadLastCid(), "");
    // Reading must leave the damaged file's bytes as they were.
    EXPECT_EQ(StoreFileBytes(), garbage);
}

TEST_F(SettingsTest, AWriteToADamagedStoreWorksAndKeepsTheDamagedFileAside) {
    // As the program does (its settings are read at start and written on the first change),
    // and written straight away; with no usable temporary folder, the damage is still seen
    // (the store's bytes are looked at where they are, never copied elsewhere).
    const QByteArray tmpDir = qgetenv("TMPDIR");
    // Four rounds, one for each pairing of reading before the first write and having a usable
    // TMPDIR.
    for (const auto& [readFirst, noTempFolder] : {std::pair{true, false}, std::pair{false, false},
                                                  std::pair{true, true}, std::pair{false, true}}) {
        SCOPED_TRACE(std::string(readFirst ? "read, then written" : "written at once") +
                     (noTempFolder ? ", no temporary folder" : ""));
        // Each round starts from an empty store, so no .damaged copy from an earlier round is
        // found.
        TestEnvironment::ClearSettingsStore();
        if (noTempFolder)
            qputenv("TMPDIR", "/proc"); // a folder where nothing can be made, even by root
        else
            qputenv("TMPDIR", tmpDir);
        QByteArray garbage;
        for (int i = 0; i < 512; ++i)
            garbage.append(static_cast<char>((i * 37 + (readFirst ? 11 : 13)) % 256));
        WriteStoreFile(garbage);
        if (readFirst) {
            EXPECT_EQ(ReadLastVol(), 100);
            EXPECT_EQ(ReadDefLang(), "");
        }

        // The write succeeds over the damaged file, and the damaged bytes are then found unchanged
        // beside the store under the .damaged suffix.
        EXPECT_TRUE(WriteLastVol(40));
        EXPECT_EQ(ReadLastVol(), 40);
        QFile kept(SettingsFilePath() + ".damaged");
        EXPECT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), garbage);
    }
    qputenv("TMPDIR", tmpDir);
}

TEST_F(SettingsTest, AStoreThatCannotBeWrittenIsReportedOnceWithItsReason) {
    // A folder where the store's file should be: no write can succeed, even for root.
    QDir().mkpath(SettingsFilePath());
    QStringList reasons;
    // The handler keeps every reason it receives, so the count below shows how often a failure was
    // reported.
    SetSettingsWriteFailureHandler([&](const QString& reason) { reasons.append(reason); });

    EXPECT_FALSE(WriteLastVol(40));
    EXPECT_FALSE(WriteLastCid("7"));
    EXPECT_FALSE(WriteLastVol(41));
    // Cleared before the test ends because the lambda refers to the local list, which would be
    // gone for later writes.
    SetSettingsWriteFailureHandler({});

    // Three failing writes, to two different keys, give a single report, whose reason names the
    // path and says it is a folder.
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_EQ(reasons[0], SettingsFilePath() + " is a folder");
    // The value from the failed write cannot be read back: the default 100 is returned.
    EXPECT_EQ(ReadLastVol(), 100);
}

TEST_F(SettingsTest, ASecondDamageKeepsTheFirstDamagedCopy) {
    QList<QByteArray> damages;
    // Each of three rounds overwrites the store with its own 300-byte pattern and then writes a
    // volume, so the damage is met three times.
    for (int round = 0; round < 3; ++round) {
        QByteArray garbage;
        for (int i = 0; i < 300; ++i)
            garbage.append(static_cast<char>((i * 41 + round * 7 + 3) % 256));
        damages.append(garbage);
        WriteStoreFile(garbage);
        EXPECT_TRUE(WriteLastVol(30 + round));
        EXPECT_EQ(ReadLastVol(), 30 + round);
    }
    const QString store = SettingsFilePath();
    // The first damaged copy keeps the plain .damaged name; later ones get .damaged.1 and
    // .damaged.2 instead of replacing it.
    for (const auto& [name, bytes] :
         {std::pair{store + ".damaged", damages[0]}, std::pair{store + ".damaged.1", damages[1]},
          std::pair{store + ".damaged.2", damages[2]}}) {
        QFile kept(name);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(kept.readAll(), bytes) << name.toStdString();
    }
}

TEST_F(SettingsTest, ValuesOfAnotherTypeReadAsText) {
    // The values use forms other than plain text: an unquoted comma list and the @Variant and
    // @ByteArray encodings of QSettings.
    WriteStoreFile("[General]\n"
                   "DefLang=en, de\n"
                   "LastVol=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
                   "LastCid=@ByteArray(12)\n");
    // A comma list reads back as its original text, and encoded values are turned into their text
    // or number.
    EXPECT_EQ(ReadDefLang(), "en, de");
    EXPECT_EQ(ReadLastCid(), "12");
    EXPECT_EQ(ReadLastVol(), 5);
}

} // namespace
