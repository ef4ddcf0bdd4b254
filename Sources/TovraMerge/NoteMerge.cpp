/*
 * Carries a caret from one text to another by pairing their code units with lcs.
 */
#include "TovraMerge/NoteMerge.h"

#include <algorithm>

namespace tovra {

qsizetype NoteMerge::mapPosition(qsizetype position, QStringView from, QStringView to)
{
    const qsizetype clamped = std::clamp<qsizetype>(position, 0, from.size());
    if (from.size() > INT32_MAX || to.size() > INT32_MAX)
        return std::min(clamped, to.size());
    const auto partner = lcs(int(from.size()), int(to.size()),
                             [&](int i, int j) { return from[i] == to[j]; });
    if (!partner)
        return std::min(clamped, to.size());
    // Walks back to the nearest paired unit: from "abc" to "axc", position 2 finds b unpaired,
    // then a at 0, and gives 1.
    for (qsizetype k = clamped - 1; k >= 0; --k) {
        const int p = (*partner)[std::size_t(k)];
        if (p >= 0)
            return p + 1;
    }
    return 0;
}

} // namespace tovra
