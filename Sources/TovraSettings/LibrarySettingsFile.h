// The shared settings kept in the library's storage place as "settings.json": format
// "tovranotes-settings", version 1, the settings document. Pure value; any thread.
#pragma once

#include "TovraSettings/SettingEntry.h"

#include <QtCore/QByteArray>

#include <exception>

namespace tovra {

class LibrarySettingsFile {
public:
    static constexpr char path[] = "settings.json";
    static constexpr char format[] = "tovranotes-settings";
    static constexpr int version = 1;
    static constexpr int maxDepth = 16;

    // Not JSON, nested deeper than 16, another format, or no whole version of 1 or more.
    struct Damaged : std::exception {
        const char *what() const noexcept override { return "damaged"; }
    };

    LibrarySettingsFile() = default;
    // Keeps only the shared keys.
    explicit LibrarySettingsFile(const SettingsDocument &settings, bool isNewer = false);

    const SettingsDocument &settings() const { return m_settings; }
    // A newer program wrote the file (its version is above 1).
    bool isNewer() const { return m_isNewer; }

    // Throws Damaged; bad entries inside "settings" are dropped, not errors.
    static LibrarySettingsFile decode(const QByteArray &bytes);
    // Pretty-printed with sorted keys; `isNewer` is not written.
    QByteArray encoded() const;

    friend bool operator==(const LibrarySettingsFile &, const LibrarySettingsFile &) = default;

private:
    SettingsDocument m_settings;
    bool m_isNewer = false;
};

} // namespace tovra
