// Pictures read from HTML img elements (`PastedImage`) and what one becomes when it cannot
// be stored. The rules for fetching remote pictures join `RemoteImagePolicy` with the
// remote picture work. Pure; any thread.
#pragma once

#include "TovraCore/Blocks.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tovra {

struct RemoteImagePolicy {
    static constexpr qint64 maxBytes = 26214400;
    static constexpr int maxPerPaste = 50;
    static constexpr int maxRedirects = 5;
    static constexpr int requestTimeoutSeconds = 20;
    static constexpr int downloadTimeoutSeconds = 60;
    static constexpr int maxAttempts = 8;
    // The longest picture source text, in UTF-16 code units.
    static constexpr qsizetype maxSourceLength = 37748736;

    // Recognised picture formats; the raw value is the file extension.
    enum class ImageType : std::uint8_t { png, jpeg, gif, webp, heic };
    static constexpr std::array<ImageType, 5> allImageTypes{ImageType::png, ImageType::jpeg, ImageType::gif,
                                                            ImageType::webp, ImageType::heic};
    static QString rawValue(ImageType type);
    static std::optional<ImageType> imageType(const QString &rawValue);
    static QString fileExtension(ImageType type) { return rawValue(type); }
    static QString mimeType(ImageType type);
    static QString typeIdentifier(ImageType type);

    // A web address split by our own rules, so the host judged is exactly the host fetched.
    struct WebAddress {
        QString scheme{}; // lower case
        QString host{};   // as written, lower case, brackets kept for IPv6
        std::optional<int> port{};
        QString path{};  // from the first "/" up to "?" or "#"
        std::optional<QString> query{};
        std::optional<QString> fragment{};
        bool hasUserInfo = false;

        static std::optional<WebAddress> split(QStringView url);
        QString toString() const;
        friend bool operator==(const WebAddress &, const WebAddress &) = default;
    };

    // The HTTPS address a picture source may be fetched from: public hosts only.
    static std::optional<QString> downloadURL(const QString &source);
    static bool isAllowedHost(const QString &host);
    // 4 bytes for an IPv4 text, 16 for IPv6; no brackets, no zone, no short forms.
    static std::optional<QByteArray> ipAddress(const QString &text);
    static bool isPublic(const QByteArray &address);
    static bool isPublicV4(const QByteArray &address);
    // Only the first bytes decide; a claimed MIME type never does.
    static std::optional<ImageType> sniff(const QByteArray &bytes);

    struct InlineImage {
        QByteArray bytes{};
        ImageType type = ImageType::png;
        friend bool operator==(const InlineImage &, const InlineImage &) = default;
    };
    static std::optional<InlineImage> inlineImage(const QString &source);
    static QString filename(const QString &url, ImageType type);
    static int retryDelaySeconds(int afterAttempt);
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
