// The storage places' one error, and the cancellation of a sync. Plain values thrown as
// exceptions; any thread. No user-facing text: the sync service words them.
#pragma once

#include <QtCore/QString>

#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace tovra {

class URLError;

struct RemoteRevision {
    QString value;
    RemoteRevision() = default;
    explicit RemoteRevision(QString v) : value(std::move(v)) {}
    friend bool operator==(const RemoteRevision &, const RemoteRevision &) = default;
};

class StorageError : public std::exception {
public:
    enum class Kind {
        offline,
        authenticationRequired,
        rateLimited,
        quotaExceeded,
        permissionDenied,
        conflict,
        corrupt,
        unavailable,
        notConfigured,
        accountSignInRequired,
    };

    static StorageError offline() { return StorageError(Kind::offline); }
    static StorageError authenticationRequired() { return StorageError(Kind::authenticationRequired); }
    static StorageError rateLimited(double retryAfter);
    static StorageError quotaExceeded() { return StorageError(Kind::quotaExceeded); }
    static StorageError permissionDenied() { return StorageError(Kind::permissionDenied); }
    static StorageError conflict(std::optional<RemoteRevision> current);
    static StorageError corrupt(QString what);
    static StorageError unavailable(QString what);
    static StorageError notConfigured() { return StorageError(Kind::notConfigured); }
    static StorageError accountSignInRequired() { return StorageError(Kind::accountSignInRequired); }
    // The one rule for transport failures of every HTTP place: offline for the codes that mean
    // no network (no connection, lost, host not found or refusing, time-out, look-up failed,
    // data not allowed, roaming off), else unavailable with the code in decimal.
    static StorageError mapped(const URLError &error);

    Kind kind() const { return m_kind; }
    double retryAfter() const { return m_retryAfter; }                         // rateLimited
    const std::optional<RemoteRevision> &current() const { return m_current; } // conflict
    const QString &text() const { return m_text; }                             // corrupt, unavailable

    // The case and its payload, e.g. "corrupt(item hash)"; safe to log.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const StorageError &a, const StorageError &b);

private:
    explicit StorageError(Kind kind);

    Kind m_kind;
    double m_retryAfter = 0;
    std::optional<RemoteRevision> m_current;
    QString m_text;
    std::string m_what;
};

void PrintTo(const StorageError &error, std::ostream *os);

// A sync run, a provider call or a store call was cancelled. Never a StorageError, so no
// caller mistakes it for a failure of the storage place.
struct Cancelled : std::exception {
    const char *what() const noexcept override { return "Cancelled"; }
};

} // namespace tovra
