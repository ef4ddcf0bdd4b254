// What a paper note's pane reads from the note's open paper editor: its document revision,
// whether it edits, and its autosave's last error, each with a change signal; what the editor
// session needs to keep it (its note, the journal operations replayed at opening, its saves and
// its close). The paper editor implements it; tests use fakes. Main thread only.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace tovra {

struct EditorSave;

class PaperEditorHandle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Raised on every change of the paper document.
    virtual int revision() const = 0;
    // Whether the editor was opened for editing.
    virtual bool isEditable() const = 0;
    // The last failed journal write or save of the autosave; none again once a save lands.
    virtual std::optional<QString> autosaveError() const = 0;

signals:
    void revisionChanged();
    void autosaveErrorChanged();
};

} // namespace tovra
