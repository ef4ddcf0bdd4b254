/*
 * Builds the conflicts dialog and turns clicks on its rows into calls on the sync service. The
 * dialog keeps no list of its own: refresh reads the service's conflicts, retires the old body and
 * builds a new one, first from the constructor and then on conflictsDidChange. Choosing a version
 * therefore changes nothing on screen by itself; the rows are redrawn when the service reports a
 * change. Opening a note goes through the note controller instead and closes the dialog at the end
 * through the `opened` callback.
 */
#include "TovraNotes/Views/Storage/SyncConflictsView.h"

#include "TovraFoundation/UserText.h"

#include "TovraCore/Entities.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Views/Storage/StorageScreenParts.h"
#include "TovraNotes/Views/Storage/StorageSymbols.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStorage/SyncService.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

SyncConflictRow::SyncConflictRow(SyncService &storage, NoteController *notes, const SyncConflict &conflict,
                                 std::function<void()> opened, QWidget *parent)
    : QWidget(parent), m_conflict(conflict)
{
    setObjectName(QStringLiteral("conflict.") + conflict.id);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(
        storageSymbolIcon(storagescreens::conflictSymbol(conflict.kind), attentionColor(palette()), 16).pixmap(16, 16));
    symbol->setFixedWidth(18);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *title = new QLabel(storagescreens::conflictTitle(conflict), this);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    // One line, cut at the row's width.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(title);
    auto *detail = new QLabel(storagescreens::conflictDetail(conflict), this);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    QFont caption = detail->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    detail->setFont(caption);
    tintText(detail, secondaryColor(palette()));
    lines->addWidget(detail);
    row->addLayout(lines, 1);
    // Guarded, because a click can come after the service has gone; the version buttons then do
    // nothing. The controller below is guarded too, but without it Open Note still runs `opened`.
    QPointer<SyncService> service(&storage);
    if (conflict.kind == SyncKind::note) {
        auto *open = new QPushButton(QStringLiteral("Open Note"), this);
        open->setObjectName(QStringLiteral("openNote"));
        QPointer<NoteController> controller(notes);
        connect(open, &QPushButton::clicked, this, [controller, id = conflict.itemID, opened] {
            // The conflict stays unresolved; the list closes once the note is shown.
            if (!controller) {
                if (opened)
                    opened();
                return;
            }
            // The continuation holds its own copy of `opened` and nothing of the row, since a
            // refresh may have replaced the row before the note is open.
            whenFinished(controller, controller->open(ShortcutTarget::note(id)), [opened](QFuture<void>) {
                if (opened)
                    opened();
            });
        });
        row->addWidget(open);
    }
    auto *other = new QPushButton(QStringLiteral("Use Other Version"), this);
    other->setObjectName(QStringLiteral("useOther"));
    other->setToolTip(asPlainToolTip(storagescreens::useOtherHelp(conflict)));
    // Captures the conflict by value: the constructor's parameter is a reference that need not
    // last until the click.
    connect(other, &QPushButton::clicked, this, [service, conflict] {
        if (service)
            service->useOtherVersion(conflict);
    });
    row->addWidget(other);
    auto *keep = new QPushButton(QStringLiteral("Keep This Version"), this);
    keep->setObjectName(QStringLiteral("keepThis"));
    connect(keep, &QPushButton::clicked, this, [service, kind = conflict.kind, item = conflict.itemID] {
        if (service)
            service->keepThisVersion(kind, item);
    });
    row->addWidget(keep);
}

SyncConflictsView::SyncConflictsView(SyncService &storage, NoteController *notes, QWidget *parent)
    : QDialog(parent), m_storage(&storage), m_notes(notes)
{
    setObjectName(QStringLiteral("syncConflicts"));
    setWindowTitle(QStringLiteral("Sync Conflicts"));
    setFixedWidth(620);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Sync Conflicts"), this);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    column->addWidget(title);
    auto *intro = new QLabel(QStringLiteral("These were changed on this computer and on another device before they synced. "
                                            "Nothing was lost: both versions are kept until you choose."),
                             this);
    intro->setWordWrap(true);
    tintText(intro, secondaryColor(palette()));
    column->addWidget(intro);
    m_list = new QVBoxLayout;
    column->addLayout(m_list, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);
    // m_list has to exist before this point, as refresh fills it. The connection is noted in
    // m_outside for the destructor to cut.
    m_outside += connect(&storage, &SyncService::conflictsDidChange, this, &SyncConflictsView::refresh);
    refresh();
}

SyncConflictsView *SyncConflictsView::sheet(SyncService &storage, NoteController *notes, QWidget *window)
{
    // Opens without blocking: show() returns at once, and `window` stays blocked until the dialog
    // closes. The returned pointer is good only until then, because closing deletes the view.
    auto *view = new SyncConflictsView(storage, notes, window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowModality(Qt::WindowModal);
    view->show();
    return view;
}

std::vector<SyncConflictRow *> SyncConflictsView::rows() const
{
    std::vector<SyncConflictRow *> rows;
    // Searches the current body alone, so rows of a retired body awaiting deletion are not
    // reported. The rows come in the order refresh created them, which is the service's order, and
    // the pointers hold until the next refresh. With no conflicts the result is empty.
    if (m_body)
        for (SyncConflictRow *row : m_body->findChildren<SyncConflictRow *>())
            rows.push_back(row);
    return rows;
}

void SyncConflictsView::refresh()
{
    // With the service gone the last list stays up. The return has to come before retireLater:
    // past that point m_body must be replaced, or it would dangle once the old body is deleted.
    if (!m_storage)
        return;
    // A row's own button may have started this.
    retireLater(m_list, m_body);
    const std::vector<SyncConflict> &conflicts = m_storage->conflicts();
    if (conflicts.empty()) {
        auto *none = new SymbolLabel(QStringLiteral("checkmark.circle"), QStringLiteral("No conflicts."), this);
        none->setObjectName(QStringLiteral("noConflicts"));
        none->setColor(secondaryColor(palette()));
        none->setMinimumHeight(80);
        m_body = new QWidget(this);
        auto *center = new QHBoxLayout(m_body);
        center->addStretch();
        none->setParent(m_body);
        center->addWidget(none);
        center->addStretch();
    } else {
        auto *scroll = new QScrollArea(this);
        // The rows take the viewport's width and cannot scroll sideways; that is what cuts the
        // titles and wraps the details.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setMinimumHeight(200);
        auto *inner = new QWidget(scroll);
        auto *rows = new QVBoxLayout(inner);
        // A note far down the list opens after a while: the sheet (or its window) may be gone by then.
        const auto opened = [sheet = QPointer<SyncConflictsView>(this)] {
            if (sheet)
                sheet->accept();
        };
        for (const SyncConflict &conflict : conflicts)
            rows->addWidget(new SyncConflictRow(*m_storage, m_notes, conflict, opened, inner));
        // Takes up the spare height, so one or two rows sit at the top and are not spread over the
        // area.
        rows->addStretch();
        scroll->setWidget(inner);
        m_body = scroll;
    }
    m_list->addWidget(m_body);
}

// Cut while the members still exist. QObject drops its connections in its own destructor, after
// m_storage and the other members are destroyed, and a signal in between would run refresh on
// them.
SyncConflictsView::~SyncConflictsView() { m_outside.cut(); }

} // namespace tovra
