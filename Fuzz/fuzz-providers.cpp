// Answers of the Dropbox, Graph and Box services are outside input. The first byte picks the
// reader, the rest is the body the service "sends" (to every request, so paging readers meet
// it again and again until the transport gives up). A reader may refuse with a StorageError
// only, and what it reports must be repository paths where its place promises them.
#include "FuzzSupport.h"

#include "TovraSync/BoxStorageProvider.h"
#include "TovraSync/DropboxStorageProvider.h"
#include "TovraSync/OneDriveStorageProvider.h"
#include "TovraTransport/AccessTokenSource.h"
#include "TovraTransport/URLError.h"

#include <functional>

using namespace tovra;

namespace {

struct Tokens final : AccessTokenSource {
    QString accessToken() override { return QStringLiteral("t"); }
    void invalidate() override {}
};

// Answers with the body (or a fixed answer chosen by address); gives up after 40 requests.
struct Scripted final : HTTPTransport {
    QByteArray body;
    std::function<std::optional<HTTPAnswer>(const HTTPRequest &)> fixed;
    int sent = 0;
    HTTPAnswer send(const HTTPRequest &request) override
    {
        if (++sent > 40)
            throw URLError(URLError::timedOut);
        if (fixed) {
            if (auto answer = fixed(request))
                return *answer;
        }
        HTTPAnswer answer;
        answer.body = body;
        answer.response.status = 200;
        answer.response.url = request.url;
        answer.response.headers = {{"Dropbox-API-Result", body}, {"Retry-After", body.left(8)}};
        return answer;
    }
};

HTTPAnswer json(const QByteArray &body)
{
    HTTPAnswer answer;
    answer.body = body;
    answer.response.status = 200;
    return answer;
}

void checkPaths(const std::vector<RemoteEntry> &entries)
{
    for (const RemoteEntry &e : entries)
        FUZZ_CHECK(RepositoryPath::isValid(e.path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int reader = data[0] % 9;
    auto transport = std::make_shared<Scripted>();
    transport->body = fuzz::bytes(data + 1, size - 1);
    auto tokens = std::make_shared<Tokens>();
    const GraphEndpoints graph{QUrl(QStringLiteral("https://graph.test/v1.0/"))};
    const BoxEndpoints box{QUrl(QStringLiteral("https://api.box.test/2.0/")), QUrl(QStringLiteral("https://upload.box.test/api/2.0/"))};
    const BoxStorageProvider::Seams noWait{[](double seconds) { FUZZ_CHECK(seconds >= 0 && seconds <= 10); },
                                           [] { return QStringLiteral("00000000-0000-4000-8000-000000000000"); }};
    try {
        switch (reader) {
        case 0: checkPaths(DropboxStorageProvider(tokens, transport, QStringLiteral("Notes")).list(QString())); break;
        case 1: DropboxStorageProvider(tokens, transport, QString()).read(QStringLiteral("a.json")); break;
        case 2: {
            const RemoteChanges changes = DropboxStorageProvider(tokens, transport, QStringLiteral("Notes")).changes(QStringLiteral("c"));
            checkPaths(changes.changed);
            for (const QString &path : changes.removed)
                FUZZ_CHECK(RepositoryPath::isValid(path));
            break;
        }
        case 3: OneDriveStorageProvider(tokens, transport, QString(), graph).read(QStringLiteral("a.json")); break;
        case 4: checkPaths(OneDriveStorageProvider(tokens, transport, QStringLiteral("lib"), graph).list(QString())); break;
        case 5: {
            transport->fixed = [](const HTTPRequest &r) -> std::optional<HTTPAnswer> {
                if (r.url.path().endsWith(QLatin1String("/approot")))
                    return json(R"({"id":"app","name":"Tovra","parentReference":{"path":"/drive/root:/Apps"}})");
                return std::nullopt;
            };
            OneDriveStorageProvider::DeltaCursor::decode(QString::fromUtf8(transport->body));
            const RemoteChanges changes = OneDriveStorageProvider(tokens, transport, QString(), graph).changes(std::nullopt);
            checkPaths(changes.changed);
            for (const QString &path : changes.removed)
                FUZZ_CHECK(RepositoryPath::isValid(path));
            break;
        }
        case 6: checkPaths(BoxStorageProvider(tokens, transport, QString(), 10, box, noWait).list(QString())); break;
        case 7: {
            transport->fixed = [](const HTTPRequest &r) -> std::optional<HTTPAnswer> {
                if (r.url.path().endsWith(QLatin1String("/folders/0/items")))
                    return json(R"({"entries":[{"type":"folder","id":"9","name":"TovraNotes"}]})");
                return std::nullopt;
            };
            BoxStorageProvider provider(tokens, transport, QString(), 10, box, noWait);
            const RemoteChanges changes = provider.changes(QStringLiteral("box-events:1"));
            checkPaths(changes.changed);
            for (const QString &path : changes.removed)
                FUZZ_CHECK(RepositoryPath::isValid(path));
            break;
        }
        case 8: {
            transport->fixed = [](const HTTPRequest &r) -> std::optional<HTTPAnswer> {
                if (r.url.path().contains(QLatin1String("/folders/")))
                    return json(R"({"entries":[{"type":"folder","id":"9","name":"TovraNotes"}]})");
                return std::nullopt;
            };
            // Small writes go up in one request, larger ones through a session.
            BoxStorageProvider(tokens, transport, QString(), 10, box, noWait)
                .write(QStringLiteral("a.json"), QByteArray(data[0] % 2 ? 25 : 5, 'x'), WriteCondition::any());
            break;
        }
        }
    } catch (const StorageError &) {
    }
    return 0;
}
