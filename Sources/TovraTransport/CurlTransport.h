// The application's HTTPTransport over libcurl. Stateless: any number of instances share one
// reused easy handle per calling thread (its connections stay open for the next call).
// Nothing is cached and no cookie is kept; bodies are never decompressed. At most 5 redirects
// are followed, https only (plain http only from a loopback host to a loopback host); the
// Authorization header is dropped when a redirect leaves the scheme, host and port.
// REQUIRES: send() is called off the GUI thread (it blocks).
#pragma once

#include "TovraTransport/HTTPTransport.h"

namespace tovra {

class CurlTransport final : public HTTPTransport {
public:
    HTTPAnswer send(const HTTPRequest &request) override;

    static constexpr int maxRedirects = 5;
    // Whether a URL may be sent to: https, or http to a loopback address.
    static bool allowed(const QUrl &url, bool fromLoopback);
};

} // namespace tovra
