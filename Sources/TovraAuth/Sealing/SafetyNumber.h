// Safety numbers: 60 digits two people compare to check that each seals to the other's real
// devices. Each half comes from one person's address and device keys; the halves are ordered
// by address, so both sides see the same number. Pure; any thread (5201 SHA-512 per half).
#pragma once

#include "TovraAuth/Sealing/SealingDeviceList.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace tovra::SafetyNumber {

struct Party {
    QString email; // normalised; used byte for byte
    std::vector<PublishedSealingKey> keys;
};

inline constexpr int iterations = 5200;

// One party's 30 digits; the order of the keys doesn't matter, repeats do.
QString digits(const QString &email, const std::vector<PublishedSealingKey> &keys);
// Both halves, the smaller address (by UTF-8 bytes) first; with equal addresses `a` first.
QString number(const Party &a, const Party &b);
// Runs of five characters, the last one shorter when the length isn't a multiple of five.
QStringList groups(const QString &digits);

} // namespace tovra::SafetyNumber
