#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The library on its own, as a plain program uses it: the streams played one after the
// other into a native window, each with a new library instance and media player made with
// the client's start options and freed before the next, as the client frees its player
// control. The soak runs it in a child process to tell the library's own growth from the
// client's; extraOptions follow the client's options. Prints "switched <n>" after each
// switch. Never returns.
[[noreturn]] void RunLibraryOnly(int argc, char** argv, const QList<QByteArray>& urls,
                                 const QStringList& extraOptions, int switchMs);
