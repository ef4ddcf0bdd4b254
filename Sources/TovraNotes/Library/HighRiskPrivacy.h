// The places where a library's content can be left readable outside its store: attachment
// previews and page thumbnails in the caches folder, the web-clip inbox, and the application's
// "TovraNotes-" scratch entries in the temporary folder. Removed after encryption takes effect
// and while the high-risk mode is on. File work only; any thread.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tovra {

struct ReadableLeftovers {
    QString caches;    // the user's caches folder
    QString temporary; // the process's temporary folder

    // This user's caches folder and this process's temporary folder.
    static ReadableLeftovers system();

    // Previews, page thumbnails and "Clips" of `dataFolder`, then every entry of the temporary
    // folder whose name begins "TovraNotes-". The items need not exist.
    QStringList urls(const QString &dataFolder) const;
    // Removes each item with what it holds; links are removed, never followed; failures skipped.
    void remove(const QString &dataFolder) const;
};

} // namespace tovra
