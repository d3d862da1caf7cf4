#include "service/ConnectionBlip.h"

#include <curl/curl.h>

bool IsConnectionBlip(const THttpClient::TOutcome& outcome) {
    if (outcome.ReplyStarted || outcome.TooLarge)
        return false;
    switch (outcome.CurlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR: // the connection went during the handshake
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return true;
    default:
        // Time-outs, refused certificates, aborts and replies are no blips.
        return false;
    }
}
