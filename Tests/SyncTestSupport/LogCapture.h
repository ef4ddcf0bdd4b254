// The lines one log category writes while a LogCapture lives, critical ones marked "error ".
// One capture at a time, on the test's thread; lines may come from any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <mutex>
#include <vector>

namespace tovra::synctest {

class LogCapture {
public:
    explicit LogCapture(QByteArray category)
    {
        const std::lock_guard lock(s_mutex);
        s_category = std::move(category);
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            const std::lock_guard lock(s_mutex);
            if (s_lines && context.category && QByteArray(context.category) == s_category)
                s_lines->push_back((type == QtCriticalMsg ? QStringLiteral("error ") : QString()) + text);
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        const std::lock_guard lock(s_mutex);
        s_lines = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<QString> lines() const
    {
        const std::lock_guard lock(s_mutex);
        return m_lines;
    }

private:
    static inline std::mutex s_mutex;
    static inline QByteArray s_category;
    static inline std::vector<QString> *s_lines = nullptr;
    std::vector<QString> m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace tovra::synctest
