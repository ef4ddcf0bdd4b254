// The request discipline the HTTP storage places share: a bearer token per attempt, one
// resend after a 401, transport failures as storage errors, JSON answers read with a depth
// limit, Retry-After waits kept within bounds. Blocking; call from executor threads.
#pragma once

#include "TovraSync/StorageProvider.h"
#include "TovraTransport/HTTPTransport.h"

#include <functional>

namespace tovra {

class AccessTokenSource;
class JSONValue;

namespace CloudRequests {

// Sends the request `build` makes for a token, with "Authorization: Bearer <token>" added.
// A 401 invalidates the token and builds the request again once; a second 401 is
// authenticationRequired. URLError becomes StorageError::mapped; Cancelled passes.
HTTPAnswer authorised(AccessTokenSource &tokens, HTTPTransport &transport,
                      const std::function<HTTPRequest()> &build);
// One request without a token (pre-signed addresses), with the same error mapping.
HTTPAnswer plain(HTTPTransport &transport, const HTTPRequest &request);
// The JSON of a body, absent when it isn't JSON or nests deeper than 192.
std::optional<JSONValue> json(const QByteArray &body);
// A text member of an object, absent otherwise.
std::optional<QString> text(const std::optional<JSONValue> &value, const QString &key);
std::optional<QString> text(const JSONValue *value, const QString &key);
// Without every leading and trailing "/".
QString trimmedSlashes(QString text);
// Sorted by path, comparing the composed (NFC) scalars; stable.
std::vector<RemoteEntry> sortedByPath(std::vector<RemoteEntry> entries);
// Whether `url` has the scheme, host and port of `base`: bearer tokens never leave a service.
bool sameOrigin(const QUrl &url, const QUrl &base);

} // namespace CloudRequests
} // namespace tovra
