#include "TovraNotes/Views/NotePane/PaneSymbols.h"

#include "TovraNotes/Views/List/ListSymbols.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include <utility>

namespace tovra {

namespace {

struct Known {
    const char *name;
    const char *theme;
    QStyle::StandardPixmap fallback;
};

constexpr Known known[] = {
    {"trash", "user-trash", QStyle::SP_TrashIcon},
    {"exclamationmark.2", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"checkmark.circle", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"pencil.circle", "document-edit", QStyle::SP_FileDialogContentsView},
    {"arrow.triangle.2.circlepath", "view-refresh", QStyle::SP_BrowserReload},
    {"eye", "view-visible", QStyle::SP_FileDialogInfoView},
    {"sparkles", "starred", QStyle::SP_FileDialogListView},
    {"arrow.turn.up.left", "go-previous", QStyle::SP_ArrowBack},
    {"square.and.arrow.up", "document-export", QStyle::SP_DialogSaveButton},
    {"sidebar.left", "view-split-left-right", QStyle::SP_FileDialogListView},
    {"note.text", "text-x-generic", QStyle::SP_FileIcon},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"exclamationmark.magnifyingglass", "edit-find", QStyle::SP_MessageBoxInformation},
    {"pencil.and.scribble", "document-edit", QStyle::SP_MessageBoxInformation},
    {"signature", "document-sign", QStyle::SP_FileDialogDetailedView},
    {"lock.doc", "document-encrypt", QStyle::SP_MessageBoxWarning},
    {"doc.questionmark", "dialog-question", QStyle::SP_MessageBoxQuestion},
    {"exclamationmark.circle", "emblem-important", QStyle::SP_MessageBoxWarning},
    {"checkmark.circle.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"checkmark.seal.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"lock.fill", "emblem-locked", QStyle::SP_MessageBoxWarning},
    {"lock.slash", "emblem-unreadable", QStyle::SP_MessageBoxCritical},
    {"lock.trianglebadge.exclamationmark", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"sun.max", "weather-clear", QStyle::SP_DialogYesButton},
    {"flag", "flag", QStyle::SP_MessageBoxInformation},
    {"tray.full", "mail-folder-inbox", QStyle::SP_DirIcon},
    {"hourglass", "appointment-soon", QStyle::SP_BrowserReload},
    {"arrowshape.turn.up.forward", "mail-forward", QStyle::SP_ArrowForward},
    {"text.badge.star", "format-justify-left", QStyle::SP_FileDialogDetailedView},
    {"translate", "preferences-desktop-locale", QStyle::SP_FileDialogInfoView},
    {"textformat", "format-text-bold", QStyle::SP_FileDialogContentsView},
    {"person", "user-identity", QStyle::SP_DirHomeIcon},
    {"person.crop.circle", "avatar-default", QStyle::SP_DirHomeIcon},
    {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    {"slider.horizontal.3", "configure", QStyle::SP_FileDialogDetailedView},
    {"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"externaldrive.badge.icloud", "drive-harddisk", QStyle::SP_DriveHDIcon},
    {"paintpalette", "preferences-desktop-theme", QStyle::SP_DesktopIcon},
    {"lock.shield", "security-high", QStyle::SP_MessageBoxInformation},
    {"square.and.arrow.down", "document-import", QStyle::SP_DialogOpenButton},
    {"scissors", "edit-cut", QStyle::SP_DialogResetButton},
};

// A style builds a standard icon afresh on every call, reading each size's picture; windows made
// often (the signing window) would pay that each time. Widgets live on the main thread only.
QIcon standardIcon(QStyle *style, QStyle::StandardPixmap which, const QWidget *widget)
{
    static QPointer<QStyle> cachedStyle;
    static QHash<std::pair<int, int>, QIcon> icons;
    if (cachedStyle != style) {
        cachedStyle = style;
        icons.clear();
    }
    const std::pair<int, int> key{int(which), int(widget->layoutDirection())};
    const auto found = icons.constFind(key);
    if (found != icons.constEnd())
        return *found;
    return *icons.insert(key, style->standardIcon(which, nullptr, widget));
}

const Known *knownEntry(const QString &name)
{
    for (const Known &entry : known) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

// The names asked for that no map knows, each once, until the next take.
QStringList &unknownNames()
{
    static QStringList names;
    return names;
}

} // namespace

bool hasPaneSymbol(const QString &name) { return knownEntry(name) || hasListSymbol(name); }

void reportUnknownSymbol(const QString &name)
{
    if (unknownNames().contains(name))
        return;
    unknownNames().append(name);
    qWarning("No symbol is named \"%s\": an empty icon is shown", qUtf8Printable(name));
}

QStringList takeUnknownSymbols() { return std::exchange(unknownNames(), {}); }

QIcon paneSymbol(const QString &name, const QWidget *widget)
{
    // The symbols the list draws itself look the same on every desktop, offscreen too.
    const QColor ink = widget->palette().color(widget->foregroundRole());
    if (name == u"note.text" || name == u"trash" || name == u"doc.on.doc")
        return listSymbolIcon(name, ink, 64);
    if (const Known *entry = knownEntry(name))
        return QIcon::fromTheme(QLatin1String(entry->theme), standardIcon(widget->style(), entry->fallback, widget));
    if (hasListSymbol(name))
        return listSymbolIcon(name, ink, 64);
    reportUnknownSymbol(name);
    return {};
}

namespace {

void drawSymbol(QLabel *label)
{
    const int asked = label->property("symbolSide").toInt();
    const int side = asked > 0 ? asked : label->fontMetrics().height();
    label->setPixmap(paneSymbol(label->property("symbol").toString(), label).pixmap(side, side));
}

// Draws a label's symbol again when its colours change: one drawn in the text colour of the
// scheme it was made in would fade into the next.
class SymbolRedraw : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            if (auto *label = qobject_cast<QLabel *>(watched))
                drawSymbol(label);
        return false;
    }
};

} // namespace

void showSymbol(QLabel *label, const QString &name, int side)
{
    label->setProperty("symbol", name);
    label->setProperty("symbolSide", side);
    drawSymbol(label);
    // One watcher a label, however often its symbol changes.
    if (!label->property("symbolFollowsPalette").toBool()) {
        label->setProperty("symbolFollowsPalette", true);
        label->installEventFilter(new SymbolRedraw(label));
    }
}

} // namespace tovra
