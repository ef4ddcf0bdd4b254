// 1,000 items of about 2 KB of fortunes (fixed seed) written through the Dropbox, OneDrive
// and Box places with the real transport to their service models on LoopbackHttpServer.
// Each place's floor is raw libcurl (one reused handle) sending the very requests the place
// sent (method, address, headers, body bytes), recorded in an untimed pass, to a fresh model
// of the same service on the same server: the ratio is our client's cost, the model's own
// handling being in both. The old floor, plain PUTs to a server that answers "{}" at once,
// is printed beside them for reference.
#include "BenchSupport.h"

#include "SyncTestSupport/FakeBox.h"
#include "SyncTestSupport/FakeDropbox.h"
#include "SyncTestSupport/FakeGraph.h"
#include "SyncTestSupport/LoopbackHttpServer.h"
#include "SyncTestSupport/TestTokens.h"
#include "TovraSync/BoxStorageProvider.h"
#include "TovraSync/DropboxStorageProvider.h"
#include "TovraSync/OneDriveStorageProvider.h"
#include "TovraTransport/CurlTransport.h"

#include <QtCore/QCoreApplication>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace tovra;

namespace {

constexpr int itemCount = 1000;
constexpr int runs = 7; // least and median: the machine is shared

std::vector<QByteArray> bodies()
{
    const QStringList corpus = bench::fortunes();
    std::vector<QByteArray> out;
    for (int i = 0; i < itemCount; ++i)
        out.push_back(bench::paragraphs(corpus, 2000, unsigned(1000 + i)).join(u'\n').toUtf8());
    return out;
}

template <typename F>
double millis(F &&fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Times {
    std::vector<double> all;
    double least() const { return *std::min_element(all.begin(), all.end()); }
    double median() const
    {
        std::vector<double> sorted = all;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// A request as it leaves for the wire: what CurlTransport sends for an HTTPRequest.
struct WireRequest {
    QByteArray method, url, body;
    std::vector<QByteArray> headerLines;
};

WireRequest wire(const HTTPRequest &request)
{
    WireRequest out{request.method, request.url.toEncoded(), request.body, {}};
    bool accept = false, contentType = false;
    for (const auto &[name, value] : request.headers) {
        accept = accept || name.compare("Accept", Qt::CaseInsensitive) == 0;
        contentType = contentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        out.headerLines.push_back(value.isEmpty() ? name + ";" : name + ": " + value);
    }
    out.headerLines.push_back("Expect:");
    if (!accept)
        out.headerLines.push_back("Accept:");
    if (!contentType)
        out.headerLines.push_back("Content-Type:");
    return out;
}

// Passes every request on and keeps it, for the floor to send again.
struct RecordingTransport final : HTTPTransport {
    explicit RecordingTransport(std::shared_ptr<HTTPTransport> inner) : inner(std::move(inner)) {}
    HTTPAnswer send(const HTTPRequest &request) override
    {
        sent.push_back(wire(request));
        return inner->send(request);
    }
    std::shared_ptr<HTTPTransport> inner;
    std::vector<WireRequest> sent;
};

size_t collect(char *data, size_t size, size_t count, void *out)
{
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

// Raw libcurl on one reused handle: the requests as recorded, each answer's status and body read.
class RawSender {
public:
    RawSender() : m_curl(curl_easy_init()) {}
    ~RawSender() { curl_easy_cleanup(m_curl); }
    RawSender(const RawSender &) = delete;
    RawSender &operator=(const RawSender &) = delete;

    // Returns the number of answers outside 200...299.
    int send(const std::vector<WireRequest> &requests)
    {
        int refused = 0;
        for (const WireRequest &r : requests) {
            curl_slist *headers = nullptr;
            for (const QByteArray &line : r.headerLines)
                headers = curl_slist_append(headers, line.constData());
            m_body.clear();
            curl_easy_setopt(m_curl, CURLOPT_URL, r.url.constData());
            if (r.method == "GET") {
                curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, nullptr);
                curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
            } else {
                curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, r.method.constData());
                curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, r.body.constData());
                curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
            }
            curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
            long status = 0;
            if (curl_easy_perform(m_curl) != CURLE_OK)
                ++refused;
            else if (curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status); status < 200 || status > 299)
                ++refused;
            curl_slist_free_all(headers);
        }
        return refused;
    }

private:
    CURL *m_curl;
    std::string m_body;
};

QString itemPath(int round, int i) { return QStringLiteral("items/note/%1-%2.json").arg(round).arg(i); }

void warm(StorageProvider &provider) { provider.write(QStringLiteral("items/note/warm.json"), "{}", WriteCondition::any()); }

void writeRound(StorageProvider &provider, const std::vector<QByteArray> &data, int round)
{
    for (int i = 0; i < itemCount; ++i)
        provider.write(itemPath(round, i), data[size_t(i)], WriteCondition::absent());
}

struct Figure {
    Times place, floor;
    size_t requests = 0; // a round's, as recorded
};

// One place: a recording pass on its own model, then the place's rounds on a second model and
// the recorded rounds sent raw to a third, taken in turns so that load hits both alike.
Figure measure(const std::vector<QByteArray> &data, std::atomic<ServiceModel *> &current,
               const std::function<std::shared_ptr<ServiceModel>()> &makeModel,
               const std::function<std::unique_ptr<StorageProvider>(std::shared_ptr<HTTPTransport>)> &makeProvider)
{
    auto curl = std::make_shared<CurlTransport>();
    std::vector<WireRequest> warmRequests;
    std::vector<std::vector<WireRequest>> rounds;
    {
        const auto model = makeModel();
        current = model.get();
        auto recorder = std::make_shared<RecordingTransport>(curl);
        const auto provider = makeProvider(recorder);
        warm(*provider);
        warmRequests = std::move(recorder->sent);
        for (int round = 1; round <= runs; ++round) {
            recorder->sent.clear();
            writeRound(*provider, data, round);
            rounds.push_back(std::move(recorder->sent));
        }
    }
    const auto placeModel = makeModel(), floorModel = makeModel();
    current = placeModel.get();
    const auto provider = makeProvider(curl);
    warm(*provider);
    RawSender raw;
    current = floorModel.get();
    int refused = raw.send(warmRequests);

    Figure figure;
    figure.requests = rounds.front().size();
    for (int round = 1; round <= runs; ++round) {
        current = placeModel.get();
        figure.place.all.push_back(millis([&] { writeRound(*provider, data, round); }));
        current = floorModel.get();
        figure.floor.all.push_back(millis([&] { refused += raw.send(rounds[size_t(round - 1)]); }));
    }
    current = nullptr;
    if (refused > 0)
        std::fprintf(stderr, "warning: the floor's model refused %d requests\n", refused);
    return figure;
}

// The old floor: the same bodies as plain PUTs to a server that answers "{}" at once.
Times trivialPuts(const std::vector<QByteArray> &data)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request &) { return LoopbackHttpServer::Reply::json(200, "{}"); });
    std::vector<WireRequest> puts;
    for (const QByteArray &body : data) {
        HTTPRequest request("PUT", server.url("/raw"));
        request.setHeader("Content-Type", "application/octet-stream");
        request.body = body;
        puts.push_back(wire(request));
    }
    RawSender raw;
    raw.send({puts.front()});
    Times times;
    for (int round = 0; round < runs; ++round)
        times.all.push_back(millis([&] { raw.send(puts); }));
    return times;
}

