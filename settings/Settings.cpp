#include "settings/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace {

const char* const kOrganisation = "Tessaliq";
const char* const kApplication = "Kavrien";

// A value written by hand or by another program may hold any type; read it as text
// up to its first zero character, as a raw stored value would be read.
QString TextOf(const QVariant& value) {
    QString text;
    switch (value.typeId()) {
    case QMetaType::QString:
        text = value.toString();
        break;
    case QMetaType::QByteArray:
        text = QString::fromUtf8(value.toByteArray());
        break;
    case QMetaType::QStringList:
        // An unquoted value with commas comes back as a list; it was one text.
        text = value.toStringList().join(QLatin1String(", "));
        break;
    default:
        text = value.canConvert<QString>() ? value.toString() : QString();
        break;
    }
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

QByteArray FileBytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes of the store as they were when an access found them damaged. Qt parses a store
// file once per process and keeps what it read while the file looks unchanged, so a damage
// is reported once, to whichever access parsed it first: a read at start, usually, long
// before the write that has to keep the user's bytes. Only the UI thread reaches the store.
QByteArray& DamagedBytesSeen() {
    static QByteArray bytes;
    return bytes;
}

void NoteDamage(const QSettings& store) {
    if (store.status() == QSettings::FormatError)
        DamagedBytesSeen() = FileBytes(store.fileName());
}

TSettingsWriteFailureHandler& WriteFailureHandler() {
    static TSettingsWriteFailureHandler handler;
    return handler;
}

// Why the store cannot be written, in the system's words where it has them.
QString WriteFailureReason(const QString& fileName) {
    const QFileInfo info(fileName);
    if (info.isDir())
        return QStringLiteral("%1 is a folder").arg(fileName);
    if (!info.exists()) {
        const QFileInfo folder(info.path());
        if (!folder.isDir())
            return QStringLiteral("the folder %1 cannot be made").arg(info.path());
        if (!folder.isWritable())
            return QStringLiteral("the folder %1 is not writable").arg(info.path());
        return QStringLiteral("%1 cannot be made").arg(fileName);
    }
    // Opened to append nothing, never to change it: the system's words for what fails.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return QStringLiteral("%1: %2").arg(fileName, file.errorString());
    return QStringLiteral("%1 cannot be written (is the disk full?)").arg(fileName);
}

// A store that cannot be written fails every write alike: the user hears of it once.
bool& WriteFailureReported() {
    static bool reported = false;
    return reported;
}

void ReportWriteFailure(const QString& fileName) {
    if (WriteFailureReported() || !WriteFailureHandler())
        return;
    WriteFailureReported() = true;
    WriteFailureHandler()(WriteFailureReason(fileName));
}

// Qt rewrites a store it could not parse with only the values it could read: the user's
// bytes are kept beside it first, as <store>.damaged, or .damaged.1, .2, ... when an
// earlier damage was kept already: the first one may be the one worth having.
void KeepDamagedStore(const QString& fileName, const QByteArray& bytes) {
    constexpr int MaxKept = 100;
    QString keptName = fileName + QStringLiteral(".damaged");
    for (int n = 1; n <= MaxKept && QFile::exists(keptName); ++n)
        keptName = fileName + QStringLiteral(".damaged.%1").arg(n);
    QFile keep(keptName);
    if (keep.open(QIODevice::WriteOnly | QIODevice::Truncate))
        keep.write(bytes);
}

QSettings::Status WriteAndSync(const QString& name, const QString& value) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
    store.setValue(name, value);
    store.sync();
    return store.status();
}

} // namespace

TSettingsWriteFailureHandler SetSettingsWriteFailureHandler(TSettingsWriteFailureHandler handler) {
    TSettingsWriteFailureHandler previous = std::move(WriteFailureHandler());
    WriteFailureHandler() = std::move(handler);
    WriteFailureReported() = false; // a new listener has not heard of it
    return previous;
}

QString SettingsFilePath() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
    return store.fileName();
}

QString ReadSetting(const QString& name) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
    const QVariant value = store.value(name);
    NoteDamage(store);
    return TextOf(value);
}

