// Connecting browsers to this copy's clip host: the native-messaging host manifest in each
// supported browser's configuration folder, written when the user connects it and removed
// when they disconnect. Base folders are parameters so tests use their own. Main thread.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace tovra {

struct BrowserHosts {
    struct Browser {
        QString id;
        QString name;
        QString folder; // under the base folder
        bool isFirefox = false;
        friend bool operator==(const Browser &, const Browser &) = default;
    };

    struct Status {
        enum class Kind { otherCopy, absent, notConnected, connected };
        Kind kind = Kind::absent;
        QString otherPath{}; // the executable another copy's manifest names
        friend bool operator==(const Status &, const Status &) = default;
    };

    // Where the browsers keep their folders: ~/.config for the Chromium family, ~ for Firefox.
    struct Bases {
        QString config;
        QString home;
        static Bases user();
    };

    // The extensions of the build allowed to start the host: Chromium-family extension ids and
    // Firefox add-on ids.
    static const QStringList &chromeExtensionIDs();
    static const QStringList &firefoxExtensionIDs();

    static const std::vector<Browser> &all();
    // "<bundle identifier>.clipper", lower-cased as Chromium requires.
    static QString hostName();
    static QString base(const Browser &browser, const Bases &bases);
    static QString manifestPath(const Browser &browser, const Bases &bases);
    static JSONValue manifest(const Browser &browser, const QString &executable, const QStringList &chromeIDs,
                              const QStringList &firefoxIDs);

    // Writes the manifest atomically, making the folder chain; false with nothing half-written.
    static bool connect(const Browser &browser, const Bases &bases, const QString &executable,
                        const QStringList &chromeIDs, const QStringList &firefoxIDs);
    // Removes the manifest; no manifest is no error.
    static bool disconnect(const Browser &browser, const Bases &bases);
    // From the folder and the manifest: absent, not connected, this copy or another.
    static Status status(const Browser &browser, const Bases &bases, const QString &executable);
};

} // namespace tovra
