// Where the application's copies go and where its pastes come from, by policy: the system
// clipboard (`general`), an in-process board that never leaves the application
// (`keptInApp`), or the system clipboard marked secret and cleared after 120 s if it still
// holds that copy (`thisMacBriefly`). Every copy meant to respect the policy goes through
// `copy`, every such paste reads `forPaste`. Static state; main thread only.
#pragma once

#include <QtCore/QtGlobal>

#include <functional>
#include <memory>

class QMimeData;

namespace tovra {

// The system clipboard as the policy sees it. A fake replaces it in tests.
class ClipboardBoard {
public:
    virtual ~ClipboardBoard() = default;
    virtual const QMimeData *mimeData() const = 0;
    // Takes ownership.
    virtual void setMimeData(QMimeData *data) = 0;
    virtual void clear() = 0;
    // Whether this process set the clipboard's current contents.
    virtual bool ownsClipboard() const = 0;
    // Rises with every change of the contents, by any program.
    virtual quint64 changeCount() const = 0;
    // Clears the PRIMARY selection when this process set it.
    virtual void clearSelectionIfOwned() = 0;
};

// A one-shot timer; a fake fires it in tests.
class BriefTimer {
public:
    virtual ~BriefTimer() = default;
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

namespace AppPasteboard {

enum class Policy { general, keptInApp, thisMacBriefly };

// The MIME type and value that ask clipboard managers not to keep a brief copy.
inline constexpr const char *secretHintType = "x-kde-passwordManagerHint";
inline constexpr const char *secretHintValue = "secret";
inline constexpr double briefLifetime = 120;

Policy policy();
// A different policy first clears everything routed so far.
void set(Policy policy);
bool isRouted();
bool allowsLeaving();
// Whether the PRIMARY selection may carry the user's selection now.
bool mayPublishSelection();

// Runs the writer on a fresh board the policy chooses; false when the writer fails.
bool copy(const std::function<bool(QMimeData &)> &write);
// Rises with every `copy`, whichever board it went to.
quint64 copies();
// What a paste reads: the kept board while nothing newer reached the clipboard, else the
// clipboard. May be null when the clipboard is empty.
const QMimeData *forPaste();
// What a drag carries. Qt cannot refuse a drop in another program, so under `keptInApp`
// the drag holds only a token of this process and the contents stay here; null when the
// writer fails.
std::unique_ptr<QMimeData> forDrag(const std::function<bool(QMimeData &)> &write);
// The contents of a drag that arrived: the kept contents behind a token of this process,
// else the drag's own data; null for a token this process no longer knows.
const QMimeData *dragContents(const QMimeData *dropped);
inline constexpr const char *dragTokenType = "application/x-tovranotes-drag-token";

// Forgets everything routed; a brief copy is cleared only while it is still in place.
void clear();
void clearBriefCopy();

// Seams: the system clipboard (QClipboard by default) and the expiry timer (QTimer).
// Neither is owned; null restores the default.
void setBoard(ClipboardBoard *board);
void setTimer(BriefTimer *timer);
ClipboardBoard &board();

} // namespace AppPasteboard

} // namespace tovra
