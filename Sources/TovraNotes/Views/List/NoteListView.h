// The note list column: the rows of the list or of the search results in one of three
// styles, the subtitle that counts them, the empty states, and Delete (to the Trash, or for
// good after a confirmation in the Trash). The selection is the presentation's selection,
// both ways. Reads everything from the library's controllers (NoteListParts) and changes it
// only through them. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Views/Common/HeldParts.h"
#include "TovraNotes/Views/List/SearchSuggestions.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QCache>
#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractItemView;
class QCompleter;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QHelpEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QMimeData;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace tovra {

class NoteController;
class NoteListController;
class OrganizationController;
namespace noterows {
class SuggestionRows;
}
class PresentationController;
class SearchController;

// What the note column reads and changes; none is owned, all are held weakly.
struct NoteListParts {
    NoteListController &list;
    SearchController &search;
    OrganizationController &organization;
    PresentationController &presentation;
    NoteController &notes;
    // Where files dropped on the column go.
    std::function<QFuture<void>(const std::vector<QUrl> &files)> attachFiles;
    // The row menu's Send Encrypted…; absent: the item isn't offered.
    std::function<bool(const QString &noteID)> sendEncrypted = {};
    // The row menu's Duplicate for a paper note; absent: the item isn't offered.
    std::function<void(const QString &noteID)> duplicatePaper = {};
    // A card's cover: the attachment's picture at most 192 pixels on its longer side, decoded
    // off the window thread; none when there is no picture. Absent: cards show the placeholder.
    std::function<QFuture<std::optional<QImage>>(const QString &resourceID)> coverPicture = {};
};

// The paper mark of a row's title line.
namespace PaperNoteBadge {
inline const QString accessibleName = QStringLiteral("Paper Note");
inline const QString help =
    QStringLiteral("Paper Note. Search finds its title and typed text; handwriting search isn't available yet.");
// The badge's side in pixels for a row's text in `font` on a device of `dpi`: 15 beside the
// 13-pixel body text it is drawn for, growing and shrinking with the text.
qreal size(const QFont &font, qreal dpi);
} // namespace PaperNoteBadge

// The notes controller goes first when the library closes.
class HeldListParts : public HeldParts<NoteListParts> {
public:
    explicit HeldListParts(const NoteListParts &parts);
};

class FilterBar;
class NoteRowsView;
class Settings;

enum class NoteListStyle { list, compact, cards };
QString rawValue(NoteListStyle style);
// The symbol drawn for the style in the View menu and on its button.
QString styleSymbol(NoteListStyle style);
// Anything but the three raw values reads as the list.
NoteListStyle noteListStyleFromRaw(const QString &raw);

// The texts of the attribution lines a row of `style` shows, top to bottom: the matched
// file's, then the meaning's; none outside search results.
QStringList shownAttributions(const NoteItem &item, NoteListStyle style, bool searchShown);

// A search snippet without its match markers, line breaks folded to one space, and the
// runs the markers enclosed (an unclosed start runs to the end).
struct HighlightedText {
    QString text;
    std::vector<std::pair<int, int>> runs; // start and length
    friend bool operator==(const HighlightedText &, const HighlightedText &) = default;
};
HighlightedText highlight(const QString &snippet);

// A row's date: the short time for today in `zone`, else the medium date.
QString rowDate(Instant at, Instant now, const QTimeZone &zone);

// The local files among dropped URLs, in their order; web links and other URLs are left out.
std::vector<QUrl> droppedFiles(const QMimeData &data);

// "1 note", "12 notes", "3 of 12 notes selected"; while searching "1 result"/"n results".
QString listSubtitle(qsizetype shown, bool searching, qsizetype selected);

// The column's title for a scope; names come from the organisation (empty when unknown).
struct ScopeNames {
    std::function<QString(const QString &)> notebook, stack, tag;
    std::function<std::optional<QString>(const QString &)> savedSearch;
};
QString listTitle(const NoteScope &scope, bool highRisk, const ScopeNames &names);

// The shown rows: the search results while a search is shown, else the list's rows. The list
// has a row for every note of it, loaded or not: a row not loaded reads as empty and asks the
// list to load the rows around it, which come as a change of those rows.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, IDRole };
    // Holds the parts weakly.
    explicit NoteListModel(const NoteListParts &parts, QObject *parent = nullptr);
    ~NoteListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    // The subtitle's count: every note of the list, loaded or not, or the results.
    qsizetype shownCount() const;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    // A note reference to the targets of the first index's note.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    // What a drag of the row shows: its title ("Untitled" when empty) for one target, else the
    // count of the targets and " notes".
    QString dragTitle(const NoteItem &row) const;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // Null for a row not loaded (which asks for it).
    NoteItemPtr item(int row) const;
    int row(const QString &noteID) const;
    bool searching() const;
    // The rows' style, whose attribution lines the descriptions name.
    void setStyle(NoteListStyle style);

signals:
    // Rows that weren't loaded came, or loaded ones went, over the same list.
    void windowMoved();
    void resultsAboutToBeSwapped();
    // New results replaced the shown ones in place: heights and the selection are to be
    // taken again, as after a reset.
    void resultsSwapped();

private:
    void reload();
    void swapResults(const std::vector<NoteItemPtr> &results);
    void indexResults();
    void moved();
    // Asks the list, once per turn of the event loop, for the rows asked for and not loaded.
    void want(int row) const;
    void rowChanged(NoteItem *changed);
    // A notebook or a tag was renamed or recoloured: the loaded rows draw and describe it anew.
    void namesChanged();
    // What screen readers hear besides the title: "Pinned", "Paper Note", the attribution
    // lines the row shows and the row's tags.
    QString accessibleMarks(const NoteItem &row) const;

