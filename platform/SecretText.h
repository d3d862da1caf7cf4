#pragma once

#include <QByteArray>
#include <QString>

// The user's password and what is made of it, in the buffers our own code holds. Qt's
// texts share their buffers: a wipe may only write to a buffer that nothing else holds,
// so a secret is copied into a buffer of its own where it is taken, and each holder wipes
// it when it lets it go. What lies in Qt's, libcurl's and OpenSSL's own buffers is out of
// reach; the process keeps no core dump for that (ProcessMemory.h).

// A copy in a buffer of its own, shared with nothing.
QString UnsharedCopy(const QString& text);

// Overwrites the text with zeros where this is its only holder, and empties it.
void WipeSecret(QString& text);
void WipeSecret(QByteArray& bytes);
