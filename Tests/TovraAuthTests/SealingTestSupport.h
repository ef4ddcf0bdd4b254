// Devices with real P-256 keys for the sealing tests, and a quick way to sign a text as a
// device list or confirmation.
#pragma once

#include "TovraAuth/Sealing/SealingDeviceList.h"
#include "TovraAuth/Sealing/SealingKeyEncoding.h"
#include "TovraAuth/Sealing/SealingLabels.h"
#include "TovraCrypto/P256.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tovra::test {

struct SealingDevice {
    QString id;
    P256KeyAgreementPrivateKey agreement = P256KeyAgreementPrivateKey::generate();
    P256SigningPrivateKey signing = P256SigningPrivateKey::generate();
    QString name;

    explicit SealingDevice(QString deviceName, char idByte = 'a')
        : id(SealingKeyEncoding::base64URL(QByteArray(16, idByte))), name(std::move(deviceName)) {}

    QByteArray signer() const { return signing.publicKey().x963Representation(); }
    PublishedSealingKey key(std::optional<Instant> created = Instant(1'700'000'000)) const
    {
        return {id, agreement.publicKey().x963Representation(), signer(), name, created, std::nullopt};
    }
    SealingSign sign() const
    {
        return [key = signing](const QByteArray &data) { return key.signature(data); };
    }
    // A signature of the text under a label, for texts built by hand.
    QByteArray signText(std::string_view label, const QByteArray &text) const
    {
        return signing.signature(SealingLabels::bytes(label) + '\0' + text);
    }
};

inline const QString anaEmail = QStringLiteral("ana@example.org");

} // namespace tovra::test
