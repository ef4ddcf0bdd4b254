// The connections a view makes to objects that outlive it: the library's controllers and
// services, the application. Qt cuts a connection in ~QObject, after ~QWidget has deleted the
// children and the view's own part is gone, so a save landing while the window closes would run
// a slot on half an object. The view's destructor calls cut() first. The connections are held,
// not their senders, so cutting stays safe where a sender has gone already. Main thread only.
#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <algorithm>
#include <vector>

namespace tovra {

class OutsideConnections {
public:
    OutsideConnections() = default;
    OutsideConnections(const OutsideConnections &) = delete;
    OutsideConnections &operator=(const OutsideConnections &) = delete;
    ~OutsideConnections() { cut(); }

    OutsideConnections &operator+=(QMetaObject::Connection connection)
    {
        // Those already cut (a sender gone, a view that connects again) aren't kept.
        std::erase_if(m_held, [](const QMetaObject::Connection &held) { return !held; });
        m_held.push_back(std::move(connection));
        return *this;
    }
    void cut()
    {
        for (const QMetaObject::Connection &held : m_held)
            QObject::disconnect(held);
        m_held.clear();
    }

private:
    std::vector<QMetaObject::Connection> m_held;
};

} // namespace tovra