    HeldListParts m_parts;
    std::vector<NoteItemPtr> m_rows;
    // Row of each note in the results, so that a row's change finds its row at once; the
    // list's rows are found through the list's own index.
    QHash<QString, int> m_resultIndex;
    bool m_showingResults = false;
    int m_listCount = 0; // the list's rows as the views know them
    NoteListStyle m_style = NoteListStyle::list;
    mutable std::optional<std::pair<int, int>> m_wanted;
    OutsideConnections m_outside;
};

class NoteRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Holds the parts weakly.
    explicit NoteRowDelegate(const NoteListParts &parts, QObject *parent = nullptr);
    ~NoteRowDelegate() override;
    void setStyle(NoteListStyle style) { m_style = style; }
    NoteListStyle style() const { return m_style; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The help tag at a point of the viewport: the meaning line's or the paper badge's, else none.
    QString helpAt(const QPoint &at, const QModelIndex &index) const;
    // The decoded cover picture of an attachment once the service answered (a null picture: it
    // had none); nothing before.
    std::optional<QImage> cover(const QString &resourceID) const;

signals:
    // A cover picture arrived: the rows showing it are drawn again.
    void coverArrived();

private:
    // The picture to draw for a card's cover: the cover's own once decoded, else the one the
    // note showed before while the new one loads, else null (the placeholder). Starts the load.
    QImage coverFor(const NoteItem &item) const;
    void drawCover(QPainter *painter, const QRectF &square, const QImage &picture, const QColor &placeholder) const;
    bool showsNotebook() const;
    int attributionLines(const NoteItem &item) const;
    bool searchShown() const;

    // Line heights of the row's fonts, for the font they were measured with.
    struct Heights {
        QFont font;
        int title, body, caption, chips;
        // As laid out, unrounded: a card adds up lines of several fonts.
        qreal titleLine, bodyLine, captionLine, chipLine;
    };

    HeldListParts m_parts;
    NoteListStyle m_style = NoteListStyle::list;
    mutable std::optional<Heights> m_heights;
    // Where each row's meaning line was last painted, for its help tag.
    mutable QHash<QString, QRect> m_meaningLines;
    // Where each paper row's badge was last painted, for its help tag.
    mutable QHash<QString, QRect> m_badges;
    // Decoded covers by attachment id (a null picture: the service had none), costed in bytes;
    // the ids on their way; the cover each note showed last.
    mutable QCache<QString, QImage> m_covers{16 * 1024 * 1024};
    mutable QSet<QString> m_coversLoading;
    mutable QHash<QString, QString> m_shownCovers;
    OutsideConnections m_outside;
};

class NoteListView : public QWidget {
    Q_OBJECT
public:
    explicit NoteListView(const NoteListParts &parts, QWidget *parent = nullptr);
    ~NoteListView() override;

