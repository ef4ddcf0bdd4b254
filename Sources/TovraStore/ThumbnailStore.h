// The thumbnail file store: one preview picture per attachment content, named by the
// content's SHA-256 under a root folder. A small value holding only its root; it takes no
// locks and any thread may use it.
#pragma once

#include "TovraCore/Instant.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace tovra {

class ThumbnailStore {
public:
    explicit ThumbnailStore(QString root) : m_root(std::move(root)) {}

    const QString &root() const { return m_root; }

    // "<root>/<first two>/<sha256>"; none unless the text is 64 lower-case hex digits.
    std::optional<QString> url(const QString &sha256) const;

    // Deletes the thumbnails of valid names that aren't kept, and "."-named temporary
    // files last changed more than an hour before `now` (a younger one may be a write
    // under way). Folders stay, other names are left. The number of files deleted.
    int remove(const QSet<QString> &keeping, Instant now = Instant::now()) const;

private:
    QString m_root;
};

} // namespace tovra
