// Pictures read from HTML img elements (`PastedImage`) and what one becomes when it cannot
// be stored. The rules for fetching remote pictures join `RemoteImagePolicy` with the
// remote picture work. Pure; any thread.
#pragma once

#include "TovraCore/Blocks.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <optional>

namespace tovra {

struct RemoteImagePolicy {
    // The longest picture source text, in UTF-16 code units.
    static constexpr qsizetype maxSourceLength = 37748736;
};

struct PastedImage {
    QString src{};
    std::optional<QString> alt{};
    std::optional<double> width{};
    std::optional<double> height{};

    // What a pasted picture becomes.
    struct Outcome {
        enum class Kind : std::uint8_t { block, link, drop };
        Kind kind = Kind::drop;
        std::optional<BlockKind> block{};
        QString href{};
        QString text{};

        static Outcome makeBlock(BlockKind kind) { return Outcome{Kind::block, std::move(kind), {}, {}}; }
        static Outcome makeLink(QString href, QString text) { return Outcome{Kind::link, {}, std::move(href), std::move(text)}; }
        static Outcome drop() { return Outcome{}; }
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    // From an img element's attributes; absent without a usable source or for a tracking pixel.
    static std::optional<PastedImage> fromAttributes(const QHash<QString, QString> &attributes);

    // The alternative text, else the source.
    QString fallbackText() const;
    // The picture's web source as a link, when it is one the link policy admits.
    std::optional<QString> fallbackHref() const;
    // A link to the web source, else the alternative text, else nothing.
    Outcome fallback() const;

    friend bool operator==(const PastedImage &, const PastedImage &) = default;
};

} // namespace tovra
