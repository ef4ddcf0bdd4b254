// The one error of the vault: a kind and, for `damaged` and `storage`, a short detail. A
// `damaged` detail names the part at fault (a bare file name or a few words, never a path):
// the lock screen shows it. A plain value; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

#include <iosfwd>

namespace tovra {

class VaultError : public AppError {
public:
    enum class Kind { damaged, storage, noVault, alreadyEncrypted, notEnoughSpace, tooLarge };

    static VaultError damaged(const QString &what) { return {Kind::damaged, what}; }
    static VaultError storage(const QString &reason) { return {Kind::storage, reason}; }
    static VaultError noVault() { return {Kind::noVault, {}}; }
    static VaultError alreadyEncrypted() { return {Kind::alreadyEncrypted, {}}; }
    static VaultError notEnoughSpace() { return {Kind::notEnoughSpace, {}}; }
    static VaultError tooLarge() { return {Kind::tooLarge, {}}; }
    // notEnoughSpace for ENOSPC and EDQUOT, else storage(strerror).
    static VaultError fromErrno(int error);

    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }

    friend bool operator==(const VaultError &a, const VaultError &b)
    {
        return a.m_kind == b.m_kind && a.m_detail == b.m_detail;
    }

private:
    VaultError(Kind kind, const QString &detail);

    Kind m_kind;
    QString m_detail;
};

const char *kindName(VaultError::Kind kind);
void PrintTo(const VaultError &error, std::ostream *os);

} // namespace tovra
