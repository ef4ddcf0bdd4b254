#include "TovraEditor/HostedViews.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace tovra {

void HostedObject::setFolded(QWidget *widget, bool folded) const
{
    if (widget)
        widget->setVisible(!folded);
}

namespace {

// Spares kept per kind: about what a page of scrolling drops.
constexpr std::size_t maxSpares = 16;

} // namespace

HostedViews::~HostedViews()
{
    for (Entry &e : m_entries)
        delete e.widget.data();
    for (auto &[kind, spares] : m_spares)
        for (QPointer<QWidget> &w : spares)
            delete w.data();
    for (auto &[kind, w] : m_retiring)
        delete w.data();
}

QWidget *HostedViews::takeSpare(const HostedObject &object)
{
    const auto it = m_spares.find(object.kind());
    if (it == m_spares.end())
        return nullptr;
    std::vector<QPointer<QWidget>> &spares = it->second;
    while (!spares.empty()) {
        QPointer<QWidget> spare = spares.back();
        spares.pop_back();
        if (spare && object.adoptWidget(spare))
            return spare;
        if (spare)
            spare->deleteLater();
    }
    return nullptr;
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
            entry.widget = takeSpare(*p.object);
            if (!entry.widget)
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
            m_retiring.emplace_back(e.object->kind(), e.widget);
        }
    }
    m_entries = std::move(next);
    if (m_retiring.empty())
        return;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, m_viewport, [this, alive] {
        if (alive.expired())
            return;
        for (auto &[kind, widget] : std::exchange(m_retiring, {})) {
            if (!widget)
                continue;
            std::vector<QPointer<QWidget>> &spares = m_spares[kind];
            if (spares.size() < maxSpares && !widget->isVisible())
                spares.push_back(widget);
            else
                widget->deleteLater();
        }
    });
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
