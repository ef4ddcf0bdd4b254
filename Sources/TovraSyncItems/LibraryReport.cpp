/*
 * Turns the counters of an import or export into one text: comma-separated clauses first, then a
 * further sentence for each remark that applies, and one closing full stop. The notes clause
 * appears even at zero, while the other counts are named only from 1 up.
 */
#include "TovraSyncItems/LibraryReport.h"

#include <QtCore/QStringList>

namespace tovra {

namespace {

QString counted(int count, const char *noun)
{
    // A count of 1 gives "1 note", while 0 and 12 give "0 notes" and "12 notes", so the noun must
    // form its plural with a bare "s".
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun)
         + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString LibraryReport::summary() const
{
    QStringList clauses{counted(notes, "note")};
    if (images >= 1)
        clauses << counted(images, "image") + QStringLiteral(" and attachments");
    if (tasks >= 1)
        clauses << counted(tasks, "task");
    // From here each remark brings its own leading ". " and no final stop, which lets them follow
    // one another in any combination.
    QString out = clauses.join(QStringLiteral(", "));
    if (tagsCompleted >= 1)
        out += QStringLiteral(". ") + QString::number(tagsCompleted)
             + QStringLiteral(" were already in your library and got their tags back");
    if (alreadyPresent >= 1)
        out += QStringLiteral(". ") + QString::number(alreadyPresent)
             + QStringLiteral(" were already in your library and were kept as they are");
    if (skipped >= 1)
        out += QStringLiteral(". ") + QString::number(skipped) + QStringLiteral(" couldn't be read and were left out");
    if (truncated)
        out += QStringLiteral(". The file ends early or is damaged: only what comes before that was imported");
    return out + QLatin1Char('.');
}

} // namespace tovra
