#pragma once

#include <QString>

#include <functional>

// The user's preferences: ten text values in the store of organisation "Tessaliq",
// application "Kavrien" (on Linux $XDG_CONFIG_HOME/Tessaliq/Kavrien.conf). There is no
// cache: every read and every write opens the store, and a write is on disk before it
// returns. A value that cannot be read gives its default; a store that cannot be written is
// reported once per run to the write-failure handler, with the reason in words.

QString ReadSetting(const QString& name);
bool WriteSetting(const QString& name, const QString& value);
bool ReadBoolSetting(const QString& name, bool defaultValue);
bool WriteBoolSetting(const QString& name, bool value);
int ReadIntSetting(const QString& name, int defaultValue);
bool WriteIntSetting(const QString& name, int value);

// One accessor pair per value, fixing its name, kind and default.
QString ReadDefLang();
bool WriteDefLang(const QString& value);
bool ReadCloseOnExit();
bool WriteCloseOnExit(bool value);
bool ReadUseMpeg2();
bool WriteUseMpeg2(bool value);
QString ReadLastUser();
bool WriteLastUser(const QString& value);
bool ReadInitFullScreen();
bool WriteInitFullScreen(bool value);
QString ReadAspectRatio();
bool WriteAspectRatio(const QString& value);
bool ReadStatusPanelState();
bool WriteStatusPanelState(bool value);
bool ReadPlayerControlsState();
bool WritePlayerControlsState(bool value);
QString ReadLastCid();
bool WriteLastCid(const QString& value);
int ReadLastVol();
bool WriteLastVol(int value);
// Whether streams start with the options that make them move at once (default true); false
// gives the media library exactly the usual option lists.
bool ReadQuickStart();
bool WriteQuickStart(bool value);
// Whether every picture of a channel goes through the deinterlace filter (default false:
// only pictures that the stream marks as interlaced).
bool ReadDeinterlaceAll();
bool WriteDeinterlaceAll(bool value);

// Called, on the thread that wrote, at the first write of the run that fails. Returns the
// previous handler.
using TSettingsWriteFailureHandler = std::function<void(const QString& reason)>;
TSettingsWriteFailureHandler SetSettingsWriteFailureHandler(TSettingsWriteFailureHandler handler);

// Where the store lives, for tests and diagnostics.
QString SettingsFilePath();
