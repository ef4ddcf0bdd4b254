/*
 * Works out what lies behind a page. The constructor settles the template first, since the default
 * spacing and the fill depend on it, and then lays out line sets or dots. Grid, engineering and
 * dot pages share a centred lattice, while ruled pages count lines down from the top. Positions
 * are rounded only when stored, so rounding does not add up across a page.
 */
#include "TovraPaperGeometry/PaperTemplate.h"

#include "TovraPaperGeometry/PaperMath.h"

#include <cmath>

namespace tovra {

namespace {

using PaperMath = tovra::PaperMath;

// Positions strictly inside the extent, centred, each with its grid index.
std::vector<std::pair<double, int>> indexedLattice(double extent, double spacing)
{
    std::vector<std::pair<double, int>> out;
    // Half of what does not fit goes on each side: 612 at spacing 20 gives n 30 and offset 6, so
    // positions run 6, 26 and on to 606. At 600 the offset is 0 and the positions on both edges
    // are dropped, yet the rest keep indices 1 to 29. The spacing must be positive.
    const double n = std::floor(extent / spacing);
    const double offset = (extent - spacing * n) / 2;
    for (int k = 0; k <= int(n); ++k) {
        const double v = offset + spacing * k;
        if (v > 0 && v < extent)
            out.push_back({PaperMath::round2(v), k});
    }
    return out;
}

void vertical(std::vector<double> &segments, double x, double height)
{
    segments.insert(segments.end(), {x, 0, x, height});
}

void horizontal(std::vector<double> &segments, double y, double width)
{
    segments.insert(segments.end(), {0, y, width, y});
}

bool isHexColour(QStringView text)
{
    if (text.size() != 7 || text[0] != u'#')
        return false;
    for (qsizetype i = 1; i < 7; ++i)
        if (!QChar(text[i]).isDigit() && !((text[i] >= u'a' && text[i] <= u'f') || (text[i] >= u'A' && text[i] <= u'F')))
            return false;
    return true;
}

} // namespace

const std::map<QString, QString> &PaperBackground::tints()
{
    static const std::map<QString, QString> table = {
        {"white", "#FFFFFF"}, {"cream", "#FBF6E9"}, {"gray", "#F2F2F2"},
        {"blue", "#EEF4FB"},  {"green", "#EFF7EE"}, {"pink", "#FCEFF3"},
    };
    return table;
}

const std::map<QString, double> &PaperBackground::defaultSpacing()
{
    static const std::map<QString, double> table = {
        {"ruled", 24}, {"grid", 20}, {"dot", 20}, {"engineering", 20}, {"blank", 20}};
    return table;
}

QString PaperBackground::tintColor(const std::optional<QString> &tint)
{
    if (!tint)
        return QStringLiteral("#FFFFFF");
    // isDigit also accepts digits of other scripts; seven UTF-16 units that are also seven UTF-8
    // bytes must all be ASCII.
    if (isHexColour(*tint) && tint->toUtf8().size() == 7)
        return tint->toUpper();
    const auto it = tints().find(*tint);
    return it == tints().end() ? QStringLiteral("#FFFFFF") : it->second;
}

PaperBackground::PaperBackground(const PaperPage &page)
{
    static const QStringList drawn = {"ruled", "grid", "dot", "engineering"};
    templateName = page.templateName && drawn.contains(*page.templateName) ? *page.templateName
                                                                            : QStringLiteral("blank");
    // Each name in drawn, and blank, needs an entry in defaultSpacing, because at throws on a
    // missing key.
    const double fallback = defaultSpacing().at(templateName);
    // Stored pages always have a positive spacing; anything else would never end the lattice.
    spacing = page.spacing && std::isfinite(*page.spacing) && *page.spacing > 0 ? *page.spacing : fallback;
    const bool engineering = templateName == u"engineering";
    // No tint and the named white both give engineering pages their own paper colour; a tint
    // written as #FFFFFF stays white.
    fill = engineering && (!page.tint || *page.tint == u"white") ? QString::fromLatin1(engineeringPaper)
                                                                  : tintColor(page.tint);
    const double w = page.width, h = page.height;
    const double w2 = PaperMath::round2(w), h2 = PaperMath::round2(h);
    const double s = spacing;
    if (templateName == u"ruled") {
        Lines ruled{ruledColor, ruledWidth, std::nullopt, {}};
        // The first rule sits three spacings down and the last at least one above the bottom edge:
        // height 792 at spacing 24 gives 30 lines, from 72 to 768.
        for (int j = 3; s * j <= h - s; ++j)
            horizontal(ruled.segments, PaperMath::round2(s * j), w2);
        lines.push_back(std::move(ruled));
        if (page.margin) {
            Lines margin{marginColor, marginWidth, std::nullopt, {}};
            // A quarter of the width, capped at 72: width 200 gives 50, width 612 gives 72.
            vertical(margin.segments, PaperMath::round2(std::min(w / 4, 72.0)), h2);
            lines.push_back(std::move(margin));
        }
    } else if (templateName == u"grid") {
        Lines grid{gridColor, gridWidth, std::nullopt, {}};
        for (const auto &[x, k] : indexedLattice(w, s))
            vertical(grid.segments, x, h2);
        for (const auto &[y, k] : indexedLattice(h, s))
            horizontal(grid.segments, y, w2);
        lines.push_back(std::move(grid));
    } else if (engineering) {
        Lines minor{engineeringColor, minorWidth, minorOpacity, {}};
        Lines major{engineeringColor, majorWidth, majorOpacity, {}};
        // Heaviness follows the lattice index, not the position in the output, so a dropped edge
        // line still counts: at 600 and spacing 20 the first heavy line is index 5 at 100.
        for (const auto &[x, k] : indexedLattice(w, s))
            vertical(k % majorEvery == 0 ? major.segments : minor.segments, x, h2);
        for (const auto &[y, k] : indexedLattice(h, s))
            horizontal(k % majorEvery == 0 ? major.segments : minor.segments, y, w2);
        // Minor lines go in first so that the major ones are painted over them.
        lines.push_back(std::move(minor));
        lines.push_back(std::move(major));
    } else if (templateName == u"dot") {
        Dots grid{dotColor, dotRadius, {}};
        const auto xs = indexedLattice(w, s);
        for (const auto &[y, ky] : indexedLattice(h, s))
            for (const auto &[x, kx] : xs)
                grid.centres.insert(grid.centres.end(), {x, y});
        dots = std::move(grid);
    }
}

} // namespace tovra
