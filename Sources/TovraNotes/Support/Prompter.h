// What model code asks of the desktop: questions to the user and the pasteboard. Model code
// holds only these interfaces; tests answer them, and DesktopPrompter.h has the windowed
// ones. Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

class QMimeData;
class QPrinter;

namespace tovra {

// The question before a readable copy of notes leaves the application.
struct ExportQuestion {
    enum class Kind { warning, readableCopy, exportsOff };
    Kind kind = Kind::readableCopy;
    QString action; // warning
    friend bool operator==(const ExportQuestion &, const ExportQuestion &) = default;
};

// An open panel: what may be chosen, its message and its button.
struct OpenPanel {
    QString message;
    QString button;
    bool files = true;
    bool folders = false;
    bool multiple = false;
    bool createFolders = false;
    // Name filters for files ("ZIP archives (*.zip)"); empty for any file.
    QStringList filters;
};

// A check box under a save panel, with a note in small print below it.
struct SaveOption {
    QString title;
    QString note;
    bool checked = false;
};

// A save panel with its proposed name.
struct SavePanel {
    QString message;
    QString proposedName;
    std::optional<SaveOption> option = std::nullopt;
    // The button's word ("Save" when empty, or "Export" for a message that starts with it).
    QString button = {};
    // Name filters ("Notability notes (*.note)") and the extension a name typed without one
    // gets; empty for any file.
    QStringList filters = {};
    QString suffix = {};
};

// Where a save panel with an option was confirmed, and the option's state then.
struct SaveChoice {
    QString path;
    bool checked = false;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // The modal alert; true when the user chose to go on.
    virtual bool askAboutExport(const ExportQuestion &question) = 0;
    // The modal panels; nothing chosen when cancelled (and by default).
    virtual std::vector<QString> choose(const OpenPanel &) { return {}; }
    virtual std::optional<QString> chooseSaveLocation(const SavePanel &) { return std::nullopt; }
    // The same with the panel's option; by default the option keeps its state.
    virtual std::optional<SaveChoice> chooseSaveLocationWithOption(const SavePanel &panel)
    {
        const std::optional<QString> path = chooseSaveLocation(panel);
        if (!path)
            return std::nullopt;
        return SaveChoice{*path, panel.option && panel.option->checked};
    }
    // The print panel for `printer`, set up by the caller; true when the user printed.
    virtual bool print(QPrinter &) { return false; }
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces what is on the pasteboard; takes `data`.
    virtual void setMimeData(QMimeData *data) = 0;
};

} // namespace tovra
