/*
 * Turns the paper description of a session into page terms: size name and orientation into points,
 * line-style text into a template name and spacing. Missing or unknown input raises no error here.
 * It falls back to A4, to the blank template, or to a template without spacing. Apart from the
 * constant size table, built on first use, the functions depend on their arguments alone.
 */
#include "TovraNotability/NotabilityFormat.h"

#include <QtCore/QStringList>

#include <charconv>
#include <cmath>

namespace tovra::NotabilityFormat {

const std::map<QString, PageSize> &paperSizes()
{
    static const std::map<QString, PageSize> sizes = {
        {QStringLiteral("a3"), {841.89, 1190.55}},   {QStringLiteral("a4"), {595.28, 841.89}},
        {QStringLiteral("a5"), {419.53, 595.28}},    {QStringLiteral("b5"), {498.9, 708.66}},
        {QStringLiteral("letter"), {612, 792}},      {QStringLiteral("legal"), {612, 1008}},
        {QStringLiteral("tabloid"), {792, 1224}},
    };
    return sizes;
}

PageSize pageSize(const PaperAttributes &attributes)
{
    const auto &sizes = paperSizes();
    // The table's keys are lower case, so the name is lowered before the lookup.
    auto found = attributes.size ? sizes.find(attributes.size->toLower()) : sizes.end();
    if (found == sizes.end())
        found = sizes.find(QStringLiteral("a4"));
    PageSize size = found->second;
    if (attributes.orientation && attributes.orientation->toLower() == QLatin1String("landscape"))
        std::swap(size.width, size.height);
    return size;
}

Template pageTemplate(const std::optional<QString> &lineStyle)
{
    const Template blank{QStringLiteral("blank"), std::nullopt};
    // A longer text is no line style this reader knows, and isn't worth splitting.
    if (!lineStyle || lineStyle->toUtf8().size() > 200)
        return blank;
    // Splitting yields at least one part, so first() and last() are valid. For "ruled" alone both
    // are the same part, which is no number, and the spacing stays unset.
    const QStringList parts = lineStyle->split(QLatin1Char(':'));
    const QString first = parts.first().toLower();
    Template out;
    if (first == QLatin1String("grid") || first == QLatin1String("graph") || first == QLatin1String("squares"))
        out.name = QStringLiteral("grid");
    else if (first == QLatin1String("lines") || first == QLatin1String("line") || first == QLatin1String("ruled")
             || first == QLatin1String("lined"))
        out.name = QStringLiteral("ruled");
    else if (first == QLatin1String("dots") || first == QLatin1String("dot") || first == QLatin1String("dotted"))
        out.name = QStringLiteral("dot");
    else
        return blank;

    // The spacing, in inches, is the last part; a plain decimal number, whatever the locale.
    const QByteArray last = parts.last().toUtf8();
    double inches = 0;
    const auto [end, error] = std::from_chars(last.constData(), last.constData() + last.size(), inches);
    // The whole part must parse: "0.25in" stops early and keeps the template without a spacing.
    if (error != std::errc() || end != last.constData() + last.size() || last.isEmpty() || !std::isfinite(inches)
        || inches <= 0)
        return out;
    const double points = inches * 72;
    // Spacing is held to 4 to 100 points: 0.25 inches gives 18, 0.01 gives 4, 2 gives 100.
    out.spacing = points < 4 ? 4.0 : std::round(std::min(points, 100.0) * 100) / 100;
    return out;
}

} // namespace tovra::NotabilityFormat
