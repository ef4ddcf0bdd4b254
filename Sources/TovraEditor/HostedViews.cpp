#include "TovraEditor/HostedViews.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace tovra {

void HostedObject::setFolded(QWidget *widget, bool folded) const
{
    if (widget)
        widget->setVisible(!folded);
}

HostedViews::~HostedViews()
{
    for (Entry &e : m_entries)
        delete e.widget.data();
}

void HostedViews::place(const std::vector<Placement> &placements)
{
    std::vector<Entry> next;
    next.reserve(placements.size());
    for (const Placement &p : placements) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const Entry &e) { return e.object.get() == p.object.get(); });
        Entry entry;
        if (it != m_entries.end()) {
            entry = std::move(*it);
            m_entries.erase(it);
        } else {
            entry.object = p.object;
            entry.widget = p.object->createWidget(m_viewport);
        }
        if (!entry.widget)
            continue;
        entry.widget->setGeometry(p.frame.toAlignedRect());
        p.object->setFolded(entry.widget, p.folded);
        if (!p.folded)
            entry.widget->show();
        next.push_back(std::move(entry));
    }
    // Far away now: recycled, except the one holding the focus. Deleted later, as a row's own
    // key press may have removed its paragraph.
    for (Entry &e : m_entries) {
        if (e.widget && e.widget->isAncestorOf(QApplication::focusWidget())) {
            next.push_back(std::move(e));
            continue;
        }
        if (e.widget) {
            e.widget->hide();
            e.widget->deleteLater();
        }
    }
    m_entries = std::move(next);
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
