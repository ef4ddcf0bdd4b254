// The library's side of links between notes for one editor session: candidates for the link
// picker (from a list of all notes fetched at most once per 5 seconds), titles of linked
// notes, and opening a link. Holds the editor host weakly. Main thread only.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraEditor/NoteLinking.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tovra {

class EditorHost;

class NoteLinker : public QObject, public NoteLinking {
    Q_OBJECT
public:
    // `noteID`: the note of the editor served, never offered as a link to itself.
    NoteLinker(EditorHost *host, QString noteID, QObject *parent = nullptr);

    static constexpr std::chrono::seconds cacheLife{5};
    static constexpr int candidateLimit = 50;

    QFuture<std::vector<NoteLinkCandidate>> noteLinkCandidates(const QString &text) override;
    std::optional<QString> noteTitle(const QString &noteID) const override;
    // Starts opening the link and returns at once.
    void openNoteLink(const NoteLink &link) override;

    // The clock of the cache; tests move it by hand.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    int fetches() const { return m_fetches; }

private:
    std::vector<NoteLinkCandidate> rank(const std::vector<NoteSummary> &notes, const QString &text) const;

    QPointer<EditorHost> m_host;
    QString m_noteID;
    struct Cache {
        std::chrono::steady_clock::time_point date;
        std::vector<NoteSummary> notes;
    };
    std::optional<Cache> m_cache;
    int m_fetches = 0;
};

} // namespace tovra
