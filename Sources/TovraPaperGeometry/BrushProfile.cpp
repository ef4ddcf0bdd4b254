/*
 * Keeps the pen constants in one table that is built on first use. The accessors index into it and
 * the lookup by name scans it, so both hand out references to the same entries, which stay valid
 * until the program ends.
 */
#include "TovraPaperGeometry/BrushProfile.h"

namespace tovra {

const std::vector<BrushProfile> &BrushProfile::all()
{
    using C = Cap;
    using B = Blend;
    // The order is fixed: the accessors below use positions 0 to 4, so an entry put in between
    // would shift the pens they return.
    static const std::vector<BrushProfile> profiles = {
        {QStringLiteral("fountain"), 1.6, 1.0, 1.1, 0.35, 1.5, 0, std::nullopt, C::round, B::normal},
        {QStringLiteral("ballpoint"), 1.2, 1.0, 0.2, 0, 1.5, 0, std::nullopt, C::round, B::normal},
        {QStringLiteral("pencil"), 1.0, 0.9, 0.3, 0, 1.5, 1.2, 0.45, C::round, B::normal},
        {QStringLiteral("marker"), 5.0, 1.0, 0, 0, 1.5, 0, std::nullopt, C::round, B::normal},
        {QStringLiteral("highlighter"), 14.0, 0.35, 0, 0, 1.5, 0, std::nullopt, C::flat, B::multiply},
    };
    return profiles;
}

const BrushProfile &BrushProfile::fountain() { return all()[0]; }
const BrushProfile &BrushProfile::ballpoint() { return all()[1]; }
const BrushProfile &BrushProfile::pencil() { return all()[2]; }
const BrushProfile &BrushProfile::marker() { return all()[3]; }
const BrushProfile &BrushProfile::highlighter() { return all()[4]; }

const BrushProfile &BrushProfile::named(const QString &name)
{
    for (const BrushProfile &p : all())
        if (p.name == name)
            return p;
    return ballpoint();
}

} // namespace tovra
