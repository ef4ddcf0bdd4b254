// Which of the application's routes a URL opened from outside takes. Pure; any thread.
#pragma once

#include "TovraCore/LinkPolicy.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace tovra {

namespace TaskLinks {
// "tovranotes://task/<id>" (scheme in any case, host exactly "task", one canonical id,
// no query or fragment) gives the id.
// Takes the URL's text: the host test is case-sensitive, which QUrl's lowercasing would hide.
std::optional<QString> taskID(const QString &url);
} // namespace TaskLinks

struct OpenedURL {
    enum class Route { ignored, clip, task, note, sealedFile };
    Route route = Route::ignored;
    QString taskID;          // task
    NoteLink noteLink;       // note
    QString filePath;        // sealedFile

    static constexpr char sealedFileExtension[] = "tovraseal";
    static OpenedURL from(const QString &url);
};

} // namespace tovra
