// Where a note was written: a rounded coordinate, its accuracy, when it was taken,
// an optional place name and a short source tag. Every way of making one validates
// and normalises, so a held location is always canonical. A plain value; any thread.
#pragma once

#include "TovraFoundation/Instant.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>
#include <ostream>

namespace tovra {

struct NoteLocation {
    static constexpr int decimals = 3;
    static constexpr double minimumAccuracy = 100;
    static constexpr double maximumAccuracy = 10'000'000;
    static constexpr qsizetype maxPlaceLength = 200; // UTF-16 code units

    double latitude = 0;
    double longitude = 0;
    double accuracy = minimumAccuracy;
    Instant capturedAt;
    std::optional<QString> place = std::nullopt;
    QString source;

    // Validates and normalises raw values; absent when a number is not finite, a coordinate
    // is out of range (checked before rounding, bounds inclusive) or the accuracy is
    // outside 0...10,000,000.
    static std::optional<NoteLocation> make(double latitude, double longitude, double accuracy,
                                            Instant capturedAt, std::optional<QString> place,
                                            const QString &source);
    // From the JSON object form; absent for anything that is not a valid location.
    static std::optional<NoteLocation> fromJSON(const JSONValue *json);
    // From the compact text form; absent for absent text, text nested deeper than 192
    // levels (refused before parsing), text that is not JSON, or an invalid location.
    static std::optional<NoteLocation> fromJSONText(const std::optional<QString> &text);

    // {"accuracy","capturedAt","latitude","longitude","place"?,"source"}; no "place" key without a place.
    JSONValue json() const;
    // The object as compact sorted JSON; deterministic, so equal values give equal texts.
    // "null" if it cannot be written.
    QString jsonText() const;

    // For reading, always with a full stop: "52.520° N, 13.405° E".
    QString coordinateText() const;
    // The place when there is one, else coordinateText().
    QString displayText() const;
    // The signed coordinate "-33.869, 151.209"; with a place "Sydney (-33.869, 151.209)".
    QString copyText() const;
    // The place on a web map: https, "ll" the signed coordinate and "q" displayText(), both
    // percent-encoded.
    QUrl mapsURL() const;
    static constexpr char mapsBase[] = "https://maps.google.com/";

    // A copy with the place replaced by normalizedPlace(place); absent clears it.
    NoteLocation withPlace(const std::optional<QString> &place) const;

    // White space and control runs become one space, ends trimmed, cut to 200 UTF-16
    // units on a scalar boundary; absent when nothing remains.
    static std::optional<QString> normalizedPlace(const QString &place);
    // Kept when 1-32 bytes of a-z and 0-9 starting with a letter; otherwise "unknown".
    static QString normalizedSource(const QString &source);
    // To three decimals, halves towards positive infinity; zero is positive zero.
    static double round(double coordinate);

    friend bool operator==(const NoteLocation &, const NoteLocation &) = default;
    std::size_t hash() const;
};

void PrintTo(const NoteLocation &location, std::ostream *os);

} // namespace tovra

template <>
struct std::hash<tovra::NoteLocation> {
    std::size_t operator()(const tovra::NoteLocation &v) const { return v.hash(); }
};
