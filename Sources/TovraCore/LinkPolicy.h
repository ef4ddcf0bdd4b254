// The one gate for link targets entering a document (`LinkPolicy`): web, e-mail, telephone
// and note links are admitted, everything else refused; plus links to other notes
// (`NoteLink`) and finding links in plain text. Pure functions; callable from any thread.
#pragma once

#include <QtCore/QString>

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <vector>

namespace tovra {

// A link to a note, optionally to a block anchor inside it: "tovranotes://note/<id>[#<anchor>]".
struct NoteLink {
    QString noteID{};
    std::optional<QString> anchorID{};

    static constexpr const char *prefix = "tovranotes://note/";

    // The target text. No escaping.
    QString href() const;
    // A note link from a target text: exact prefix, canonical lowercase identifiers, and an
    // anchor only after a single "#". Absent otherwise.
    static std::optional<NoteLink> fromHref(QStringView href);
    // ID::isCanonical.
    static bool isCanonicalID(QStringView text);

    friend bool operator==(const NoteLink &, const NoteLink &) = default;
    std::size_t hash() const;
};

void PrintTo(const NoteLink &link, std::ostream *os);

struct LinkPolicy {
    // Largest admitted target, in UTF-16 code units.
    static constexpr int maxLength = 2048;
    // Link detection runs only on texts of 1 to this many UTF-16 code units.
    static constexpr int maxDetectionLength = 200000;

    // A note link, or an http(s)/mailto/tel target without spaces or controls, of 1 to 2048 units.
    static bool isAllowed(QStringView href);
    // Trims, drops tabs and line breaks, writes spaces as %20; the result if admitted.
    static std::optional<QString> sanitize(QStringView href);

    struct DetectedLink {
        qsizetype location = 0; // UTF-16 code units
        qsizetype length = 0;
        QString href{};
        friend bool operator==(const DetectedLink &, const DetectedLink &) = default;
    };
    // Admitted links found in plain text, in text order.
    static std::vector<DetectedLink> detectLinks(const QString &text);
};

} // namespace tovra
