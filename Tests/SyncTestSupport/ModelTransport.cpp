/*
 * Turns an HTTPRequest into the request a socket server would have parsed, calls the model on the
 * caller's thread and maps its reply to an answer or a thrown URLError.
 */
#include "ModelTransport.h"

#include "TovraTransport/URLError.h"

namespace tovra {

HTTPAnswer ModelTransport::send(const HTTPRequest &request)
{
    ++m_sent;
    LoopbackHttpServer::Request r;
    r.method = request.method;
    r.target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    // A URL with no path or query leaves nothing here, where a request line needs at least "/".
    if (r.target.isEmpty())
        r.target = "/";
    r.headers = request.headers;
    r.body = request.body;
    r.port = request.url.port();
    r.timeout = request.timeout;
    const LoopbackHttpServer::Reply reply = m_model(r);
    switch (reply.fault) {
    case LoopbackHttpServer::Fault::none: break;
    case LoopbackHttpServer::Fault::stall:
    case LoopbackHttpServer::Fault::stallMidBody: throw URLError(URLError::timedOut);
    case LoopbackHttpServer::Fault::garbageStatus: throw URLError(URLError::badServerResponse);
    // reset and cutBody: both end the connection early.
    default: throw URLError(URLError::networkConnectionLost);
    }
    HTTPAnswer answer;
    answer.body = reply.body;
    answer.response.status = reply.status;
    answer.response.url = request.url;
    answer.response.headers = reply.headers;
    return answer;
}

} // namespace tovra
