/*
 * Turns each CR LF pair, then each lone CR, into one LF.
 */
#include "platform/CarriageReturnText.h"

QString DisplayText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}
