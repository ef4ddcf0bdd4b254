#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "TovraEditor/NoteEditorView.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraFoundation/Instant.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/LocationController.h"
#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Library/NoteItem.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraNotes/Session/SavingController.h"
#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Views/List/NoteListView.h"
#include "TovraNotes/Views/NotePane/NoteDetailView.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreNotes.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>
#include <vector>

using namespace tovra;
using namespace tovra::test;

namespace {

// Added last to a widget, so ~QWidget deletes it after the widget's own destructor has run:
// it lands a save then, and notes each library part still connected to what is left.
class TeardownProbe : public QObject {
public:
    TeardownProbe(QWidget *view, std::vector<QObject *> parts, std::function<void()> land,
                  std::vector<std::string> &leftOver)
        : QObject(view), m_view(view), m_name(QString::fromLatin1(view->metaObject()->className())),
          m_parts(parts.begin(), parts.end()), m_land(std::move(land)), m_leftOver(leftOver)
    {
    }
    ~TeardownProbe() override
    {
        m_land();
        // A part the view owns (the list's rows) may have gone before it.
        for (const QPointer<QObject> &part : m_parts)
            if (part && QObject::disconnect(part, nullptr, m_view, nullptr))
                m_leftOver.push_back((m_name + QStringLiteral(" <- ") + QString::fromLatin1(part->metaObject()->className())).toStdString());
    }

private:
    QWidget *m_view;
    QString m_name;
    std::vector<QPointer<QObject>> m_parts;
    std::function<void()> m_land;
    std::vector<std::string> &m_leftOver;
};

class ViewTeardown : public OneNoteWindow {};

TEST_F(ViewTeardown, ASaveLandingWhileTheWindowClosesRunsNothingOfAViewBeingDestroyed)
{
    await(model->store().notes().createNote(std::nullopt, QStringLiteral("Market list")));
    openWindow(QStringLiteral("Harbour walk"), paragraphs({QStringLiteral("Past the lighthouse and back.")}),
               QSize(1100, 760));
    // The list's rows, the pane, its header, tags and status bar all stand.
    ASSERT_TRUE(select(noteID));
    awaitUntil([&] { return model->noteList().items().size() == 2; });

    // The library's parts, what the whole process shares, and the list's rows, which the list
    // view's own parts outlive.
    NoteListView *list = window->findChild<NoteListView *>();
    ASSERT_TRUE(list);
    std::vector<QObject *> parts{model.get(),           &model->noteList(),   &model->search(),
                                 &model->organization(), &model->notes(),      &model->presentation(),
                                 &model->saving(),       &model->location(),   &model->storage(),
                                 &model->ai(),           &model->tasks(),      &model->reminders(),
                                 &EditorNotifications::shared(), &Settings::changes(), list->rowModel()};
    if (NotificationClient *client = model->reminders().client())
        parts.push_back(client);
    std::vector<std::string> leftOver;
    int landed = 0;
    const auto land = [&] {
        // A save of the note listed second, as the store reports it: it moves to the top, and
        // the list's rows change.
        const auto &items = model->noteList().items();
        if (items.size() < 2)
            return;
        NoteSummary saved = items[1]->summary();
        saved.updatedAt = Instant::fromMillis(Instant::now().millis() + 60000 + ++landed);
        saved.revision += 1;
        emit model->saving().saved(saved);
    };
    int probed = 0;
    for (QWidget *view : window->findChildren<QWidget *>()) {
        // The application's own views; Qt's widgets connect nothing to the library.
        if (QString::fromLatin1(view->metaObject()->className()).startsWith(QLatin1Char('Q')))
            continue;
        new TeardownProbe(view, parts, land, leftOver);
        ++probed;
    }
    ASSERT_TRUE(window->findChild<NoteDetailView *>());
    ASSERT_GT(probed, 10);

    int rowsChanged = 0;
    QObject counting;
    QObject::connect(&model->noteList(), &NoteListController::itemsChanged, &counting, [&] { ++rowsChanged; });
    window.reset();
    EXPECT_EQ(landed, probed) << "a save landed for each view";
    EXPECT_GT(rowsChanged, 0) << "the saves moved the list's rows";
    EXPECT_EQ(leftOver, std::vector<std::string>{});
}

} // namespace
