/*
 * Drops a leading UTF-8 byte-order mark and trailing CR, LF, blanks and tabs; a body needing
 * neither is returned as it is.
 */
#include "service/ReplyText.h"

QByteArray ServiceReplyText(const QByteArray& body) {
    qsizetype begin = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype end = body.size();
    while (end > begin) {
        const char c = body[end - 1];
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            break;
        --end;
    }
    return begin == 0 && end == body.size() ? body : body.mid(begin, end - begin);
}