    QAbstractItemView *rows() const;
    QLineEdit *searchField() const { return m_search; }
    NoteListModel *rowModel() const { return m_rowModel; }
    NoteListStyle style() const { return m_delegate->style(); }
    QString title() const;
    QString subtitle() const;
    // The shown empty state; null while rows are listed.
    QWidget *emptyState() const;
    QMessageBox *deleteConfirmation() const { return m_confirm; }
    // Shown only while a quick filter is on.
    FilterBar *filterBar() const { return m_filterBar; }
    // The completions for the search field's text, from the model as it stands.
    std::vector<SuggestionSection> suggestions() const;
    // The list under the search field that offers them; visible while it has some.
    QAbstractItemView *suggestionList() const;

    // Moves the selected rows to the Trash, or in the Trash asks to delete them for good.
    void deleteSelected();
    // The View, Filter and Sort menus, filled afresh from the model each time.
    void fillStyleMenu(QMenu *menu);
    void fillFilterMenu(QMenu *menu);
    void fillSortMenu(QMenu *menu);
    // The symbol the "view", "filter" or "sort" menu's button shows: the current style's, the
    // filter's filled while a filter is on.
    QString menuSymbol(const QString &menu) const;
    // The context menu of a row: for its targets, the normal or the Trash entries.
    QMenu *rowMenu(const NoteItem &item, QWidget *parent);

    // Files dropped on the column go to the model; refused in the Trash or without a local file.
    bool acceptsDrop(const QMimeData *data) const;
    bool dropFiles(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showSubtitle();
    void applyStyle();
    void showMenuSymbols();
    void refresh();
    // The window takes the list's title while the list shows.
    void retitleWindow();
    // The toolbar's and the empty state's New Paper Note, while the Labs switch is on.
    void showPaperButtons();
    void showSelection(bool reveal = true);
    // Another list than the one shown last starts at its top; true when it did.
    bool followListIdentity();
    QString m_listIdentity; // the identity of the list shown
    // A reload of the same list resets the rows: the current row and the Shift anchor are
    // taken by note (by place for a row not loaded) and found again after it.
    struct KeptRow {
        QString id;
        int row;
    };
    KeptRow keptRow(const QModelIndex &index) const;
    QModelIndex foundRow(const KeptRow &kept) const;
    KeptRow m_keptAnchor{{}, -1}, m_keptCurrent{{}, -1};
    bool m_restoringCursor = false;
    void selectionEdited();
    // Each choice of rows; one whose notes the store names late is dropped once overtaken.
    int m_selectionEdits = 0;
    void confirmDelete(std::vector<QString> ids);
    void askNewTag(std::vector<QString> ids);
    void askSaveSearch();
    void offerSuggestions();
    void chooseSuggestion(const QString &completion);
    // Down (+1) or Up (-1) in the open suggestions: the next entry over the section headers,
    // from none to the first or last, and past the end to none.
    void stepSuggestion(int by);

    HeldListParts m_parts;
    NoteListModel *m_rowModel;
    NoteRowDelegate *m_delegate = nullptr;
    QLineEdit *m_search;
    QLabel *m_subtitle;
    // What the subtitle was made from; none yet at first (no count is -1).
    struct SubtitleKey {
        qsizetype shown = -1;
        bool searching = false;
        qsizetype selected = -1;
        friend bool operator==(const SubtitleKey &, const SubtitleKey &) = default;
    };
    SubtitleKey m_subtitleKey;
    QToolButton *m_saveSearch;
    std::vector<QToolButton *> m_menuButtons; // View, Filter, Sort
    QStackedWidget *m_pages;
    NoteRowsView *m_rows;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyText;
    QPushButton *m_emptyAction;
    QPushButton *m_emptyPaper;
    QToolButton *m_newPaper;
    QPointer<QMessageBox> m_confirm;
    FilterBar *m_filterBar;
    QCompleter *m_completer;
    noterows::SuggestionRows *m_suggestionModel;
    // Suggestion symbols drawn in one colour, by name: the rows change at every keystroke.
    QHash<QString, QIcon> m_symbolIcons;
    QColor m_symbolColor;
    std::vector<SuggestionSection> m_offered; // what the list was last built with
    bool m_offering = false; // the user typed since the last choice or dismissal
    bool m_suggestionsDue = false; // new results: the list is filled once the rows are painted
    QTimer *m_suggestionsFallback;
    bool m_placingPopup = false;
    bool m_syncingSelection = false;
    std::unique_ptr<Settings> m_settings;
    OutsideConnections m_outside;
};

} // namespace tovra
