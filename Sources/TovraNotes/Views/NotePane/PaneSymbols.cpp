#include "TovraNotes/Views/NotePane/PaneSymbols.h"

#include "TovraNotes/Views/List/ListSymbols.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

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

} // namespace

QIcon paneSymbol(const QString &name, const QWidget *widget)
{
    // The symbols the list draws itself look the same on every desktop, offscreen too.
    if (name == u"note.text" || name == u"trash" || name == u"doc.on.doc")
        return listSymbolIcon(name, widget->palette().color(widget->foregroundRole()), 64);
    QStyle *style = widget->style();
    for (const Known &entry : known) {
        if (name == QLatin1String(entry.name))
            return QIcon::fromTheme(QLatin1String(entry.theme), standardIcon(style, entry.fallback, widget));
    }
    return {};
}

void showSymbol(QLabel *label, const QString &name)
{
    const int side = label->fontMetrics().height();
    label->setPixmap(paneSymbol(name, label).pixmap(side, side));
    label->setProperty("symbol", name);
}

} // namespace tovra
