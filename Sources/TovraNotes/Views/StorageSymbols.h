// The symbols of the storage screens (the storage kinds, the setup's marks, the conflict kinds),
// drawn with our own painter paths like the sync status symbols, and a small symbol-and-text
// label that uses them. Main thread, like all painting.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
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