bool WriteSetting(const QString& name, const QString& value) {
    const QString fileName = SettingsFilePath();
    {
        QSettings probe(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
        probe.allKeys(); // parsed here unless an earlier access parsed these very bytes
        NoteDamage(probe);
    }
    const QByteArray before = FileBytes(fileName);
    if (!before.isEmpty() && before == DamagedBytesSeen()) {
        KeepDamagedStore(fileName, before);
        DamagedBytesSeen().clear();
    }
    const QSettings::Status status = WriteAndSync(name, value);
    const bool written = status == QSettings::NoError ||
                         (status == QSettings::FormatError && ReadSetting(name) == value);
    if (!written)
        ReportWriteFailure(fileName);
    return written;
}

bool ReadBoolSetting(const QString& name, bool defaultValue) {
    const QString text = ReadSetting(name);
    bool isNumber = false;
    const double number = QLocale().toDouble(text, &isNumber);
    if (isNumber)
        return number != 0.0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

bool WriteBoolSetting(const QString& name, bool value) {
    return WriteSetting(name, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

int ReadIntSetting(const QString& name, int defaultValue) {
    bool ok = false;
    const int value = ReadSetting(name).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool WriteIntSetting(const QString& name, int value) {
    return WriteSetting(name, QString::number(value));
}

QString ReadDefLang() {
    return ReadSetting(QStringLiteral("DefLang"));
}
bool WriteDefLang(const QString& value) {
    return WriteSetting(QStringLiteral("DefLang"), value);
}
bool ReadCloseOnExit() {
    return ReadBoolSetting(QStringLiteral("CloseOnExit"), false);
}
bool WriteCloseOnExit(bool value) {
    return WriteBoolSetting(QStringLiteral("CloseOnExit"), value);
}
bool ReadUseMpeg2() {
    return ReadBoolSetting(QStringLiteral("UseMpeg2"), true);
}
bool WriteUseMpeg2(bool value) {
    return WriteBoolSetting(QStringLiteral("UseMpeg2"), value);
}
QString ReadLastUser() {
    return ReadSetting(QStringLiteral("LastUser"));
}
bool WriteLastUser(const QString& value) {
    return WriteSetting(QStringLiteral("LastUser"), value);
}
bool ReadInitFullScreen() {
    return ReadBoolSetting(QStringLiteral("InitFullScreen"), false);
}
bool WriteInitFullScreen(bool value) {
    return WriteBoolSetting(QStringLiteral("InitFullScreen"), value);
}
QString ReadAspectRatio() {
    return ReadSetting(QStringLiteral("AspectRatio"));
}
bool WriteAspectRatio(const QString& value) {
    return WriteSetting(QStringLiteral("AspectRatio"), value);
}
bool ReadStatusPanelState() {
    return ReadBoolSetting(QStringLiteral("StatusPanelState"), true);
}
bool WriteStatusPanelState(bool value) {
    return WriteBoolSetting(QStringLiteral("StatusPanelState"), value);
}
bool ReadPlayerControlsState() {
    return ReadBoolSetting(QStringLiteral("PlayerControlsState"), true);
}
bool WritePlayerControlsState(bool value) {
    return WriteBoolSetting(QStringLiteral("PlayerControlsState"), value);
}
QString ReadLastCid() {
    return ReadSetting(QStringLiteral("LastCid"));
}
bool WriteLastCid(const QString& value) {
    return WriteSetting(QStringLiteral("LastCid"), value);
}
int ReadLastVol() {
    return ReadIntSetting(QStringLiteral("LastVol"), 100);
}
bool WriteLastVol(int value) {
    return WriteIntSetting(QStringLiteral("LastVol"), value);
}

bool ReadQuickStart() {
    return ReadBoolSetting(QStringLiteral("QuickStart"), true);
}
bool WriteQuickStart(bool value) {
    return WriteBoolSetting(QStringLiteral("QuickStart"), value);
}
bool ReadDeinterlaceAll() {
    return ReadBoolSetting(QStringLiteral("DeinterlaceAll"), false);
}
bool WriteDeinterlaceAll(bool value) {
    return WriteBoolSetting(QStringLiteral("DeinterlaceAll"), value);
}
