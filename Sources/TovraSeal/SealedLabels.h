// The fixed ASCII labels of the sealed-note format, used without terminator or length.
// Every sealed file depends on these bytes: never change them.
#pragma once

#include <QtCore/QByteArray>

#include <string_view>

namespace tovra::SealedLabels {

// Start of the HKDF info of a slot's key-encryption key.
inline constexpr std::string_view kekInfo = "TovraNotes sealed kek v01";
// Start of the HMAC message of a recipient tag.
inline constexpr std::string_view tagLabel = "TovraNotes sealed slot tag v1";
// Start of the additional data of a slot's wrapped content key.
inline constexpr std::string_view wrapAAD = "TNTN wrap";
// Hash-to-curve domain-separation tag of the PIN mask point.
inline constexpr std::string_view maskTag = "TovraNotes-Sealed-PIN-Mask-V01-CS1-P256_XMD:SHA-256_SSWU_RO_";
// Start of the HKDF info of the sender key.
inline constexpr std::string_view senderKeyInfo = "TovraNotes sealed note sender key v1";
// Start of the HMAC message of a sender MAC.
inline constexpr std::string_view senderLabel = "TovraNotes sealed sender MAC v01";

inline QByteArray bytes(std::string_view label)
{
    return QByteArray(label.data(), qsizetype(label.size()));
}

static_assert(kekInfo.size() == 25);
static_assert(tagLabel.size() == 29);
static_assert(wrapAAD.size() == 9);
static_assert(maskTag.size() == 60);
static_assert(senderKeyInfo.size() == 36);
static_assert(senderLabel.size() == 32);

} // namespace tovra::SealedLabels
