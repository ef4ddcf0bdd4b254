#include "TovraNotes/Views/NotePane/NoteBanners.h"

#include "TovraFoundation/UserText.h"

#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraPlatform/Continuation.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace tovra {

namespace {

// An empty name names no device.
std::optional<QString> named(const std::optional<QString> &device)
{
    return device && !device->isEmpty() ? device : std::nullopt;
}

// A full-width strip on its own colour (see fill()), items centred, padded 16 by 8.
QHBoxLayout *strip(QFrame *frame, const QString &name)
{
    frame->setObjectName(name);
    frame->setAutoFillBackground(true);
    // Set, not inherited from the pane, which paints the text background.
    frame->setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 8, 16, 8);
    return row;
}

// The palette the strip's colour is made from: its surroundings', not its own.
QPalette surroundings(const QWidget *frame)
{
    return frame->parentWidget() ? frame->parentWidget()->palette() : QApplication::palette();
}

// The quaternary fill: a faint grey over the window colour.
QColor trashFill(const QPalette &palette)
{
    QColor fill = palette.color(QPalette::Window);
    return fill.lightness() > 128 ? fill.darker(106) : fill.lighter(125);
}

// Orange at 12 % over the text background.
QColor conflictFill(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    const auto mix = [](int under, int over) { return int(under * 0.88 + over * 0.12 + 0.5); };
    return QColor(mix(base.red(), 255), mix(base.green(), 149), mix(base.blue(), 0));
}

} // namespace

BannerStrip::BannerStrip(std::function<QColor(const QPalette &)> fill, QWidget *parent)
    : QFrame(parent), m_fill(std::move(fill))
{
    applyFill();
}

void BannerStrip::applyFill()
{
    if (m_filling)
        return;
    // Made again when the appearance changes, which would leave a light strip in a dark pane.
    m_filling = true;
    QPalette palette = surroundings(this);
    palette.setColor(QPalette::Window, m_fill(palette));
    setPalette(palette);
    m_filling = false;
}

void BannerStrip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::ParentChange)
        applyFill();
    QFrame::changeEvent(event);
}

namespace {

QLabel *symbolLabel(const QString &symbol, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("symbol"));
    showSymbol(label, symbol);
    return label;
}

QPushButton *button(const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

TrashBanner::TrashBanner(NoteController &notes, SavingController &saving, EditorSession &session,
                         std::function<void()> deletePermanently, QWidget *parent)
    : BannerStrip(trashFill, parent), m_notes(&notes), m_saving(&saving), m_session(&session)
{
    QHBoxLayout *row = strip(this, QStringLiteral("trashBanner"));
    row->addWidget(symbolLabel(QStringLiteral("trash"), this));
    auto *text = new QLabel(QStringLiteral("This note is in the Trash."), this);
    text->setObjectName(QStringLiteral("message"));
    // A narrow pane wraps the sentence rather than cutting it.
    text->setWordWrap(true);
    row->addWidget(text, 1);
    QPushButton *restore = button(QStringLiteral("Restore"), QStringLiteral("restore"), this);
    row->addWidget(restore);
    QPushButton *remove = button(QStringLiteral("Delete Permanently\u2026"), QStringLiteral("deletePermanently"), this);
    row->addWidget(remove);

    connect(restore, &QPushButton::clicked, this, [this] {
        if (!m_notes || !m_saving || !m_session)
            return;
        const QString id = m_session->noteID();
        QPointer<SavingController> saving = m_saving;
        // The open editor was made read-only for the Trash: a new one shows the note as it is now.
        whenFinished(saving.data(), m_notes->restoreNotes({id}), [saving, id](QFuture<void>) {
            if (saving)
                saving->requestEditorReload(id);
        });
    });
    connect(remove, &QPushButton::clicked, this, [deletePermanently = std::move(deletePermanently)] {
        if (deletePermanently)
            deletePermanently();
    });
    const auto follow = [this] { setVisible(m_session && m_session->isTrashed()); };
    m_outside += connect(&session, &EditorSession::noteChanged, this, follow);
    follow();
}

ConflictBanner::ConflictBanner(SyncService &storage, PresentationController &presentation, QString noteID,
                               QWidget *parent)
    : BannerStrip(conflictFill, parent), m_storage(&storage), m_presentation(&presentation), m_noteID(std::move(noteID))
{
    QHBoxLayout *row = strip(this, QStringLiteral("conflictBanner"));
    row->addWidget(symbolLabel(QStringLiteral("exclamationmark.2"), this));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("message"));
    m_text->setTextFormat(Qt::PlainText);
    // A long device name wraps rather than pushing the buttons away.
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    m_compare = button(QStringLiteral("Compare Versions\u2026"), QStringLiteral("compareVersions"), this);
    row->addWidget(m_compare);
    m_keep = button(QStringLiteral("Keep This Version"), QStringLiteral("keepThisVersion"), this);
    row->addWidget(m_keep);
    m_useOther = button(QStringLiteral("Use the Other"), QStringLiteral("useOther"), this);
    row->addWidget(m_useOther);

    connect(m_compare, &QPushButton::clicked, this, [this] {
        if (m_presentation)
            m_presentation->setShowingHistory(m_noteID);
    });
    connect(m_keep, &QPushButton::clicked, this, [this] {
        if (m_storage)
            settle(m_storage->keepThisVersion(SyncKind::note, m_noteID));
    });
    connect(m_useOther, &QPushButton::clicked, this, [this] {
        if (m_storage && m_conflict)
            settle(m_storage->useOtherVersion(*m_conflict));
    });
    m_outside += connect(&storage, &SyncService::conflictsDidChange, this, &ConflictBanner::refresh);
    refresh();
}

std::optional<SyncConflict> ConflictBanner::latest(const std::vector<SyncConflict> &conflicts, const QString &noteID)
{
    for (auto it = conflicts.rbegin(); it != conflicts.rend(); ++it) {
        if (it->kind == SyncKind::note && it->itemID == noteID)
            return *it;
    }
    return std::nullopt;
}

QString ConflictBanner::message(const std::optional<QString> &device)
{
    const std::optional<QString> name = named(device);
    const QString where = name ? QStringLiteral("\u201C") + *name + QStringLiteral("\u201D")
                                 : QStringLiteral("another device");
    return QStringLiteral("This note was also changed on ") + where + QStringLiteral(". That version is in its history.");
}

QString ConflictBanner::useOtherHelp(const std::optional<QString> &device)
{
    return QStringLiteral("Replace this version with the one from ") + named(device).value_or(QStringLiteral("the other device"))
         + QStringLiteral("; this one stays in the history");
}

void ConflictBanner::settle(QFuture<void> settling)
{
    // One answer at a time: a second click would take the version twice.
    m_keep->setEnabled(false);
    m_useOther->setEnabled(false);
    // Given back on a later turn even when the answer finished at once, so the click that
    // asked always returns with both buttons off.
    whenFinished(this, settling, [this](QFuture<void>) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_keep->setEnabled(true);
                m_useOther->setEnabled(true);
            },
            Qt::QueuedConnection);
    });
}

void ConflictBanner::refresh()
{
    m_conflict = m_storage ? latest(m_storage->conflicts(), m_noteID) : std::nullopt;
    setVisible(m_conflict.has_value());
    if (!m_conflict)
        return;
    m_text->setText(message(m_conflict->device));
    m_useOther->setToolTip(asPlainToolTip(useOtherHelp(m_conflict->device)));
}

TrashBanner::~TrashBanner() { m_outside.cut(); }

ConflictBanner::~ConflictBanner() { m_outside.cut(); }

} // namespace tovra
