// An HTTPTransport that hands each request to a service model in process, with no socket:
// for tests of code above the transport. Thread-safe when the model is.
#pragma once

#include "LoopbackHttpServer.h"

#include "TovraTransport/HTTPTransport.h"

#include <atomic>

namespace tovra {

class ModelTransport final : public HTTPTransport {
public:
    explicit ModelTransport(LoopbackHttpServer::Handler model) : m_model(std::move(model)) {}
    // Faults other than none become the transport errors a socket would give.
    HTTPAnswer send(const HTTPRequest &request) override;
    int sent() const { return m_sent; }

private:
    LoopbackHttpServer::Handler m_model;
    std::atomic<int> m_sent{0};
};

} // namespace tovra
