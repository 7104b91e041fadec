#pragma once
// Tells the socket layer how TLS sockets are made: a client that connects and completes its
// handshake at once (a failed handshake gives a closed socket and its own log line), and the
// server side of an accepted connection, whose handshake runs on its first byte operation.
// Start-up and tests call it once; calling it again changes nothing.

void RegisterTlsSockets();
