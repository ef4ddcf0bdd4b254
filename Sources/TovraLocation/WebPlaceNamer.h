// Place names from a reverse-geocoding web service: one GET of
// <server>reverse?format=jsonv2&lat=…&lon=…&zoom=10 with the three-decimal coordinate, an
// identifying User-Agent and the locale's Accept-Language. Requests go one at a time, at least
// `spacing` apart (the public server allows one a second). Any failure (transport, status,
// body over 1 MiB, an answer PlaceNameReply can't read) names nothing and says nothing.
// Called on the main thread; the requests run on a queue of the namer's own.
#pragma once

#include "TovraLocation/LocationFixing.h"

#include <QtCore/QUrl>

#include <chrono>
#include <memory>

namespace tovra {

class HTTPTransport;

class WebPlaceNamer final : public PlaceNaming {
public:
    struct Options {
        QUrl server;              // from usableServer()
        QString acceptLanguage;   // e.g. "de-DE, de;q=0.9"; left out when empty
        std::chrono::milliseconds spacing{1000};
        double timeout = 10;      // seconds without a byte moving
    };
    static constexpr char userAgent[] = "TovraNotes/0.1 (place names of note locations)";
    static constexpr char defaultServer[] = "https://nominatim.openstreetmap.org/";

    // The server a setting names, with a trailing "/"; none for an empty setting (place names
    // off) or a server that isn't https (plain http only to 127.0.0.1 or ::1, for tests).
    static std::optional<QUrl> usableServer(const QString &setting);
    // "de-DE, de;q=0.9" for German (Germany); the language alone when there is no country.
    static QString acceptLanguage(const QLocale &locale);

    WebPlaceNamer(std::shared_ptr<HTTPTransport> transport, Options options);
    // Ends a request under way and waits for the queue.
    ~WebPlaceNamer() override;

    QFuture<std::optional<QString>> placeName(double latitude, double longitude) override;
    // The request for a coordinate, as sent.
    QUrl requestURL(double latitude, double longitude) const;

private:
    struct Queue;
    std::shared_ptr<HTTPTransport> m_transport;
    Options m_options;
    std::unique_ptr<Queue> m_queue;
};

} // namespace tovra
