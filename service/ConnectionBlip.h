#pragma once

#include "service/THttpClient.h"

#include <QByteArray>
#include <array>

// A request whose connection failed before any byte of the reply arrived (refused, reset,
// closed, or a host name that did not resolve for a moment) met a blip of the network or
// a restart of the service, not an answer: it is tried again a few times, spread over
// about ten seconds, before it counts as a transport failure.
//
// A command with effects (starting or stopping the broadcast) is tried again only when it
// cannot have reached the service: the name did not resolve, the connection or its TLS
// handshake failed, nothing was sent. A connection lost after that may have carried it
// out, and a second one could undo what another administrator did meanwhile.
//
// A gateway's 502 or 503 is a blip too (the service behind it restarts), for commands
// without effects only: a gateway also answers 502 when the service dropped a request it
// had taken.
bool IsConnectionBlip(const THttpClient::TOutcome& outcome, bool hasEffects = false);

// The outcome says that the service could not be reached, after whatever tries: no
// connection, a connection lost, a transfer that stalled, or a gateway in front of the
// service answering for it (502 Bad Gateway while it restarts, 503 in maintenance, 504 when
// it does not answer in time). A refused certificate or an answer of the service's is not.
bool IsServiceUnreachable(const THttpClient::TOutcome& outcome);

// Whether the query is a command that changes the service's state.
bool CommandHasEffects(const QByteArray& query);

// The waits before each further try. Their sum bounds how much later than at its first
// failure a service that stays unreachable is reported.
constexpr std::array<int, 5> BlipRetryDelaysMs = {500, 1000, 2000, 3000, 4000};
