#pragma once
// Every TLS message class: the framework (CMessage.h) and the messages built on it.

#include "common/tls/CMessage.h"
#include "common/tls/CertificateMessages.h"
#include "common/tls/FinishedMessages.h"
#include "common/tls/HelloMessages.h"
