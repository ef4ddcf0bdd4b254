// Helpers for the tests of the note pane's rows: a document linking to a note, writing a screen
// under build/screenshots, and the main window over a library with one note.
#pragma once

#include "TestSupport.h"
#include "TextFit.h"
#include "TovraCore/DocNode.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraStore/NoteStore.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tovra::test {

// One paragraph whose text links to the note `target`.
inline DocNode linkingTo(const QString &target, const QString &text)
{
    Attrs href{{QStringLiteral("href"), JSONValue(QStringLiteral("tovranotes://note/") + target)}};
    return DocNode(QStringLiteral("doc"), std::nullopt,
                   std::vector<DocNode>{DocNode(
                       QStringLiteral("paragraph"), std::nullopt,
                       std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                    std::vector<MarkNode>{MarkNode(QStringLiteral("link"), href)},
                                                    text)})});
}

inline bool saveScreen(const QPixmap &screen, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    return screen.save(folder + QLatin1Char('/') + name);
}

// Layouts settle over a few turns (a scroll area sizes its content after the content's own
// layout ran): the screen is taken once they have.
inline void settleLayouts()
{
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Writes the screen, and fails the test when a text on it is cut. A window is also written
// and checked at the narrowest width it allows, as "<name>-narrow.png".
inline bool saveScreen(QWidget &widget, const QString &name)
{
    settleLayouts();
    // Grabbing lays out a window that was never shown, so the check comes after it.
    const QPixmap screen = widget.grab();
    EXPECT_EQ(clippedTexts(widget), QStringList()) << name.toStdString();
    if (!saveScreen(screen, name))
        return false;
    if (!widget.isWindow() || widget.windowType() == Qt::Popup)
        return true;
    const QSize size = widget.size();
    const int narrowest = std::max(widget.minimumWidth(), widget.minimumSizeHint().width());
    if (narrowest <= 0 || narrowest >= size.width())
        return true;
    // A user narrowing a window may make it taller to show what wraps.
    const int height = widget.hasHeightForWidth() ? std::max(size.height(), widget.heightForWidth(narrowest))
                                                  : size.height();
    widget.resize(narrowest, height);
    settleLayouts();
    // As tall as its wrapped texts need, where its layout doesn't say so itself.
    for (int pass = 0; pass < 4; ++pass) {
        const int missing = missingHeight(widget);
        if (missing == 0)
            break;
        widget.resize(narrowest, widget.height() + missing);
        settleLayouts();
    }
    const QString narrow = QString(name).replace(QStringLiteral(".png"), QStringLiteral("-narrow.png"));
    const QPixmap narrowScreen = widget.grab();
    EXPECT_EQ(clippedTexts(widget), QStringList()) << narrow.toStdString();
    const bool saved = saveScreen(narrowScreen, narrow);
    widget.resize(size);
    QCoreApplication::processEvents();
    return saved;
}

// The main window over a loaded library holding the one note that `openWindow` makes.
class OneNoteWindow : public ::testing::Test {
protected:
    void openWindow(const QString &title, const DocNode &document, QSize size)
    {
        ASSERT_TRUE(dir.isValid());
        auto made = model->store().notes().createNote(std::nullopt, title, document);
        await(made);
        noteID = made.result().id;
        await(model->load());
        window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
        window->resize(size);
        window->show();
        detail = window->findChild<DetailView *>();
        ASSERT_TRUE(detail);
    }
    // Selects the note and waits for its pane to finish loading.
    NoteDetailView *select(const QString &id)
    {
        model->presentation().setSelection({id});
        awaitUntil([&] {
            return detail->session() && detail->session()->noteID() == id
                && detail->session()->phase() != EditorSession::Phase::loading;
        });
        return detail->pane();
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    QString noteID;
    std::unique_ptr<MainWindow> window;
    DetailView *detail = nullptr;
};

} // namespace tovra::test
