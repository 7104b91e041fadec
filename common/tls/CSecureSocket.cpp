#include "common/tls/CSecureSocket.h"

CSecureSocket::CSecureSocket(CSecureSocketCredentials* credentials, bool client) : CSocket(), logger(&spec)
{
    m_credentials = credentials;
    m_client = client;
}

CSecureSocket::~CSecureSocket()
{
    logger.cipherState = nullptr;
}
