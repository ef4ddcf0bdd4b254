// Sealed notes as the main window sees them: the process-wide inbox of sealed-note files
// waiting to be opened (oldest first), a send flow and a receipt of one file. Sealing and
// opening the notes themselves aren't built yet; the window only shows one sheet at a time
// and takes the waiting files one by one. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tovra {

class SealedInbox : public QObject {
    Q_OBJECT
public:
    static SealedInbox &shared();

    const QStringList &pending() const { return m_pending; }
    void add(const QString &file);
    // Removes and returns the oldest file; empty when none waits.
    QString take();
    // A file that couldn't be opened yet goes back to the front, keeping the order.
    void putBack(const QString &file);

signals:
    void pendingChanged();

private:
    QStringList m_pending;
};

// One note being sent sealed.
class SealedSending {
public:
    SealedSending(QString noteID, QString title) : m_noteID(std::move(noteID)), m_title(std::move(title)) {}
    virtual ~SealedSending() = default;

    const QString &noteID() const { return m_noteID; }
    const QString &title() const { return m_title; }
    bool stopped() const { return m_stopped; }
    // Stops the flow; once.
    virtual void discard() { m_stopped = true; }

private:
    QString m_noteID;
    QString m_title;
    bool m_stopped = false;
};

// One sealed-note file being opened.
struct SealedReceipt {
    QString file;
};

} // namespace tovra
