// Ink fragments for the paper merge and the eraser: where a fragment lies along the stroke
// it was cut from, cutting one out of a stroke's inline points, and its name-based id, so
// the same cut gets the same id on every device. Pure functions: callable from any thread.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace tovra {

struct NoteMergeInk {
    static constexpr const char *paperFragmentNamespace = "6f0c2a4e-93d1-5b7a-8e25-1c4d7f9b3a60";

    // Where a stroke lies along the whole stroke first drawn, in point parameters.
    struct Source {
        QString origin;
        double from = 0;
        double to = 0;
        friend bool operator==(const Source &, const Source &) = default;
    };

    // From the node's "attrs": its "src", or the whole of its own points.
    static std::optional<Source> sourceOf(const JSONValue &node);
    // Parameters of a fragment's points: the ends when fractional, the whole numbers between.
    static std::vector<double> fragmentParams(double from, double to);
    // Parameters of a stroke's n points over [from, to]; none when n fits no known layout.
    static std::optional<std::vector<double>> pointParams(double from, double to, std::int64_t n);
    // The "attrs" of the part of a stroke between two parameters; none for a sealed stroke,
    // a range outside it, or points that don't decode.
    static std::optional<JSONValue::Object> cutInkFragment(const JSONValue::Object &attrs, const QString &origin,
                                                           double from, double to);
    static QString fragmentID(const QString &origin, double from, double to);
    // RFC 4122 name-based UUID (SHA-1), lowercase.
    static QString uuidV5(const QString &nameSpace, const QString &name);
};

} // namespace tovra
