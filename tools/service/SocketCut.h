#pragma once

// Drops TCP connections of this process from the server's side, as a server does whose
// keep-alive timer fires or which goes down: the connections whose local port is localPort
// and, when peerPort is not 0, whose peer uses peerPort. Their sockets stay open for the
// code that owns them, which sees its next read or write fail; the peer sees the
// connection end. Returns how many were dropped. Any thread.
int DropConnections(int localPort, int peerPort = 0);
