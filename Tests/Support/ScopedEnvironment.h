// Environment variables set for one test (a null value unsets one) and put back as they were
// when it ends, last set first.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <vector>

namespace tovra::test {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            apply(it->name, it->value);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void set(const char *name, const QByteArray &value)
    {
        m_saved.push_back({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
        apply(name, value);
    }

private:
    static void apply(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    struct Saved {
        const char *name;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

} // namespace tovra::test
