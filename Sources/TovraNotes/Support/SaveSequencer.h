// Hands out rising save numbers per note, from 1, for as long as the library model lives.
// Safe from any thread.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <cstdint>
#include <mutex>

namespace tovra {

class SaveSequencer {
public:
    std::uint64_t next(const QString &noteID);

private:
    std::mutex m_mutex;
    QHash<QString, std::uint64_t> m_issued;
};

} // namespace tovra
