// 1,000 items of about 2 KB of fortunes (fixed seed) written through the Dropbox, OneDrive
// and Box places with the real transport to their service models on LoopbackHttpServer, each
// beside the floor: the same bodies as raw HTTP PUTs with one reused curl handle to a server
// of the same kind. Prints each figure and its ratio to the floor.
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

#include <cstdio>
#include <memory>

using namespace tovra;

namespace {

constexpr int itemCount = 1000;
constexpr int runs = 5; // medians: the machine is shared

std::vector<QByteArray> bodies()
{
    const QStringList corpus = bench::fortunes();
    std::vector<QByteArray> out;
    for (int i = 0; i < itemCount; ++i)
        out.push_back(bench::paragraphs(corpus, 2000, unsigned(1000 + i)).join(u'\n').toUtf8());
    return out;
}

double writeAll(StorageProvider &provider, const std::vector<QByteArray> &data)
{
    provider.write(QStringLiteral("items/note/warm.json"), "{}", WriteCondition::any()); // folders and connection
    int round = 0;
    return bench::medianMillis(runs, [&] {
        ++round;
        for (int i = 0; i < itemCount; ++i)
            provider.write(QStringLiteral("items/note/%1-%2.json").arg(round).arg(i), data[size_t(i)], WriteCondition::absent());
    });
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// The same bodies as plain PUTs over one reused handle: the cost of the wire alone.
double rawPuts(const std::vector<QByteArray> &data)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request &) { return LoopbackHttpServer::Reply::json(200, "{}"); });
    CURL *curl = curl_easy_init();
    curl_slist *headers = curl_slist_append(nullptr, "Expect:");
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    const QByteArray url = server.url("/raw").toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    const auto put = [&](const QByteArray &body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_perform(curl);
    };
    put("{}");
    const double ms = bench::medianMillis(runs, [&] {
        for (const QByteArray &body : data)
            put(body);
    });
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<QByteArray> data = bodies();
    auto transport = std::make_shared<CurlTransport>();

    double dropbox = 0, onedrive = 0, box = 0;
    {
        auto model = std::make_shared<FakeDropbox>();
        model->keepLog = false;
        LoopbackHttpServer server(model->handler());
        DropboxStorageProvider p(std::make_shared<TestTokens>(QStringLiteral("dropbox-token")), transport, QString(),
                                 {server.url("/2/"), server.url("/2/")});
        dropbox = writeAll(p, data);
    }
    {
        std::shared_ptr<FakeGraph> model;
        LoopbackHttpServer server([&model](const LoopbackHttpServer::Request &r) { return model->handle(r); });
        model = std::make_shared<FakeGraph>(server.url("/v1.0/"), server.url("/", true));
        model->keepLog = false;
        OneDriveStorageProvider p(std::make_shared<TestTokens>(QStringLiteral("graph-token")), transport, QString(),
                                  {server.url("/v1.0/")});
        onedrive = writeAll(p, data);
    }
    {
        std::shared_ptr<FakeBox> model;
        LoopbackHttpServer server([&model](const LoopbackHttpServer::Request &r) { return model->handle(r); });
        model = std::make_shared<FakeBox>(server.url("/2.0/"), server.url("/api/2.0/", true));
        model->keepLog = false;
        BoxStorageProvider p(std::make_shared<TestTokens>(QStringLiteral("box-token")), transport, QString(),
                             BoxStorageProvider::singleUploadLimit, {server.url("/2.0/"), server.url("/api/2.0/", true)});
        box = writeAll(p, data);
    }
    const double floor = rawPuts(data);

    std::printf("corpus: %d items of about 2 KB of fortunes, loopback, one thread, median of %d runs\n", itemCount, runs);
    std::printf("dropbox_upload_ms: %.1f ms\n", dropbox);
    std::printf("onedrive_upload_ms: %.1f ms\n", onedrive);
    std::printf("box_upload_ms: %.1f ms\n", box);
    std::printf("raw_put_floor_ms: %.1f ms\n", floor);
    std::printf("dropbox_upload_ratio: %.2f (target at most 1.5)\n", dropbox / floor);
    std::printf("onedrive_upload_ratio: %.2f (target at most 1.5)\n", onedrive / floor);
    std::printf("box_upload_ratio: %.2f (target at most 1.5)\n", box / floor);
    return 0;
}
