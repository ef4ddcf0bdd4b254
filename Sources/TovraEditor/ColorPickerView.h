// The colour picker: a popup for one colour kind with a grid of round swatches (no colour, the
// palette, the recent colours), a field for a custom "#RRGGBB" colour and a warning when the
// focused colour would be hard to read. `SwatchGrid` is a painted widget with one accessible
// button per swatch; `ColorPickerController` is the popup's content; `ColorPickerPresenter`
// keeps at most one picker open and hands the choice to its target. Main thread only.
#pragma once

#include "TovraEditor/ColorPalette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tovra {

class TovraTextView;

// What takes colours: a text view, a table cell, the formatting bar's selection.
class ColorTarget {
public:
    virtual ~ColorTarget() = default;
    virtual ColorState colorState(ColorKind kind) const = 0;
    // None removes the colour.
    virtual void applyPickedColor(const std::optional<QString> &color, ColorKind kind) = 0;
    // False once whatever it stands for has gone.
    virtual bool isAlive() const { return true; }
    // Takes the keyboard focus back after the picker closes.
    virtual QWidget *focusWidget() const { return nullptr; }
};

// The text view as a target; it holds the view weakly.
std::shared_ptr<ColorTarget> colorTarget(TovraTextView &view);

class SwatchGrid final : public QWidget {
    Q_OBJECT
public:
    explicit SwatchGrid(ColorKind kind, QWidget *parent = nullptr);
    ~SwatchGrid() override;

    ColorKind kind() const { return m_kind; }
    const std::vector<ColorPicker::GridItem> &items() const { return m_items; }
    void setItems(std::vector<ColorPicker::GridItem> items);
    const std::vector<QRectF> &frames() const { return m_frames; }
    // Absent: nothing is current (mixed). Present and none: the no-colour swatch.
    const std::optional<std::optional<QString>> &current() const { return m_current; }
    void setCurrent(std::optional<std::optional<QString>> current);
    bool isCurrent(int index) const;
    int focusIndex() const { return m_focus; }
    // Redraws; tells `onFocus` when the index changed and names an item.
    void setFocusIndex(int index);
    // Chooses the focused swatch, when there is one.
    void chooseFocused();

    std::function<void(const ColorSwatch &)> onChoose;
    std::function<void(const ColorSwatch &)> onFocus;
    std::function<void()> onCancel;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    ColorKind m_kind;
    std::vector<ColorPicker::GridItem> m_items;
    std::vector<QRectF> m_frames;
    std::optional<std::optional<QString>> m_current;
    int m_focus = 0;
};

class ColorPickerController final : public QWidget {
    Q_OBJECT
public:
    ColorPickerController(ColorKind kind, ColorState state, QStringList recent, QWidget *parent = nullptr);

    ColorKind kind() const { return m_kind; }
    const ColorState &state() const { return m_state; }
    SwatchGrid &grid() { return *m_grid; }
    QLineEdit &field() { return *m_field; }
    QPushButton &applyButton() { return *m_apply; }
    QLabel &stateLabel() { return *m_stateLabel; }
    QLabel &message() { return *m_message; }
    QLabel &contrastWarning() { return *m_warning; }

    // The field's colour; none shows the message (and announces it).
    std::optional<QString> customColor();
    void showContrast(const std::optional<QString> &color);
    void applyCustom();
    // The appearance the contrast is judged in; by default the palette's lightness.
    void setDarkAppearance(std::optional<bool> dark) { m_dark = dark; }
    bool isDarkAppearance() const;

    std::function<void(const std::optional<QString> &)> onChoose;
    std::function<void()> onCancel;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ColorKind m_kind;
    ColorState m_state;
    QStringList m_recent;
    SwatchGrid *m_grid;
    QLineEdit *m_field;
    QPushButton *m_apply;
    QLabel *m_stateLabel;
    QLabel *m_message;
    QLabel *m_warning;
    std::optional<bool> m_dark;
};

namespace ColorPickerPresenter {

// Closes a picker still open, then opens one under `rect` (in `anchor`'s coordinates) for the
// target's colour of `kind`. A choice closes it, gives the focus back, applies the colour and
// records it among the recent ones (not the no-colour choice); Escape closes it and gives the
// focus back; a click elsewhere just closes it. `recent` may be null: nothing is recorded then.
void show(ColorKind kind, std::shared_ptr<ColorTarget> target, QRectF rect, QWidget *anchor, RecentColorStore *recent);
// The picker open now, if any.
QWidget *shown();
ColorPickerController *shownController();

// The text view's "Other…" items: a picker at the caret (a 1 × 16 rectangle at the top left
// without layout) with the view's recent colours.
void showForTextView(TovraTextView &view, ColorKind kind);

} // namespace ColorPickerPresenter

} // namespace tovra
