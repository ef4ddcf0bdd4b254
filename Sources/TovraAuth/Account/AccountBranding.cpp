#include "TovraAuth/Account/AccountBranding.h"

#include "TovraAuth/Account/AccountBuildSettings.h"

#include <QtCore/QFile>

namespace tovra::AccountBranding {

namespace {

std::optional<QString> usable(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    QString text = value.toString();
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    text = text.mid(from, to - from);
    if (text.isEmpty() || text.startsWith(QLatin1String("$(")))
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> wordmarkPath(bool dark)
{
    const QString path = QStringLiteral(":/TovraAuth/") + (dark ? darkWordmarkName : wordmarkName) + QStringLiteral(".png");
    return QFile::exists(path) ? std::optional(path) : std::nullopt;
}

std::optional<QString> versionLine(const QVariantMap &info)
{
    const auto version = usable(info.value(shortVersionKey));
    const auto build = usable(info.value(buildNumberKey));
    if (!version || !build)
        return std::nullopt;
    return QStringLiteral("Version %1 (build %2)").arg(*version, *build);
}

std::optional<QString> versionLine()
{
    return versionLine({{shortVersionKey, QString::fromUtf8(AccountBuildSettings::shortVersion)},
                        {buildNumberKey, QString::fromUtf8(AccountBuildSettings::buildNumber)}});
}

} // namespace tovra::AccountBranding
