// What model code asks of the desktop: questions to the user and the pasteboard. Model code
// holds only these interfaces; tests answer them, and DesktopPrompter.h has the windowed
// ones. Main thread only.
#pragma once

#include <QtCore/QString>

class QMimeData;

namespace tovra {

// The question before a readable copy of notes leaves the application.
struct ExportQuestion {
    enum class Kind { warning, readableCopy, exportsOff };
    Kind kind = Kind::readableCopy;
    QString action; // warning
    friend bool operator==(const ExportQuestion &, const ExportQuestion &) = default;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // The modal alert; true when the user chose to go on.
    virtual bool askAboutExport(const ExportQuestion &question) = 0;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces what is on the pasteboard; takes `data`.
    virtual void setMimeData(QMimeData *data) = 0;
};

} // namespace tovra
