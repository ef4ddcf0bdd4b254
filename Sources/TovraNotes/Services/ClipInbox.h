// The web clipper's inbox in the data folder: the browser host leaves each checked clip as
// Clips/Inbox/<noteID>.json; the application takes them oldest first, makes a note of each,
// and moves a clip that fails to Clips/Failed. Also the notebook list the extension offers.
// The inbox object lives on the main thread; deposit and publishNotebooks run on any thread.
#pragma once

#include "TovraCore/Entities.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>

#include <functional>
#include <optional>
#include <vector>

class QFileSystemWatcher;

namespace tovra {

class NoteStore;
struct WebClip;

class ClipInbox : public QObject {
    Q_OBJECT
public:
    // What the inbox needs of its library; all called on the main thread.
    struct Library {
        std::function<NoteStore *()> store;     // null once the library is gone
        std::function<bool()> needsSetup;       // no storage place chosen yet
        std::function<void(bool tagsChanged)> refresh;
        std::function<void(const std::optional<QString> &notice)> notice;
    };

    // `directory`: the data folder whose "Clips" folder is the inbox; none switches it off.
    explicit ClipInbox(std::optional<QString> directory, QObject *parent = nullptr);
    ~ClipInbox() override;

    const std::optional<QString> &directory() const { return m_directory; }
    void setLibrary(Library library) { m_library = std::move(library); }

    // Makes the inbox folder, watches it and takes what waits. Once is enough.
    void start();
    bool started() const { return m_started; }
    // One pass over the waiting clips; a call during a pass gives exactly one more pass.
    void take();
    bool isTaking() const { return m_processing; }
    // Passes begun so far.
    int passes() const { return m_passes; }

    static QString inboxPath(const QString &dataDirectory);
    static QString failedPath(const QString &dataDirectory);
    static QString notebooksPath(const QString &dataDirectory);

    // The host's side: the raw text of a checked clip written atomically as a 0600 file in a
    // 0700 inbox folder, replacing a clip of the same note. False when that failed.
    static bool deposit(const WebClip &clip, const QByteArray &raw, const QString &dataDirectory);

    // Writes Clips/notebooks.json under `dataDirectory`: the default notebook first, then the
    // others by lower-cased name. A failure is logged and leaves the old file.
    static void publishNotebooks(const std::vector<Notebook> &notebooks, const QString &dataDirectory);

    // The note of a checked clip: its shown pictures imported, its blocks, notebook and tags.
    // The title made, or none when a note with the clip's id exists. Blocks on the store's
    // futures: never on the main thread. Throws what the store throws.
    static std::optional<QString> makeNote(const WebClip &clip, NoteStore &store);

signals:
    // A pass ended with nothing more to take.
    void idle();

private:
    struct Outcome;
    QStringList waiting() const;
    void takeNext();
    void finish(const QString &path, const Outcome &outcome);
    static std::optional<Outcome> takeFile(const QString &path, NoteStore &store);

    std::optional<QString> m_directory;
    Library m_library;
    QFileSystemWatcher *m_watcher = nullptr; // child
    QThreadPool m_worker;
    QStringList m_queue;
    bool m_started = false;
    bool m_processing = false;
    bool m_again = false;
    bool m_took = false; // this pass took a clip
    int m_passes = 0;
};

} // namespace tovra
