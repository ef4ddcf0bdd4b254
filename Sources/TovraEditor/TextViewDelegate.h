// What a text view asks of the application around it: opening web links, taking checkpoints
// before large edits, confirming a lossy outdent, the assistant and new tasks, the keys and
// commands that go elsewhere first, and the clock and identifier seams. One delegate per
// view, installed once by its owner (`NoteEditorView`); every call has a default, used
// while none is installed. Main thread only.
#pragma once

#include "TovraEditor/AssistantCommand.h"
#include "TovraEditor/EditorCommand.h"
#include "TovraText/EditorSnapshot.h"
#include "TovraText/TextRange.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QKeyEvent;
class QMimeData;
class QString;
class QUrl;

namespace tovra {

class RecentColorStore;
struct TaskRecord;

class TextViewDelegate {
public:
    TextViewDelegate() = default;
    virtual ~TextViewDelegate() = default;
    TextViewDelegate(const TextViewDelegate &) = delete;
    TextViewDelegate &operator=(const TextViewDelegate &) = delete;

    // The clock of checkpoints, in seconds.
    virtual double now() const;
    virtual QString makeID();

    // A state worth keeping before a large paste or deletion replaces it.
    virtual void checkpoint(const EditorSnapshot &snapshot, EditCheckpoint reason);
    // Other addresses go to the system; false when nothing opened it.
    virtual bool openURL(const QUrl &url);
    // A paste that came in as plain text because it was past a reader's limit: the sentence
    // that says so ("Couldn't import the pasted text: …"). Nothing by default.
    virtual void pasteRefused(const QString &sentence);
    // Asks before a checked item leaves its checklist; calls `proceed` on confirmation.
    virtual void confirmCheckmarkLoss(const QString &itemText, std::function<void()> proceed);

    // The note's assistant: offered or not, and its commands.
    virtual bool offersAssistant() const;
    virtual void runAssistant(AssistantCommand command);
    // Asks for a new task in this note.
    virtual void newTask();
    // The records of these tasks as a copy carries them, by task id; none by default.
    virtual std::map<QString, TaskRecord> taskSnapshots(const std::vector<QString> &taskIDs);
    // Where the colours used last are kept; none keeps none.
    virtual RecentColorStore *recentColorStore();
    // The standing answer to pasted to-do lists as stored ("ask", "makeTasks", "keepAsText");
    // none asks.
    virtual std::optional<QString> storedPastedTodoChoice() const;

    // Whether a replacement of `range` by `replacement` may go in; false when the delegate acted
    // on it instead (the text stays as it is). Asked by the gate for one replacement at a time,
    // whatever route (keys, an input method, a paste) inserts it. True by default.
    virtual bool allowsTextChange(TextRange range, const QString &replacement);

    // Keys, key equivalents and commands taken before the view sees them (true: taken).
    virtual bool interceptKey(const QKeyEvent &event);
    virtual bool interceptKeyEquivalent(const QKeyEvent &event);
    virtual bool interceptCommand(EditorCommand command);
    // A drop from elsewhere at `index`, taken before the view reads it: none leaves it to the
    // view, else whether it went in.
    virtual std::optional<bool> interceptDrop(const QMimeData &data, qsizetype index);
    // Whether a drag from elsewhere may land here: none leaves it to the view's readable types.
    virtual std::optional<bool> acceptsDrop(const QMimeData &data);
};

} // namespace tovra
