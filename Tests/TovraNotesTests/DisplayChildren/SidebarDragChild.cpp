// sidebar-drag-child tag|shortcut: drags a sidebar row with the mouse, as a person does, through
// the platform's own drag loop (on the minimal platform, Qt's in-process one: the drag's moves and
// its drop reach the view while the drag runs, as a pointer's do), and prints what the library
// then holds. "tag": the tag Work dragged onto its own child tag, the message shown and Work's
// parent. "shortcut": the last of the shortcuts A, B, C dragged onto the first, their order.
#include "PoolAtExit.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Shell/MainWindow.h"
#include "TovraNotes/Views/List/SidebarView.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QFutureWatcher>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace tovra;

namespace {

// Long enough for a loaded machine; only a fault waits it out.
constexpr int cap = 60000;

template <typename T>
void await(const QFuture<T> &future)
{
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
}

int fail(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    return 1;
}

// Presses at `from`, moves a little and then to `to`, where the drag (once it has begun) runs in
// its own loop: the last move and the release come inside it, as a person's hand goes on.
void dragRow(QTreeView *tree, const QModelIndex &from, const QModelIndex &to)
{
    QWidget *viewport = tree->viewport();
    const QPoint start = tree->visualRect(from).center();
    const QPoint end = tree->visualRect(to).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(viewport, start + QPoint(1, 0));
    QTimer::singleShot(0, viewport, [viewport, end] {
        QTest::mouseMove(viewport, end + QPoint(0, 1));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, end);
    });
    QTest::mouseMove(viewport, end);
}

int run(const QByteArray &mode)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail("no folder for the library");
    auto model = std::make_shared<AppModel>(NoteStore::open(dir.filePath(QStringLiteral("tovranotes.sqlite3"))));
    await(model->load());
    auto window = std::make_unique<MainWindow>(Launch::ready(model), std::function<bool()>());
    window->resize(1240, 820);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), cap))
        return fail("the window never showed");
    auto *view = window->findChild<SidebarView *>();
    if (!view)
        return fail("no sidebar");
    QTreeView *tree = view->tree();
    OrganizationController &organization = model->organization();

    if (mode == "tag") {
        await(organization.createTag(QStringLiteral("Work"), std::nullopt));
        const auto id = [&](const QString &name) {
            const auto &tags = organization.tags();
            const auto found = std::find_if(tags.begin(), tags.end(), [&](const Tag &t) { return t.name == name; });
            return found == tags.end() ? QString() : found->id;
        };
        const QString work = id(QStringLiteral("Work"));
        await(organization.createTag(QStringLiteral("Child"), work));
        const QString child = id(QStringLiteral("Child"));
        if (!QTest::qWaitFor([&] { return view->row(NoteScope::tag(child)) != nullptr; }, cap))
            return fail("no row for the child tag");
        tree->expandAll();
        dragRow(tree, view->row(NoteScope::tag(work))->index(), view->row(NoteScope::tag(child))->index());
        PresentationController &presentation = model->presentation();
        (void)QTest::qWaitFor([&] { return presentation.errorMessage().has_value(); }, cap);
        const auto parent = organization.tag(work) ? organization.tag(work)->parentID : std::nullopt;
        std::printf("message=[%s] parent=[%s]\n", qPrintable(presentation.errorMessage().value_or(QString())),
                    qPrintable(parent ? organization.tag(*parent)->name : QString()));
    } else if (mode == "shortcut") {
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
            await(organization.createStack(name, std::nullopt));
            const auto &stacks = organization.stacks();
            const auto made = std::find_if(stacks.begin(), stacks.end(), [&](const Stack &s) { return s.name == name; });
            if (made == stacks.end())
                return fail("a stack wasn't made");
            await(organization.toggleShortcut(ShortcutTarget::stack(made->id)));
        }
        const auto order = [&] {
            QStringList titles;
            QStandardItem *section = view->topRow(QStringLiteral("Shortcuts"));
            for (int i = 0; section && i < section->rowCount(); ++i)
                titles << section->child(i)->text();
            return titles.join(QLatin1Char(' '));
        };
        if (!QTest::qWaitFor([&] { return order() == u"A B C"; }, cap))
            return fail("the shortcuts never showed");
        QStandardItem *section = view->topRow(QStringLiteral("Shortcuts"));
        dragRow(tree, section->child(2)->index(), section->child(0)->index());
        (void)QTest::qWaitFor([&] { return order() != u"A B C"; }, cap);
        std::printf("order=[%s]\n", qPrintable(order()));
    } else {
        return fail("usage: sidebar-drag-child tag|shortcut");
    }
    std::fflush(stdout);
    window.reset();
    QCoreApplication::processEvents();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    test::printStackOnCrash();
    test::setUpOpenSslBeforeThePools();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int result = run(argc > 1 ? QByteArray(argv[1]) : QByteArray());
    test::waitForThePools();
    return result;
}
