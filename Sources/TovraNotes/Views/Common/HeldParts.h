// Views/Common/ holds small parts that several screen families share.
// A view's weak hold on the library parts it was given: they are reachable while `sentinel`
// lives, a part the library lets go before the others it hands out. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace tovra {

template <class Parts>
class HeldParts {
public:
    HeldParts(const Parts &parts, QObject *sentinel) : m_parts(parts), m_sentinel(sentinel) {}
    const Parts *get() const { return m_sentinel ? &m_parts : nullptr; }
    const Parts *operator->() const { return get(); }
    explicit operator bool() const { return !m_sentinel.isNull(); }

private:
    Parts m_parts;
    QPointer<QObject> m_sentinel;
};

} // namespace tovra
