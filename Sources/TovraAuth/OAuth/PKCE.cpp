/*
 * Makes the verifier kept for the code exchange and the challenge sent ahead in the authorise
 * address; both use base64URL, whose output needs no escaping in an address.
 */
#include "TovraAuth/OAuth/PKCE.h"

#include "TovraPlatform/SecureRandom.h"

#include <QtCore/QCryptographicHash>

namespace tovra::PKCE {

QString base64URL(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString verifier()
{
    return base64URL(SecureRandom::bytes(48));
}

QString challenge(const QString &verifier)
{
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace tovra::PKCE
