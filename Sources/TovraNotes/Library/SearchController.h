// The search field's search: a pause after the last change of the text, then the store's
// ranked search over the whole library (or the Trash), narrowed by the list's quick filters,
// then the assistant's related words; a newer search cancels the one before. Holds the text
// and the result rows. Collaborators: the store, the assistant, the note list it reads
// (ListedNotes) and the Reporter. Main thread only.
#pragma once

#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Support/SaveTimer.h"
#include "TovraCore/Entities.h"
#include "TovraStore/SearchCancellation.h"

#include <QtCore/QObject>
#include <QtCore/QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class AIService;
class NoteStore;
class Reporter;

// What the search reads of the note list.
class ListedNotes {
public:
    virtual ~ListedNotes() = default;
    virtual const std::vector<NoteItemPtr> &items() const = 0;
    // The loaded row of a note; null when the list hasn't loaded it.
    virtual NoteItemPtr listedItem(const QString &noteID) const = 0;
    virtual const NoteScope &scope() const = 0;
    // The search-language text of the quick filters; absent when none is on.
    virtual std::optional<QString> filterQuery() const = 0;
};

class SearchController : public QObject {
    Q_OBJECT
public:
    // None is owned; all outlive the controller.
    SearchController(NoteStore &store, AIService &ai, Reporter &reporter, const ListedNotes &list,
                     QObject *parent = nullptr);
    ~SearchController() override;

    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    // The search results; absent while no search is shown. A listed note's result is its list row.
    const std::optional<std::vector<NoteItemPtr>> &searchItems() const { return m_searchItems; }
    bool isShown() const { return m_searchItems.has_value(); }
    // The search row of a note, when it is among the search results; else null.
    NoteItemPtr searchItem(const QString &noteID) const;
    // Takes the result rows `leaves` picks out of the results shown (notes trashed or deleted);
    // nothing while no search is shown. True when a row left.
    bool takeOutResults(const std::function<bool(const NoteItem &)> &leaves);
    // Starts (after a pause) or stops the search for the current text.
    void scheduleSearch();
    // Runs the search again when results are shown (the notes or the filters changed).
    void rerunIfShown();
    // The pause after the last change; tests hand in a timer they drive.
    void setTimerFactory(std::function<std::unique_ptr<SaveTimer>()> factory) { m_timerFactory = std::move(factory); }
    static constexpr std::chrono::milliseconds searchDelay{90};

signals:
    void searchTextChanged();
    void searchItemsChanged();

private:
    void setSearchItems(std::optional<std::vector<NoteItemPtr>> items);
    void clearSearchAttributions();
    void runSearch(int generation, NoteScope scope, std::optional<QString> filter, QString text);
    void searchFailed(int generation, const std::exception_ptr &error);

    NoteStore &m_store;          // Not owned.
    AIService &m_ai;             // Not owned.
    Reporter &m_reporter;        // Not owned.
    const ListedNotes &m_list;   // Not owned.
    QString m_searchText;
    std::optional<std::vector<NoteItemPtr>> m_searchItems;
    int m_searchGeneration = 0; // the search task started last
    std::function<std::unique_ptr<SaveTimer>()> m_timerFactory;
    std::unique_ptr<SaveTimer> m_searchTimer;
    std::shared_ptr<SearchCancellation> m_searchCancellation;
};

} // namespace tovra
