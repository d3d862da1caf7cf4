/*
 * Classifies a finished HTTP exchange for the request worker: whether a failure is a passing blip
 * worth trying again, whether it means the service could not be reached, and whether a query is a
 * command that changes the service's state. IsConnectionBlip takes its effects flag from
 * CommandHasEffects.
 */
#include "service/ConnectionBlip.h"

#include <curl/curl.h>

namespace {

bool IsGatewayStatus(long status) {
    return status == 502 || status == 503 || status == 504;
}

} // namespace

bool IsConnectionBlip(const THttpClient::TOutcome& outcome, bool hasEffects) {
    // A reply arrived: only 502 or 503 counts, never 504, and only for a command without effects.
    if (outcome.CurlCode == CURLE_OK)
        return !hasEffects && (outcome.Status == 502 || outcome.Status == 503);
    // Once a status line came, or the body was cut at the size limit, the service has answered.
    if (outcome.ReplyStarted || outcome.TooLarge)
        return false;
    switch (outcome.CurlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR: // the connection went during the handshake
        // With effects, only a request of which CURLINFO_REQUEST_SIZE saw no byte go out is tried
        // again.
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

bool IsServiceUnreachable(const THttpClient::TOutcome& outcome) {
    if (outcome.CurlCode == CURLE_OK)
        return IsGatewayStatus(outcome.Status);
    if (outcome.TooLarge)
        return false;
    switch (outcome.CurlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

bool CommandHasEffects(const QByteArray& query) {
    for (const char* command : {"cmd=startbdc", "cmd=stopbdc"}) {
        // The command must be the whole query or end at '&': "cmd=stopbdc&x=1" matches,
        // "cmd=stopbdcx" does not.
        if (query.startsWith(command) &&
            (query.size() == qsizetype(qstrlen(command)) || query[qstrlen(command)] == '&'))
            return true;
    }
    return false;
}
