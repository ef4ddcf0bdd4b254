// A collaborator seen through one of its interfaces and held weakly: null once the QObject
// behind it is gone. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace tovra {

template <class Interface>
class WeakPart {
public:
    WeakPart() = default;
    // `object` is a QObject that implements `Interface` (or null).
    template <class T>
    WeakPart(T *object) : m_owner(object), m_part(object) {}

    Interface *get() const { return m_owner ? m_part : nullptr; }
    Interface *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    QPointer<QObject> m_owner;
    Interface *m_part = nullptr;
};

} // namespace tovra
