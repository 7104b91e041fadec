#pragma once
// Tells the socket layer how TLS sockets are made: a client that connects and completes its
// handshake at once (a failed handshake gives a closed socket and its own log line). The server
// side is not there yet. Start-up and tests call it once; calling it again changes nothing.

void RegisterTlsSockets();
