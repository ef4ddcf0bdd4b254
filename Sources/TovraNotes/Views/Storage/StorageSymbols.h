// The symbols of the storage screens (the storage kinds, the setup's marks, the conflict kinds),
// drawn with our own painter paths like the sync status symbols, and a small symbol-and-text
// label that uses them. Main thread, like all painting.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QLayout;
class QPainter;

namespace tovra {

// Draws the symbol in `box` (a square reads best); an unknown name draws nothing.
void drawStorageSymbol(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);
QIcon storageSymbolIcon(const QString &name, const QColor &color, int size = 16);

// The screens' colours: orange for what needs the user, secondary text, green for success.
QColor attentionColor(const QPalette &palette);
QColor secondaryColor(const QPalette &palette);
QColor successColor(const QPalette &palette);
// Sets the widget's text colour.
void tintText(QWidget *widget, const QColor &color);

// Takes a widget that is being replaced out of its layout; it goes once the event that
// replaced it (maybe one of its own buttons' clicks) has returned.
void retireLater(QLayout *layout, QWidget *widget);

// A rounded panel on the control background, with the separator's outline when asked.
class RoundedPanel : public QFrame {
    Q_OBJECT
public:
    explicit RoundedPanel(QWidget *parent = nullptr, bool outlined = false) : QFrame(parent), m_outlined(outlined) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_outlined;
};

// A symbol followed by its text, both in one colour (the text's by default).
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, QWidget *parent = nullptr, int symbolSize = 16);
    void setSymbol(const QString &symbol);
    void setText(const QString &text);
    void setColor(const std::optional<QColor> &color);
    QString symbol() const { return m_symbol; }
    QString text() const;
    QLabel *textLabel() const { return m_text; }

private:
    void applyColor();
    QString m_symbol;
    std::optional<QColor> m_color;
    int m_size;
    QLabel *m_icon;
    QLabel *m_text;
};

} // namespace tovra
