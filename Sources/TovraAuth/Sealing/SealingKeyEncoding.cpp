/*
 * Turns bytes into unpadded base64url and back, refusing on decode what the encoder would not have
 * written. point() builds on data() and adds length, prefix and curve checks, with nullopt for a
 * bad key.
 */
#include "TovraAuth/Sealing/SealingKeyEncoding.h"

#include "TovraCrypto/HashToCurve.h"

namespace tovra::SealingKeyEncoding {

namespace {

bool isURLAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

QString base64URL(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> data(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    // Each character carries 6 bits, so one left over, as in 5 characters, can't complete a byte.
    if (utf8.size() % 4 == 1)
        return std::nullopt;
    for (char c : utf8)
        if (!isURLAlphabet(c))
            return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(utf8, QByteArray::Base64UrlEncoding
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // A last character with non-zero unused bits decodes too: only the canonical spelling stays.
    if (base64URL(decoded.decoded).toUtf8() != utf8 || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QByteArray> point(const QString &text)
{
    auto bytes = data(text);
    if (!bytes || bytes->size() != 65 || bytes->at(0) != 0x04)
        return std::nullopt;
    try {
        // Called only for its exception: 65 bytes starting with 04 (1 + 32 + 32) may still name no
        // point on the curve.
        P256PublicKey::fromX963(*bytes);
    } catch (const P256Point::Failure &) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace tovra::SealingKeyEncoding
