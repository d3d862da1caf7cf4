#include "service/ConnectionBlip.h"

#include <curl/curl.h>

bool IsConnectionBlip(const THttpClient::TOutcome& outcome, bool hasEffects) {
    if (outcome.ReplyStarted || outcome.TooLarge)
        return false;
    switch (outcome.CurlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR: // the connection went during the handshake
        return !hasEffects || !outcome.RequestSent;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return !hasEffects;
    default:
        // Time-outs, refused certificates, aborts and replies are no blips.
        return false;
    }
}

bool CommandHasEffects(const QByteArray& query) {
    for (const char* command : {"cmd=startbdc", "cmd=stopbdc"}) {
        if (query.startsWith(command) &&
            (query.size() == qsizetype(qstrlen(command)) || query[qstrlen(command)] == '&'))
            return true;
    }
    return false;
}
