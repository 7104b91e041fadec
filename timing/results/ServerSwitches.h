#pragma once
// The address rule of the online publisher switch: an empty address, or one of a web page
// ("http..."), becomes the relay's WebSocket address on the publisher host, whose name is the
// setting "publisherHost" (the neutral kDefaultPublisherHost when it is empty).

#include <QString>

namespace serverswitches
{

constexpr const char* kPublisherHostKey = "publisherHost";
constexpr const char* kDefaultPublisherHost = "relay.lapwright.example";

// The stored publisher host, else the default one.
QString publisherHost();
// "ws://" + host + ":55000/publish.script".
QString defaultPublisherAddress(const QString& host);
// The typed address, unless it is empty or begins with "http" (case-sensitive, at position 0):
// then the default address on the host.
QString publisherAddress(const QString& typed, const QString& host);

} // namespace serverswitches
