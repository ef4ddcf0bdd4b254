// A provider whose place must be readied before each sync of a target and finished after a
// successful one (the place of an encrypted library). The engine calls both on its own queue,
// inside the run, so stopping an engine waits for them as for the run itself.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QString>

namespace tovra {

// What readying and finishing a target's place did that the user is told of.
struct PlaceNews {
    // The library's vault secrets: taken from another device, or changed on both at once.
    enum class Secrets { unchanged, adopted, replacedOther };
    Secrets secrets = Secrets::unchanged;
    // A readable repository was turned into an encrypted one: the files overwritten, and those
    // it couldn't read and left as they were.
    bool converted = false;
    int overwritten = 0;
    int keptReadable = 0;
    friend bool operator==(const PlaceNews &, const PlaceNews &) = default;
};

class PreparedProvider {
public:
    virtual ~PreparedProvider() = default;
    // Readies an empty place for this library before anything else is written there; throws
    // PlaceRefusal for a place holding anything else.
    virtual void prepareRepository() = 0;
    // What the target's last beforeSync and afterSync did, once; any thread.
    virtual PlaceNews takeNews(const QString &target) = 0;
    // Blocks. Throws to stop the run before anything is synced (PlaceRefusal among others).
    virtual void beforeSync(const QString &target) = 0;
    // Blocks. After the run pulled and pushed without a failure.
    virtual void afterSync(const QString &target) = 0;
};

// The place holds a repository this library must not sync with, or a file of it that doesn't
// open. No text: the sync service words it.
class PlaceRefusal : public AppError {
public:
    enum class Kind { readable, anotherLibrary, otherKeys, damagedFile };
    explicit PlaceRefusal(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;
    friend bool operator==(const PlaceRefusal &a, const PlaceRefusal &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace tovra
