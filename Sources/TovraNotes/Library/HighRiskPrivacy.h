// The places where a library's content can be left readable outside its store: attachment
// previews and page thumbnails in the caches folder, the web-clip inbox, and the application's
// scratch entries earlier versions left in the temporary folder ("TovraNotes-", "Printed") that
// this user owns; the private scratch folder is swept at start. Removed after encryption takes effect
// and while the high-risk mode is on. File work only; any thread.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <sys/types.h>
#include <unistd.h>

class QWidget;

namespace tovra {

class AppModel;

// What the high-risk mode asks of the desktop while it is on: no saved state or recent
// entries that lead to the library, no notifications left showing, and the export setting
// applied to the clipboard and to readable copies of attachments. Windows can't be kept out
// of screen capture on X11 or Wayland; Qt restores no windows unless asked. Main thread.
namespace HighRiskPrivacy {

// Switches the measures on, once per process; later calls do nothing. File dialogs keep the
// folder of the last choice in memory from then on, also outside the application itself.
void begin();
bool active();
// The application itself, not a self-test run or another program of ours.
bool isApp();
// Kept for every window of the mode; capture can't be refused here, so nothing is changed.
void guardWindows(const QList<QWidget *> &windows);
// Removes the previews of every library, the file dialogs' remembered folders (ours and Qt's
// dialog history), closes the notifications this process showed and removes this application's
// entries of the desktop's recently used files. Only in the application.
void forgetSystemState();
// The pasteboard and readable-copy rules of the open library: kept in the application in the
// private library with exports off, briefly on this computer with them on, general otherwise.
void applyExports(AppModel &model);
// The desktop's list of recently used files without this application's entries; a bookmark
// that no other application recorded goes entirely.
QByteArray prunedRecentFiles(const QByteArray &xbel, const QString &application);

} // namespace HighRiskPrivacy

struct ReadableLeftovers {
    QString caches;    // the user's caches folder
    QString temporary; // the process's temporary folder
    uid_t owner = ::geteuid(); // only this user's entries of the temporary folder are ours

    // This user's caches folder and this process's temporary folder.
    static ReadableLeftovers system();

    // Previews, page thumbnails and "Clips" of `dataFolder`, then each entry of the temporary
    // folder that `owner` owns named "Printed" or beginning "TovraNotes-", but for this user's
    // private scratch folder there. Another user's entries aren't listed. The items need not exist.
    QStringList urls(const QString &dataFolder) const;
    // Removes each item with what it holds; links are removed, never followed; failures skipped.
    void remove(const QString &dataFolder) const;
};

} // namespace tovra
