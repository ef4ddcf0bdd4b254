#include "TovraNotes/Services/Vault.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

namespace tovra {

VaultLock::VaultLock(QString vaultFolder, std::optional<QString> notice, QObject *parent)
    : QObject(parent), notice(std::move(notice)), m_directory(std::move(vaultFolder))
{
    QFile file(QDir(m_directory).filePath(QStringLiteral("vault.json")));
    QJsonParseError parsed{};
    QJsonDocument document;
    if (file.open(QIODevice::ReadOnly))
        document = QJsonDocument::fromJson(file.readAll(), &parsed);
    if (file.isOpen() && parsed.error == QJsonParseError::NoError && document.isObject())
        manifest = document.object();
    else
        error = QStringLiteral("This library's vault file (vault.json) can't be read. Nothing was changed.");
}

VaultSession::VaultSession(const VaultOpened &opened, bool highRisk, QObject *parent)
    : QObject(parent), m_warning(warningFor(opened.droppedChanges, opened.rolledBack)), m_highRisk(highRisk)
{
}

std::optional<QString> VaultSession::warningFor(std::int64_t droppedChanges, bool rolledBack)
{
    QStringList parts;
    if (rolledBack)
        parts << QStringLiteral("These notes are an older copy than this Mac last saw: changes made since may be "
                                "missing (a backup restored, or the files replaced).");
    if (droppedChanges >= 1)
        parts << QStringLiteral("%1 saved change%2 couldn't be read back and were set aside (in the vault's "
                                "\u201Cdamaged\u201D folder).")
                     .arg(droppedChanges)
                     .arg(droppedChanges == 1 ? QString() : QStringLiteral("s"));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char(' '));
}

bool VaultSession::endPairing(bool)
{
    ++m_pairingEnds;
    return false;
}

} // namespace tovra
