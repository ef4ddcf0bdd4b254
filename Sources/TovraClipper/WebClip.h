// One web clip as a browser extension sends it: read and checked from its JSON text, and
// turned into a note's title and blocks. Pure values; any thread.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraFoundation/Instant.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace tovra {

struct WebClip {
    enum class Mode { article, simplified, fullPage, selection, screenshot, bookmark };

    struct Image {
        QString hash{};     // lowercase hexadecimal SHA-256 of `data`
        QString mimeType{};
        QByteArray data{};

        // The hash computed from the bytes.
        static Image from(QByteArray data, QString mimeType);
        friend bool operator==(const Image &, const Image &) = default;
    };

    // Why a clip is refused; the first failing check decides.
    struct Problem {
        enum class Kind { unsupportedVersion, tooLarge, unreadable, invalidNoteID, invalidURL, htmlTooLarge,
                          tooManyImages, invalidImage };
        Kind kind = Kind::unreadable;
        std::int64_t version = 0; // the version found, for unsupportedVersion
        friend bool operator==(const Problem &, const Problem &) = default;
    };

    static constexpr std::int64_t currentVersion = 1;
    static constexpr qsizetype maxBytes = 67108864;
    static constexpr qsizetype maxImages = 200;
    static constexpr qsizetype maxImageBytes = 20971520;
    static constexpr qsizetype maxImagesBytes = 50331648;
    static constexpr int maxTitle = 500;
    static constexpr int maxText = 2000;
    static constexpr int maxTags = 30;
    static constexpr qsizetype maxURLBytes = 8192;
    static constexpr qsizetype maxHTMLLength = 16777216;
    static const QStringList &imageTypes();

    std::int64_t version = currentVersion;
    QString noteID{};
    Mode mode = Mode::article;
    QString url{};
    QString title{};
    std::optional<QString> siteName{};
    std::optional<QString> byline{};
    std::optional<QString> excerpt{};
    std::optional<QString> html{};
    std::vector<Image> images{};
    std::optional<QString> notebookID{};
    QStringList tags{};
    Instant capturedAt{};

    friend bool operator==(const WebClip &, const WebClip &) = default;

    // Decoded and checked, or a Problem. Oversized text is refused before any parsing.
    static std::variant<WebClip, Problem> read(const QByteArray &json);
    // The normalised copy, or the first Problem.
    std::variant<WebClip, Problem> checked() const;

    // One clean line: control and direction-override characters gone, white space collapsed,
    // at most `limit` characters and 4 × `limit` UTF-16 units.
    static QString line(const QString &text, int limit);

    static QString modeName(Mode mode);
    static std::optional<Mode> modeNamed(const QString &name);

    // --- The note made of a checked clip.
    // Asked only for the hashes of the clip's own pictures; none places nothing.
    using ImageResolver = std::function<std::optional<BlockKind>(const QString &hash, const QHash<QString, QString> &)>;

    QString noteTitle() const;
    // The address as a link, when the link policy admits it.
    std::optional<QString> link() const;
    // The pictures the note shows: only these become attachments.
    QSet<QString> shownImages() const;
    // "Clipped from <source>", the byline for articles, a divider.
    std::vector<Block> attribution() const;
    // The attribution and the body, canonical.
    std::vector<Block> blocks(const ImageResolver &image) const;
};

} // namespace tovra
