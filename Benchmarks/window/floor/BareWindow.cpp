// bench-window-floor: the least a Qt Widgets program pays to show one window with a list, the
// floor of bench-window's launch figures. It says when its list first painted as the
// application does (standard error, "note list painted: N rows"), then idles until it is ended.
#include <QtCore/QStringListModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QMainWindow>

#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_said) {
            m_said = true;
            std::fprintf(stderr, "note list painted: %d rows\n", m_rows);
            std::fflush(stderr);
        }
        return QObject::eventFilter(watched, event);
    }
    int m_rows = 0;

private:
    bool m_said = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList titles;
    for (int i = 0; i < 1000; ++i)
        titles << QStringLiteral("Note %1").arg(i);
    QStringListModel model(titles);
    QMainWindow window;
    auto *list = new QListView(&window);
    list->setModel(&model);
    window.setCentralWidget(list);
    FirstPaint first;
    first.m_rows = int(titles.size());
    list->viewport()->installEventFilter(&first);
    window.resize(1240, 820);
    window.show();
    return app.exec();
}
