#pragma once

#include "platform/Error.h"
#include "transfer/CMailSocket.h"
#include "transfer/ServerAddress.h"
#include "transfer/StoreContext.h"

// How a mail session was opened.
struct MailOpening {
  bool startTls = false;  // switched to TLS after the greeting (SMTP then says EHLO again)
};

// Connects the socket to the server and secures it as its port and its offer say: TLS from the
// first byte on the implicit-TLS port, STARTTLS (SMTP) or STLS (POP3) where the server offers
// it, and required on the ports that require it. A self-signed certificate is asked about once;
// nothing is sent over a connection that is not trusted. The greeting is logged.
// A connection given (tests, the fuzzer) is used in place of connecting, once.
Expected<MailOpening> OpenMailSession(
    StoreContext& context, CMailSocket& socket, const ServerAddress& server, bool smtp,
    std::unique_ptr<platform::StreamConnection> connection = nullptr);
