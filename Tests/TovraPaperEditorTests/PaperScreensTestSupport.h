// The paper editor's screens under test: a paper note shown in its editor view, with keys,
// mouse drags and screenshots written under build/screenshots.
#pragma once

#include "../Support/EventWait.h"
#include "../Support/ScreenCheck.h"
#include "PaperEditorTestSupport.h"

#include "TovraPaperEditor/PaperCanvasView.h"
#include "TovraPaperEditor/PaperEditorView.h"
#include "TovraPaperEditor/PaperPageSidebar.h"
#include "TovraPaperEngine/PaperPageLayer.h"

#include <QtCore/QDeadlineTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPointingDevice>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <numbers>

namespace tovra::test {

// Drives a live PaperEditorView from tests. show opens a note and builds the view over the editor;
// key, mouse and drag then send made-up events straight to the canvas or its viewport, and a test
// reads the result from the editor, the tools or a picture. settle and drain let queued work
// finish before something is compared or saved. The events share one clock, so their times only
// rise.
class PaperScreensTest : public EditorTest {
protected:
    void TearDown() override
    {
        // The view was built on *editor, so it goes before the base class takes down its part.
        view.reset();
        EditorTest::TearDown();
    }
    // The returned reference lasts until view is reset or replaced. open runs while an earlier
    // view still exists, so a test that shows twice resets view first.
    PaperEditorView &show(const DocNode &doc, bool editable = true)
    {
        open(doc, editable);
        view = std::make_unique<PaperEditorView>(*editor);
        view->resize(1000, 700);
        view->show();
        settle();
        return *view;
    }
    void settle()
    {
        // A screen is taken once its tiles and thumbnails are drawn; the cap only keeps a bug from hanging CI.
        const auto settled = [&] { return view->canvas()->tilesSettled() && view->pageSidebar()->pendingThumbnails() == 0; };
        // The page settles.
        awaitUntil(settled);
        drain();
    }
    void shoot(const QString &name)
    {
        settle();
        ASSERT_TRUE(saveScreen(*view, name)) << name.toStdString();
    }
    void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {})
    {
        // A QKeyEvent starts out accepted, so lastAccepted is false only when a handler ignored
        // the key.
        QKeyEvent press(QEvent::KeyPress, code, mods, text);
        QCoreApplication::sendEvent(view->canvas(), &press);
        lastAccepted = press.isAccepted();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, view->canvas()->viewport()->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        // Events lie 8 ms apart: the first is stamped 8, the tenth 80.
        event.setTimestamp(++clock * 8);
        QCoreApplication::sendEvent(view->canvas()->viewport(), &event);
    }
    // A drag along a line of page points on the first page.
    void drag(QPointF from, QPointF to, int steps = 20)
    {
        PaperCanvasView &canvas = *view->canvas();
        const QString page = editor->pages().front().id;
        mouse(QEvent::MouseButtonPress, canvas.widgetPoint(page, from), Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            mouse(QEvent::MouseMove, canvas.widgetPoint(page, from + (to - from) * (double(i) / steps)), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, canvas.widgetPoint(page, to), Qt::NoButton);
        drain();
    }
    // The line oid(1) comes first, and tests read it as objects[0].
    static std::vector<PaperObject> sampleObjects()
    {
        PaperTextBox box(oid(3), 60, 330, 200, {paragraph(QStringLiteral("Meeting notes"))});
        PaperTextBox sticky(oid(4), 330, 330, 160, {paragraph(QStringLiteral("Call back"))});
        sticky.sticky = QStringLiteral("yellow");
        sticky.height = 100;
        return {line(oid(1), {60, 80}, {300, 160}), line(oid(6), {60, 180}, {260, 120}),
                rect(oid(2), {340, 80, 160, 120}), box, sticky,
                PaperImage(oid(5), QStringLiteral("res-missing"), 60, 470, 180, 120)};
    }

    std::unique_ptr<PaperEditorView> view;
    qint64 clock = 0;
    bool lastAccepted = false;
};

} // namespace tovra::test
