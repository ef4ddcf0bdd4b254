// A provider the editor doesn't own: held weakly when it is a QObject, so that one going
// before the editor reads as none; otherwise the caller keeps it alive. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace tovra {

template <typename Provider>
class WeakProvider {
public:
    void set(Provider *provider)
    {
        m_provider = provider;
        m_object = dynamic_cast<QObject *>(provider);
        m_isObject = m_object != nullptr;
    }
    Provider *get() const { return !m_isObject || m_object ? m_provider : nullptr; }

private:
    Provider *m_provider = nullptr;
    QPointer<QObject> m_object;
    bool m_isObject = false;
};

} // namespace tovra