void print(const char *name, const Figure &f, double trivial)
{
    std::printf("%s_upload_ms: %.1f ms least, %.1f median (%zu requests a round)\n", name, f.place.least(),
                f.place.median(), f.requests);
    std::printf("%s_floor_ms: %.1f ms least, %.1f median (raw libcurl, same requests, same model)\n", name,
                f.floor.least(), f.floor.median());
    std::printf("%s_upload_ratio: %.2f least, %.2f median (target at most 1.5); over the trivial floor %.2f\n", name,
                f.place.least() / f.floor.least(), f.place.median() / f.floor.median(), f.place.least() / trivial);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<QByteArray> data = bodies();

    // One server for every model: the handler answers with the model of the moment.
    std::atomic<ServiceModel *> current{nullptr};
    LoopbackHttpServer server([&current](const LoopbackHttpServer::Request &r) {
        ServiceModel *model = current.load();
        return model ? model->handle(r) : LoopbackHttpServer::Reply::text(503, "no model");
    });
    const auto quiet = [](auto model) {
        model->keepLog = false;
        return std::shared_ptr<ServiceModel>(std::move(model));
    };

    const Figure dropbox = measure(
        data, current, [&] { return quiet(std::make_shared<FakeDropbox>()); },
        [&](std::shared_ptr<HTTPTransport> transport) -> std::unique_ptr<StorageProvider> {
            return std::make_unique<DropboxStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("dropbox-token")),
                                                            std::move(transport), QString(),
                                                            DropboxStorageProvider::Endpoints{server.url("/2/"), server.url("/2/")});
        });
    const Figure onedrive = measure(
        data, current, [&] { return quiet(std::make_shared<FakeGraph>(server.url("/v1.0/"), server.url("/", true))); },
        [&](std::shared_ptr<HTTPTransport> transport) -> std::unique_ptr<StorageProvider> {
            return std::make_unique<OneDriveStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("graph-token")),
                                                             std::move(transport), QString(),
                                                             OneDriveStorageProvider::Endpoints{server.url("/v1.0/")});
        });
    const Figure box = measure(
        data, current, [&] { return quiet(std::make_shared<FakeBox>(server.url("/2.0/"), server.url("/api/2.0/", true))); },
        [&](std::shared_ptr<HTTPTransport> transport) -> std::unique_ptr<StorageProvider> {
            return std::make_unique<BoxStorageProvider>(std::make_shared<TestTokens>(QStringLiteral("box-token")),
                                                        std::move(transport), QString(),
                                                        BoxStorageProvider::singleUploadLimit,
                                                        BoxStorageProvider::Endpoints{server.url("/2.0/"), server.url("/api/2.0/", true)});
        });
    const Times trivial = trivialPuts(data);

    std::printf("corpus: %d items of about 2 KB of fortunes, loopback, one thread, %d runs each\n", itemCount, runs);
    print("dropbox", dropbox, trivial.least());
    print("onedrive", onedrive, trivial.least());
    print("box", box, trivial.least());
    std::printf("raw_put_floor_ms: %.1f ms least, %.1f median (plain PUTs to a server answering at once)\n",
                trivial.least(), trivial.median());
    return 0;
}
