/*
 * Holds the HTTP plumbing of the storage places and keeps no state of its own. authorised() runs
 * the token loop on top of plain(), where transport errors change type. Callers judge the status
 * themselves, then pass the body through json() and text(), which answer with absence instead of
 * throwing on malformed JSON. The remaining helpers tidy paths, order listings and compare
 * origins.
 */
#include "TovraSync/CloudRequests.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraTransport/AccessTokenSource.h"
#include "TovraTransport/URLError.h"

#include <algorithm>

namespace tovra {

HTTPAnswer CloudRequests::authorised(AccessTokenSource &tokens, HTTPTransport &transport,
                                     const std::function<HTTPRequest()> &build)
{
    // A 401 on attempt 0 drops the token and goes round; on attempt 1 it drops that token too,
    // then throws. Every other status, errors included, is the caller's to judge.
    for (int attempt = 0;; ++attempt) {
        const QString token = tokens.storageToken();
        HTTPRequest request = build();
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
        HTTPAnswer answer = plain(transport, request);
        if (answer.response.status != 401)
            return answer;
        tokens.invalidate();
        if (attempt > 0)
            throw StorageError::authenticationRequired();
    }
}

HTTPAnswer CloudRequests::plain(HTTPTransport &transport, const HTTPRequest &request)
{
    try {
        return transport.send(request);
    } catch (const URLError &e) {
        throw StorageError::mapped(e);
    }
}

std::optional<JSONValue> CloudRequests::json(const QByteArray &body)
{
    try {
        return JSONValue::decode(body, 192);
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
}

std::optional<QString> CloudRequests::text(const JSONValue *value, const QString &key)
{
    if (!value)
        return std::nullopt;
    const JSONValue *member = value->find(key);
    return member ? member->stringValue() : std::nullopt;
}

std::optional<QString> CloudRequests::text(const std::optional<JSONValue> &value, const QString &key)
{
    return value ? text(&*value, key) : std::nullopt;
}


QString CloudRequests::trimmedSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

std::vector<RemoteEntry> CloudRequests::sortedByPath(std::vector<RemoteEntry> entries)
{
    // Each key carries its old index, so a path is normalised once and its entry moved once.
    // UTF-32 keys put U+FF5E before U+1F600; UTF-16 units would reverse them.
    std::vector<std::pair<QList<uint>, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(entries[i].path.normalized(QString::NormalizationForm_C).toUcs4(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<RemoteEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto &k : keys)
        sorted.push_back(std::move(entries[k.second]));
    return sorted;
}

bool CloudRequests::sameOrigin(const QUrl &url, const QUrl &base)
{
    // An omitted port reads as -1, so a URL that spells out :443 doesn't match a base that leaves
    // it out.
    return url.isValid() && url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           url.port(-1) == base.port(-1);
}

} // namespace tovra
