/*
 * Builds the small widgets and page helpers that the account screens share and that the
 * assistant's screens borrow for secondary text. The wordmark label loads its picture through a
 * cache keyed by dark or light and reloads when the palette changes. The helper functions create
 * widgets owned by the parent they are given, so callers keep the returned pointers only to use
 * them. The confirmation hands its action to the message box and returns without waiting for an
 * answer.
 */
#include "TovraNotes/Views/Account/AccountViewParts.h"
#include "TovraNotes/Views/Common/SchemeTint.h"

#include "TovraAuth/Account/AccountBranding.h"
#include "TovraNotes/Views/NotePane/PanePlaceholder.h"

#include <QtCore/QEvent>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <map>

namespace tovra {

namespace {

// Lightness runs from 0 to 255, so a window colour of 127 counts as dark and one of 128 as light.
bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

QuandelWordmark::QuandelWordmark(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("wordmark"));
    setAccessibleName(QStringLiteral("Quandel"));
    setAlignment(Qt::AlignCenter);
    load();
}

std::optional<QPixmap> QuandelWordmark::image(bool dark)
{
    // Holds at most one picture for each scheme and has no lock, so it relies on being used from
    // the main thread.
    static std::map<bool, QPixmap> images;
    if (const auto found = images.find(dark); found != images.end())
        return found->second;
    const std::optional<QString> path = AccountBranding::wordmarkPath(dark);
    QPixmap pixmap;
    if (!path || !pixmap.load(*path))
        return std::nullopt;
    images[dark] = pixmap;
    return pixmap;
}

void QuandelWordmark::load()
{
    const std::optional<QPixmap> found = image(isDark(palette()));
    if (!found) {
        clear();
        hide();
        return;
    }
    const QSize frame(int(AccountBranding::wordmarkWidth), qRound(AccountBranding::wordmarkHeight));
    // The picture is scaled to device pixels and then marked with the same ratio, so it stays
    // sharp at its logical size. At a ratio of 2 it has twice the frame's pixels each way; without
    // the mark it would be drawn twice as large.
    QPixmap scaled = found->scaled(frame * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatioF());
    setPixmap(scaled);
    setFixedSize(frame);
    show();
}

void QuandelWordmark::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        load();
}

AppVersionLine::AppVersionLine(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("versionLine"));
    setAlignment(Qt::AlignCenter);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    setFont(caption);
    setForegroundRole(QPalette::PlaceholderText);
    const std::optional<QString> line = AccountBranding::versionLine();
    setText(line.value_or(QString()));
    setVisible(line.has_value());
}

void accountFirst(QWidget *parent)
{
    panePlaceholder(QStringLiteral("Sign In to TovraNotes"),
                    QStringLiteral("Finish signing in to TovraNotes in its main window first."), parent,
                    QStringLiteral("person.crop.circle"));
}

QWidget *freshPage(QBoxLayout &layout)
{
    // takeAt() gives up ownership of the item, so the item is deleted here. Its widget is hidden
    // at once because deleteLater() leaves it alive until the event loop runs again.
    while (QLayoutItem *item = layout.takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto *page = new QWidget(layout.parentWidget());
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    layout.addWidget(page);
    return page;
}

QPushButton *accountButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QLabel *accountFailureLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    showInTint(label, TextTint::orange);
    return label;
}

QMessageBox *openConfirmation(QWidget *parent, const QString &title, const QString &confirmLabel,
                              const QString &message, std::function<void()> act)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("TovraNotes"), title, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("confirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    QPushButton *yes = box->addButton(confirmLabel, QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("confirm"));
    box->addButton(QMessageBox::Cancel)->setObjectName(QStringLiteral("cancelConfirmation"));
    box->setDefaultButton(QMessageBox::Cancel);
    // The box is the connection's context, so the stored action goes away with it. Buttons are
    // compared by pointer; Cancel also arrives here and does nothing.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [yes, act = std::move(act)](QAbstractButton *clicked) {
        if (clicked == yes)
            act();
    });
    // open() returns at once, so the caller gets the box while the question is still unanswered.
    box->open();
    return box;
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace tovra
