// The bridge is a static plugin of the test executable: its factory must be compiled as one.
#define QT_STATICPLUGIN

#include "AccessibilityProbe.h"

#include <QtCore/QtPlugin>
#include <QtGui/QAccessibleBridge>
#include <QtGui/QAccessibleBridgePlugin>

namespace tovra::test {

namespace {

AccessibilityProbe *listening = nullptr;

class ProbeBridge final : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface *) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent *event) override { AccessibilityProbe::heard(event); }
};

} // namespace

// Qt keeps the bridges it made for the process's life and frees them only if it tears
// accessibility down; this pointer is never read, it holds the bridge as Qt does.
QAccessibleBridge *probeBridge = nullptr;

class TestAccessibilityBridgePlugin : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "AccessibilityProbe.json")
public:
    QAccessibleBridge *create(const QString &) override { return probeBridge = new ProbeBridge; }
};

AccessibilityProbe::AccessibilityProbe()
{
    Q_ASSERT(!listening);
    listening = this;
}

AccessibilityProbe::~AccessibilityProbe()
{
    listening = nullptr;
}

std::vector<HeardAccessibilityEvent> AccessibilityProbe::about(const QObject *object, QAccessible::Event type) const
{
    std::vector<HeardAccessibilityEvent> out;
    for (const HeardAccessibilityEvent &e : m_events)
        if (e.type == type && e.object == object)
            out.push_back(e);
    return out;
}

void AccessibilityProbe::heard(QAccessibleEvent *event)
{
    if (!listening)
        return;
    HeardAccessibilityEvent heard{event->type(), event->object(), event->child(), {}};
    if (event->type() == QAccessible::ValueChanged)
        heard.value = static_cast<QAccessibleValueChangeEvent *>(event)->value();
    listening->m_events.push_back(std::move(heard));
}

} // namespace tovra::test

Q_IMPORT_PLUGIN(TestAccessibilityBridgePlugin)

#include "AccessibilityProbe.moc"
