// Place names remembered by their three-decimal coordinate for as long as the cache lives: a
// known name is answered without asking, a miss asks the wrapped namer and keeps what it
// names. Nothing is kept for an empty answer, so the next lookup asks again. Two misses for
// one key at once both ask; the later answer stays. Any thread; an answer that arrives after
// the cache is gone is dropped.
#pragma once

#include "TovraLocation/LocationFixing.h"

#include <memory>

namespace tovra {

class PlaceNameCache final : public PlaceNaming {
public:
    explicit PlaceNameCache(std::shared_ptr<PlaceNaming> namer);
    ~PlaceNameCache() override;

    QFuture<std::optional<QString>> placeName(double latitude, double longitude) override;
    // "%.3f,%.3f" with full stops: the coordinate as a NoteLocation holds it.
    static QString key(double latitude, double longitude);

private:
    struct Names;
    std::shared_ptr<PlaceNaming> m_namer;
    std::shared_ptr<Names> m_names;
};

} // namespace tovra
