// The sync indicator at the foot of the sidebar: only the symbol of the library's sync state,
// orange when the state needs the user, turning while a sync runs. Its tooltip is the state's
// text; a click opens the sync details, from which the conflicts list opens. Also the label of
// a state (symbol and text) that the storage screens show. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraSync/StorageConfiguration.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

class QPainter;
class QVariantAnimation;

namespace tovra {

class NoteController;
class SymbolLabel;
class SyncService;

namespace SyncStatusLabel {
// The symbol's name; it depends on the state's case only, never on its payload.
QString symbol(const SyncState &state);
// Orange for the states that need the user, else the palette's secondary text colour.
QColor color(const SyncState &state, const QPalette &palette);
// Draws a symbol of symbol() in `box` (a square reads best); an unknown name draws nothing.
void draw(QPainter &painter, const QString &symbol, const QRectF &box, const QColor &color);

// A state's symbol and label text in its colour.
class View : public QWidget {
    Q_OBJECT
public:
    explicit View(const SyncState &state, QWidget *parent = nullptr);
    void setState(const SyncState &state);
    QString text() const;
    QString symbol() const;

private:
    SymbolLabel *m_label;
};
} // namespace SyncStatusLabel

class SyncStatusButton : public QAbstractButton {
    Q_OBJECT
public:
    // `notes` opens a conflict's note from the conflicts list; may be null.
    explicit SyncStatusButton(SyncService &storage, NoteController *notes = nullptr, QWidget *parent = nullptr);
    // The conflicts sheet sits over the window, not in the button: it goes with the button.
    ~SyncStatusButton() override;

    // What it shows now.
    QString symbol() const { return m_symbol; }
    bool isTurning() const;

    QSize sizeHint() const override;
    // The details popover while it is up, and the conflicts sheet opened from it.
    QWidget *details() const { return m_details; }
    QWidget *conflicts() const { return m_conflicts; }
    // Opens the conflicts list as a sheet over the window.
    void review();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<SyncService> m_storage;
    QPointer<NoteController> m_notes;
    QPointer<QWidget> m_details;
    QPointer<QWidget> m_conflicts;
    QString m_symbol;
    QVariantAnimation *m_turn;
    OutsideConnections m_outside;
};

} // namespace tovra
