#include "TovraEditor/HostedViews.h"

#include "TovraEditor/TaskAttachment.h"

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

namespace tovra {

void HostedObject::setFolded(QWidget *widget, bool folded) const
{
    if (widget)
        widget->setVisible(!folded);
}

bool HostedObject::holdsFocus(const QWidget *widget, const QWidget *focus) const
{
    return widget && widget->isAncestorOf(focus);
}

namespace {

// Task rows dropped far from the viewport, kept hidden for rows coming near it (scrolling
// drops and makes rows on every page). A dropped row becomes a spare on the next turn of the
// event loop only, as its own event may have dropped it. Owned by the viewport.
class SpareRows final : public QObject {
public:
    static constexpr std::size_t most = 16;

    explicit SpareRows(QWidget *viewport) : QObject(viewport) { setObjectName(QStringLiteral("spareRows")); }

    static SpareRows &of(QWidget *viewport)
    {
        if (auto *made = viewport->findChild<SpareRows *>(QStringLiteral("spareRows"), Qt::FindDirectChildrenOnly))
            return *made;
        return *new SpareRows(viewport);
    }

    void retire(QWidget *row)
    {
        m_retiring.emplace_back(row);
        if (m_retiring.size() == 1)
            QTimer::singleShot(0, this, [this] {
                for (QPointer<QWidget> &w : std::exchange(m_retiring, {})) {
                    if (!w)
                        continue;
                    if (m_spares.size() < most && !w->isVisible())
                        m_spares.push_back(w);
                    else
                        w->deleteLater();
                }
            });
    }

    // A spare shown for `task` from now on, or null.
    QWidget *take(const TaskAttachment &task)
    {
        while (!m_spares.empty()) {
            QPointer<QWidget> spare = m_spares.back();
            m_spares.pop_back();
            if (spare && task.adoptWidget(spare))
                return spare;
            if (spare)
                spare->deleteLater();
        }
        return nullptr;
    }

private:
    std::vector<QPointer<QWidget>> m_retiring;
    std::vector<QPointer<QWidget>> m_spares;
};

} // namespace

HostedViews::~HostedViews()
{
    for (Entry &e : m_entries)
        delete e.widget.data();
}

namespace {

void placeWidget(QWidget *widget, const HostedViews::Placement &p)
{
    widget->setGeometry(p.frame.toAlignedRect());
    p.object->setFolded(widget, p.folded);
    if (!p.folded)
        widget->show();
}

} // namespace

std::size_t HostedViews::place(const std::vector<Placement> &placements, int nearRows, const Locate &locate)
{
    std::vector<Entry> next;
    next.reserve(placements.size());
    std::size_t left = 0;
    for (const Placement &p : placements) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const Entry &e) { return e.object.get() == p.object.get(); });
        Entry entry;
        if (it != m_entries.end()) {
            entry = std::move(*it);
            m_entries.erase(it);
        } else {
            entry.object = p.object;
            const auto *task = dynamic_cast<const TaskAttachment *>(p.object.get());
            if (task && !p.onScreen && nearRows <= 0) {
                ++left;
                continue;
            }
            if (task && !p.onScreen)
                --nearRows;
            if (task && m_viewport)
                entry.widget = SpareRows::of(m_viewport).take(*task);
            if (!entry.widget)
                entry.widget = p.object->createWidget(m_viewport);
        }
        if (!entry.widget)
            continue;
        placeWidget(entry.widget, p);
        next.push_back(std::move(entry));
    }
    // Far away now: recycled, except the one holding its window's focus (in front or not: an
    // edit behind another window goes on). Deleted later, as a row's own key press may have
    // removed its paragraph; task rows are kept as spares.
    for (Entry &e : m_entries) {
        if (e.widget && e.object->holdsFocus(e.widget, e.widget->window()->focusWidget())) {
            // It follows the scroll, however far, and its floating parts with it.
            const auto p = locate ? locate(*e.object) : std::nullopt;
            if (p || !locate) {
                if (p)
                    placeWidget(e.widget, *p);
                next.push_back(std::move(e));
                continue;
            }
            // Gone from the text (an undo, a paste undone, a merge): the next keys go to the
            // text at its caret.
            if (QWidget *textView = m_viewport ? m_viewport->parentWidget() : nullptr)
                textView->setFocus(Qt::OtherFocusReason);
        }
        if (e.widget) {
            e.widget->hide();
            if (dynamic_cast<const TaskAttachment *>(e.object.get()) && m_viewport)
                SpareRows::of(m_viewport).retire(e.widget);
            else
                e.widget->deleteLater();
        }
    }
    m_entries = std::move(next);
    return left;
}

QWidget *HostedViews::widget(const HostedObject *object) const
{
    for (const Entry &e : m_entries)
        if (e.object.get() == object)
            return e.widget.data();
    return nullptr;
}

std::vector<QWidget *> HostedViews::widgets() const
{
    std::vector<QWidget *> out;
    for (const Entry &e : m_entries)
        if (e.widget)
            out.push_back(e.widget.data());
    return out;
}

void HostedViews::reloadAll()
{
    for (const Entry &e : m_entries)
        e.object->reload(e.widget.data());
}

} // namespace tovra
