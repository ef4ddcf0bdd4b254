// What assistive technologies are told: every QAccessible::updateAccessibility of the process
// reaches a bridge of the tests' own, and a probe keeps what arrives while it lives. (On the
// offscreen platform no screen reader makes accessibility active, so an update handler would
// hear nothing; the bridges hear every event.) Main thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QAccessible>

#include <vector>

namespace tovra::test {

struct HeardAccessibilityEvent {
    QAccessible::Event type;
    QPointer<QObject> object;
    int child = -1;
    QVariant value; // a value change's new value
};

class AccessibilityProbe {
public:
    AccessibilityProbe();
    ~AccessibilityProbe();
    AccessibilityProbe(const AccessibilityProbe &) = delete;
    AccessibilityProbe &operator=(const AccessibilityProbe &) = delete;

    const std::vector<HeardAccessibilityEvent> &events() const { return m_events; }
    // The events of that type about that object.
    std::vector<HeardAccessibilityEvent> about(const QObject *object, QAccessible::Event type) const;
    void clear() { m_events.clear(); }

    // Called by the bridge.
    static void heard(QAccessibleEvent *event);

private:
    std::vector<HeardAccessibilityEvent> m_events;
};

} // namespace tovra::test
