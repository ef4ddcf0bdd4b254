// Marks on stored documents: a keyed hash the store records beside the document bytes it has
// validated and written, so that reading the same bytes back can skip the full schema check.
// The key never lives in the library file: bytes damaged on disk, changed by another program or
// brought in with a library file from elsewhere fail their mark and are checked in full. An
// empty key marks nothing and vouches for nothing. Immutable; any thread.
#pragma once

#include <QtCore/QByteArray>

#include <cstdint>

namespace tovra {

class DocumentMarks {
public:
    DocumentMarks() = default;
    explicit DocumentMarks(QByteArray key) : m_key(std::move(key)) {}

    bool enabled() const { return !m_key.isEmpty(); }
    // The mark of `json` stored at `schemaVersion`; empty when disabled.
    QByteArray mark(const QByteArray &json, std::int64_t schemaVersion) const;
    // Whether `mark` is this key's mark of exactly these bytes at this version.
    bool vouches(const QByteArray &mark, const QByteArray &json, std::int64_t schemaVersion) const;

private:
    QByteArray m_key;
};

} // namespace tovra
