// The column of page thumbnails beside the canvas: "All Pages" or "Bookmarked", one row per
// listed page (thumbnail, number among all pages, label, bookmark mark), rows dragged into a
// new order, each row's page menu, and a dashed tile that adds a page at the end. It keeps no
// document state: it reads the editor and calls its page commands. Thumbnails come from the
// session's cache or are rendered on the tile pool; a late one never reaches a gone sidebar.
// Main thread only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QListWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace tovra {

class PaperEditor;
struct PaperPage;

class PaperPageSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 200;

    explicit PaperPageSidebar(PaperEditor &editor, QWidget *parent = nullptr);
    ~PaperPageSidebar() override;

    QListWidget *list() const { return m_list; }
    QAbstractButton *allPagesButton() const { return m_all; }
    QAbstractButton *bookmarkedButton() const { return m_bookmarked; }
    // The page rows shown (the add tile left out).
    int pageRowCount() const;
    // The add tile, null while hidden.
    QListWidgetItem *addTile() const;
    // A page row's menu.
    QMenu *pageMenu(const QString &pageID);
    // Moves the page at `from` (its place among all pages) to the drop position `to`, a place
    // between rows; nothing while only bookmarked pages show or the note is read-only.
    void dropRow(int from, int to);
    // The rename prompt; replaced in tests. None: cancelled.
    std::function<std::optional<QString>(const QString &label)> askLabel;
    // The thumbnails that have not arrived yet.
    int pendingThumbnails() const { return m_pending; }

    static QString rowText(int index, const PaperPage &page);

private:
    void rebuild();
    void showCurrent();
    void redrawThumbnails(const QStringList &pageIDs);
    void rename(const QString &pageID);
    void loadThumbnail(const PaperPage &page);

    PaperEditor &m_editor;
    QPointer<PaperEditor> m_alive; // the editor may go first
    QAbstractButton *m_all;
    QAbstractButton *m_bookmarked;
    QListWidget *m_list;
    QHash<QString, QImage> m_images; // by thumbnail key
    QHash<QString, bool> m_loading;  // keys asked for: true while their picture is being made
    int m_pending = 0;
    bool m_rebuilding = false;
};

} // namespace tovra
