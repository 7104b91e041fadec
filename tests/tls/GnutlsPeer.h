#pragma once
// The environment the GnuTLS programs (gnutls-cli, gnutls-serv, certtool) run in: the machine's
// /etc/gnutls/config may take groups, key exchanges, ciphers or versions out of every priority
// string, so each peer reads the empty configuration of the test data instead, or the file
// LW_GNUTLS_SYSTEM_PRIORITY_FILE names (to run the tests under another machine's).

#include <cstdlib>
#include <string>

namespace gnutlspeer
{
// The system priority file the peers read.
inline std::string PriorityFile()
{
    const char* chosen = std::getenv("LW_GNUTLS_SYSTEM_PRIORITY_FILE");
    return chosen && *chosen ? chosen : LW_GNUTLS_DEFAULTS;
}

// "env GNUTLS_SYSTEM_PRIORITY_FILE=... ": put before a GnuTLS program's command line.
inline std::string Environment()
{
    return "env GNUTLS_SYSTEM_PRIORITY_FILE='" + PriorityFile() + "' ";
}
} // namespace gnutlspeer
