#include "TovraStore/DocumentMarks.h"

#include <QtCore/QMessageAuthenticationCode>

namespace tovra {

namespace {

// Bumped whenever what validation accepts changes within one schema version, so marks made
// under the older rules stop vouching.
constexpr char kMarkPurpose[] = "tovranotes document mark 1";

} // namespace

QByteArray DocumentMarks::mark(const QByteArray &json, std::int64_t schemaVersion) const
{
    if (!enabled())
        return {};
    QMessageAuthenticationCode mac(QCryptographicHash::Blake2b_256, m_key);
    mac.addData(kMarkPurpose, qsizetype(sizeof kMarkPurpose));
    const QByteArray version = QByteArray::number(qint64(schemaVersion));
    mac.addData(version.constData(), version.size() + 1); // with its terminating zero
    mac.addData(json);
    return mac.result();
}

bool DocumentMarks::vouches(const QByteArray &given, const QByteArray &json, std::int64_t schemaVersion) const
{
    if (!enabled() || given.isEmpty())
        return false;
    const QByteArray expected = mark(json, schemaVersion);
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

} // namespace tovra
