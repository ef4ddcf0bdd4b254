// Binary values of the sealing texts (key ids, hashes, public keys) as canonical unpadded
// base64url: every value has exactly one accepted spelling. Pure; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace tovra::SealingKeyEncoding {

// The bytes, when the text is the canonical unpadded base64url spelling of a non-empty value.
std::optional<QByteArray> data(const QString &base64URL);
// The 65 bytes, when they also are a P-256 public key in uncompressed X9.63 form on the curve
// (compressed and hybrid forms refused).
std::optional<QByteArray> point(const QString &text);
// Unpadded base64url of the bytes.
QString base64URL(const QByteArray &bytes);

} // namespace tovra::SealingKeyEncoding
