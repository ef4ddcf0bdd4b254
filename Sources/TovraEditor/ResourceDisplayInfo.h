// What the editor shows of an attachment before (or instead of) its bytes: name, type, size,
// kind, size in points and whether it is there yet. A plain value; any thread.
#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace tovra {

struct ResourceDisplayInfo {
    enum class Kind { image, pdf, file };
    enum class State { ready, importing, missing, failed };

    QString id;
    QString filename;
    std::optional<QString> typeIdentifier;
    std::optional<std::int64_t> byteSize;
    Kind kind = Kind::file;
    std::optional<QSizeF> pointSize;
    std::optional<std::int64_t> pageCount;
    State state = State::missing;
    QString failure; // the text of a failed state

    friend bool operator==(const ResourceDisplayInfo &, const ResourceDisplayInfo &) = default;
};

} // namespace tovra
