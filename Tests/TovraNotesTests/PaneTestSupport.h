// Helpers for the tests of the note pane's rows: a document linking to a note and the main
// window over a library with one note. Screens are written through ../Support/ScreenCheck.h.
#pragma once

#include "../Support/ScreenCheck.h"
#include "TestSupport.h"
#include "TovraCore/DocNode.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Views/NotePane/DetailView.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraPlatform/Continuation.h"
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

// The main window over a loaded library holding the one note that `openWindow` makes.
class OneNoteWindow : public ::testing::Test {
protected:
    void openWindow(const QString &title, const DocNode &document, QSize size)
    {
        ASSERT_TRUE(dir.isValid());
        auto made = model->store().notes().createNote(std::nullopt, title, document);
        await(made);
        noteID = resultOf(made).id;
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
