// A settings store in an INI file of a temporary folder, a settable clock and a storage place
// kept in memory that fails on demand.
#pragma once

#include "TovraSettings/SettingsClock.h"
#include "TovraSettings/SettingsFileStorage.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tovra {

struct IniStore {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> open() const
    {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }
};

struct TestClock {
    qint64 now = 1'700'000'000'000;
    SettingsClockSource source()
    {
        return [this] { return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC); };
    }
};

class MemoryFileStorage : public SettingsFileStorage {
public:
    struct Write {
        QByteArray data;
        Condition condition;
    };

    std::map<QString, File> files;
    std::vector<Write> writes;
    int reads = 0;
    int conflictsToThrow = 0;  // the next writes that meet a conflict
    bool failReads = false;
    // Another device writes this file just before a conflicting write fails.
    std::optional<QByteArray> othersWrite;

    std::optional<File> read(const QString &path) override
    {
        ++reads;
        if (failReads)
            throw std::runtime_error("offline");
        auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    }

    void write(const QString &path, const QByteArray &data, const Condition &condition) override
    {
        writes.push_back({data, condition});
        if (conflictsToThrow > 0) {
            --conflictsToThrow;
            if (othersWrite)
                put(path, *othersWrite);
            throw Conflict();
        }
        auto it = files.find(path);
        const bool holds = condition ? (it != files.end() && it->second.revision == *condition) : it == files.end();
        if (!holds)
            throw Conflict();
        put(path, data);
    }

    void put(const QString &path, const QByteArray &data)
    {
        files[path] = File{data, QString::number(++m_revision)};
    }

private:
    int m_revision = 0;
};

} // namespace tovra
