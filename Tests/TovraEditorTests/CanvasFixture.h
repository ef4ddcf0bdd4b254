// A canvas around a text view built from blocks, shown offscreen at a fixed size with
// DejaVu Sans, and helpers that send it real key, input-method and mouse events.
#pragma once

#include "../Support/EventWait.h"
#include "../Support/ScreenCheck.h"
#include "EditorFixture.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/HostedObject.h"

#include <QtCore/QDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QInputMethod>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QPushButton>

namespace tovra::testing {

// Screens go through the shared check before they are written.
using test::saveScreen;
using test::Widths;

// A view kind standing in for task rows and cards: a frame with one button.
class StubHosted : public HostedObject {
public:
    QString kind() const override { return QStringLiteral("stub"); }
    QSizeF size(double available) const override { return QSizeF(std::min(available, 300.0), 40); }
    bool hasWidget() const override { return true; }
    void reload(QWidget *) const override { ++reloads; }
    mutable int reloads = 0;
    QWidget *createWidget(QWidget *parent) const override
    {
        auto *frame = new QFrame(parent);
        frame->setObjectName(QStringLiteral("stubRow"));
        auto *button = new QPushButton(QStringLiteral("Done"), frame);
        button->setObjectName(QStringLiteral("stubButton"));
        button->setGeometry(4, 4, 60, 30);
        return frame;
    }
};

// `count` plain paragraphs made by `text(i)`.
inline std::vector<Block> numberedParagraphs(int count, const std::function<QString(int)> &text)
{
    std::vector<Block> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back(para(text(i)));
    return blocks;
}

// What the platform's input method last heard of the caret: the rectangle it reads (window
// coordinates) each time the focused widget says the caret moved.
struct InputMethodEar {
    QRect heard;
    int told = 0;
    QMetaObject::Connection connection;
    InputMethodEar()
    {
        connection = QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, [this] {
            heard = QGuiApplication::inputMethod()->cursorRectangle().toRect();
            ++told;
        });
    }
    ~InputMethodEar() { QObject::disconnect(connection); }
    InputMethodEar(const InputMethodEar &) = delete;
    InputMethodEar &operator=(const InputMethodEar &) = delete;
    // Waits until the input method heard `rect`; says what it heard last.
    QRect waitFor(QRect rect)
    {
        (void)test::runEventsUntil([&] { return heard == rect; }, 5000);
        return heard;
    }
};

// Where a canvas draws its caret at its selection's active end, in its window's coordinates.
inline QRect caretInWindow(EditorCanvas &canvas)
{
    const QRectF drawn = canvas.caretRect(canvas.textView().selection().activeEnd()).translated(-canvas.scrollOffset());
    return drawn.translated(canvas.viewport()->mapTo(canvas.window(), QPoint())).toRect();
}

struct CanvasFixture {
    DelegateHooks delegate;
    std::unique_ptr<TovraTextView> view;
    std::unique_ptr<EditorCanvas> canvas;

    CanvasFixture() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10)); }

    // `View` is the text view's type: a test's subclass may stand in for a part of it.
    template <typename View = TovraTextView>
    EditorCanvas &make(const std::vector<Block> &blocks, QSize size = QSize(800, 600))
    {
        canvas.reset();
        view = std::make_unique<View>(editorStyle(), Projection::attributedString(blocks, editorStyle()));
        view->setDelegate(&delegate);
        canvas = std::make_unique<EditorCanvas>(*view);
        canvas->resize(size);
        canvas->setIdleLayout(false);
        canvas->setTextColumn(44, 600);
        canvas->show();
        canvas->activateWindow();
        canvas->setFocus();
        settle();
        return *canvas;
    }

    // Sets a derived attribute as the fold and hover helpers do, outside restyling.
    void setDerived(AttributeKey key, const AttributeValue &value, TextRange range)
    {
        view->textSystem().applyingDisplayAttributes = true;
        view->textStorage().addAttribute(key, value, range);
        view->textSystem().applyingDisplayAttributes = false;
    }

    // Hides or shows paragraphs as the fold layout does.
    void setHidden(TextRange range, bool hidden)
    {
        view->textSystem().applyingDisplayAttributes = true;
        view->textStorage().setHidden(range, hidden);
        view->textSystem().applyingDisplayAttributes = false;
    }

    static void settle() { QCoreApplication::processEvents(); }
    QString dump() const { return dumpText(view->textStorage().text()); }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(canvas.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(canvas.get(), &release);
        settle();
    }
    void type(const QString &text)
    {
        for (QChar c : text)
            key(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space, Qt::NoModifier, QString(c));
    }
    void shortcut(QKeySequence::StandardKey standard)
    {
        const QKeyCombination combination = QKeySequence(standard)[0];
        key(combination.key(), combination.keyboardModifiers());
    }

    // Viewport coordinates of the point inside the character at `location`.
    QPoint pointAt(qsizetype location) const
    {
        const QRectF caret = canvas->caretRect(location);
        return (caret.center() - canvas->scrollOffset() + QPointF(2, 0)).toPoint();
    }
    void mouse(QEvent::Type type, QPoint point, Qt::MouseButtons buttons = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = canvas->viewport();
        QMouseEvent event(type, QPointF(point), target->mapToGlobal(QPointF(point)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
    void click(QPoint point, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            mouse(i == 0 ? QEvent::MouseButtonPress : (i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress),
                  point);
            mouse(QEvent::MouseButtonRelease, point, Qt::NoButton);
        }
        settle();
    }
};

} // namespace tovra::testing
