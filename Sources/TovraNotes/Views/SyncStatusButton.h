// The sync indicator at the foot of the sidebar: only the symbol of the library's sync state,
// orange when the state needs the user, turning while a sync runs. Its tooltip is the state's
// text; a click syncs now. Main thread only.
#pragma once

#include "TovraSync/StorageConfiguration.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractButton>

class QPainter;
class QVariantAnimation;

namespace tovra {

class SyncService;

namespace SyncStatusLabel {
// The symbol's name; it depends on the state's case only, never on its payload.
QString symbol(const SyncState &state);
// Orange for the states that need the user, else the palette's secondary text colour.
QColor color(const SyncState &state, const QPalette &palette);
// Draws a symbol of symbol() in `box` (a square reads best); an unknown name draws nothing.
void draw(QPainter &painter, const QString &symbol, const QRectF &box, const QColor &color);
} // namespace SyncStatusLabel

class SyncStatusButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SyncStatusButton(SyncService &storage, QWidget *parent = nullptr);

    // What it shows now.
    QString symbol() const { return m_symbol; }
    bool isTurning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<SyncService> m_storage;
    QString m_symbol;
    QVariantAnimation *m_turn;
};

} // namespace tovra
