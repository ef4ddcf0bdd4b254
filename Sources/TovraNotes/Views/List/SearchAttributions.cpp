/*
 * Builds the two short captions from a file name or a word list and keeps no state.
 */
#include "TovraNotes/Views/List/SearchAttributions.h"

#include <QtCore/QStringList>

namespace tovra {

QString FoundInFile::text(const SearchHit::MatchedFile &file)
{
    const QString name = file.filename.isEmpty() ? QStringLiteral("Attachment") : file.filename;
    return QStringLiteral("In \u201C%1\u201D").arg(name);
}

QString FoundByMeaning::text(const std::vector<QString> &terms)
{
    QStringList shown;
    // An empty list leaves "About " with nothing after it.
    for (std::size_t i = 0; i < terms.size() && i < 3; ++i)
        shown << terms[i];
    return QStringLiteral("About ") + shown.join(QStringLiteral(", "));
}

} // namespace tovra
