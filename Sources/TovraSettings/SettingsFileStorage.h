// The least of a storage place that the library's settings file needs: read one file with its
// revision, write it under a condition, and say when the condition failed. The application
// adapts its storage providers to it; tests keep files in memory. Calls may block.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>
#include <optional>

namespace tovra {

class SettingsFileStorage {
public:
    struct File {
        QByteArray data;
        QString revision; // opaque
    };
    // Absent: the write creates the file; else the file still has this revision.
    using Condition = std::optional<QString>;

    // Thrown by `write` when the condition does not hold.
    struct Conflict : std::exception {
        const char *what() const noexcept override { return "conflict"; }
    };

    virtual ~SettingsFileStorage() = default;
    // None when no file is at `path`; other failures throw.
    virtual std::optional<File> read(const QString &path) = 0;
    // Writes the whole file when `condition` holds, else throws Conflict; other failures throw.
    virtual void write(const QString &path, const QByteArray &data, const Condition &condition) = 0;
};

} // namespace tovra
