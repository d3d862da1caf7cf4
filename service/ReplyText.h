#pragma once

#include <QByteArray>

// The reply as the service meant it: real web services put a UTF-8 byte-order mark before
// a reply or a line end (or blanks) after it, as a PHP file does with a stray line after
// its closing tag. Both go; every other byte stays, so the reply operations still read the
// service's words exactly.
QByteArray ServiceReplyText(const QByteArray& body);
