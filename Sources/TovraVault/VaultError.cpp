/*
 * Turns vault failures into one error value with a readable message. The constructor joins the
 * kind's name from kindName with the detail, and fromErrno picks the kind for a system error
 * number.
 */
#include "TovraVault/VaultError.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace tovra {

// A detail goes in parentheses: storage with the detail "retired" reads
// VaultError.storage(retired), while noVault has none and reads VaultError.noVault.
VaultError::VaultError(Kind kind, const QString &detail)
    : AppError(detail.isEmpty() ? std::string("VaultError.") + kindName(kind)
                                : std::string("VaultError.") + kindName(kind) + "(" + detail.toStdString() + ")"),
      m_kind(kind), m_detail(detail)
{
}

VaultError VaultError::fromErrno(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return notEnoughSpace();
    return storage(QString::fromLocal8Bit(std::strerror(error)));
}

const char *kindName(VaultError::Kind kind)
{
    switch (kind) {
    case VaultError::Kind::damaged:
        return "damaged";
    case VaultError::Kind::storage:
        return "storage";
    case VaultError::Kind::noVault:
        return "noVault";
    case VaultError::Kind::alreadyEncrypted:
        return "alreadyEncrypted";
    case VaultError::Kind::notEnoughSpace:
        return "notEnoughSpace";
    case VaultError::Kind::tooLarge:
        return "tooLarge";
    }
    // Reached only by a value that is no enumerator.
    return "unknown";
}

void PrintTo(const VaultError &error, std::ostream *os)
{
    *os << error.what();
}

} // namespace tovra
