// Which of the executable's three roles a process plays, chosen from its arguments before
// anything else runs. Pure functions; any thread.
#pragma once

#include "TovraStore/JobWorker.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tovra {

// A browser extension that started the process to talk native messaging.
struct ClipCaller {
    enum class Family { chromium, firefox };
    Family family = Family::chromium;
    QString identifier;

    // The second argument an extension origin, or a manifest path ending ".json" followed
    // by an allowed extension identifier; the arguments include the executable's path.
    static std::optional<ClipCaller> from(const QStringList &arguments);
    // The build's allow lists.
    static const QStringList &allowedFirefoxIdentifiers();
    static const QStringList &allowedChromeIdentifiers();
    // The identifier is on its family's list.
    bool isAllowed() const;

    friend bool operator==(const ClipCaller &, const ClipCaller &) = default;
};

enum class LaunchRole { jobWorker, clipHost, windowed };

// The job worker switch wins anywhere among the arguments; then a browser caller; else the window.
LaunchRole chooseRole(const QStringList &arguments);

} // namespace tovra
