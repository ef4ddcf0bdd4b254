// PKCE (S256) verifiers and challenges, and unpadded Base64url. Any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tovra::PKCE {

// 48 bytes of the secure random source as Base64url: 64 characters. Also every sign-in's state.
QString verifier();
// Base64url of the SHA-256 of the verifier's UTF-8 bytes: 43 characters.
QString challenge(const QString &verifier);
QString base64URL(const QByteArray &data);

} // namespace tovra::PKCE
