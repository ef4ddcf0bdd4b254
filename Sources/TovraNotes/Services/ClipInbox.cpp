#include "TovraNotes/Services/ClipInbox.h"

#include "TovraPlatform/Log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

#include <algorithm>

namespace tovra {

void ClipInbox::publishNotebooks(const std::vector<Notebook> &notebooks, const QString &dataDirectory)
{
    std::vector<Notebook> ordered = notebooks;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Notebook &a, const Notebook &b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        return a.name.toLower() < b.name.toLower();
    });
    QJsonArray list;
    for (const Notebook &notebook : ordered)
        list.append(QJsonObject{{QStringLiteral("id"), notebook.id},
                                {QStringLiteral("name"), notebook.name},
                                {QStringLiteral("isDefault"), notebook.isDefault}});

    const QString folder = QDir(dataDirectory).filePath(QStringLiteral("Clips"));
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        qCWarning(logClipper, "Couldn't make the clip inbox folder");
        return;
    }
    QSaveFile file(QDir(folder).filePath(QStringLiteral("notebooks.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(list).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        qCWarning(logClipper, "Couldn't write the clipper's notebook list");
}

} // namespace tovra
