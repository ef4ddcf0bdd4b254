// The engine's state, key entry, cursor rules, register and insert recording.
#include "TovraVim/VimEngine.h"

#include "TovraVim/VimText.h"

namespace tovra {

VimEngine::VimEngine(VimBuffer *buffer, const VimOptions &options, QObject *parent)
    : QObject(parent), options_(options), buffer_(buffer)
{
}

VimEngine::~VimEngine() = default;

void VimEngine::setMode(VimMode mode)
{
    if (mode_ == mode)
        return;
    mode_ = mode;
    emit modeChanged();
}

void VimEngine::setPending(const QString &pending)
{
    if (pending_ == pending)
        return;
    pending_ = pending;
    emit pendingChanged();
}

void VimEngine::setCommandLine(const std::optional<VimCommandLine> &line)
{
    if (commandLine_ == line)
        return;
    commandLine_ = line;
    emit commandLineChanged();
}

void VimEngine::setMessage(const std::optional<VimMessage> &message)
{
    if (message_ == message)
        return;
    message_ = message;
    emit messageChanged();
}

void VimEngine::setOptions(const VimOptions &options)
{
    if (options_ == options)
        return;
    options_ = options;
    emit optionsChanged();
}

void VimEngine::syncPending()
{
    setPending(input_.keys);
}

std::optional<QString> VimEngine::modeMessage() const
{
    switch (mode_) {
    case VimMode::Normal: return std::nullopt;
    case VimMode::Insert: return QStringLiteral("-- INSERT --");
    case VimMode::Visual: return QStringLiteral("-- VISUAL --");
    case VimMode::VisualLine: return QStringLiteral("-- VISUAL LINE --");
    }
    return std::nullopt;
}

int VimEngine::cursorLocation() const
{
    // A range doesn't say which of its ends moves, so the visual modes track the head themselves.
    if (isVisual())
        return visualHead_;
    return buffer_ ? buffer_->selection().location : 0;
}

QString VimEngine::ruler() const
{
    if (!buffer_)
        return {};
    const QString text = buffer_->text();
    const int location = std::clamp(cursorLocation(), 0, int(text.size()));
    // In "ab\ncd" location 4 has its line start at 3 and gives "2,2".
    const int lineStart = location == 0 ? 0 : int(text.lastIndexOf(u'\n', location - 1)) + 1;
    const VimText t(text);
    return QStringLiteral("%1,%2").arg(buffer_->lineIndex(location) + 1).arg(t.count(lineStart, location) + 1);
}

// Keeps the cursor on a character: not past the last one, not inside a grapheme, and not on the
// break that ends a line with text. In "ab\n" 2 becomes 1, while in "\n\n" 1 stays, because an
// empty line has only its break to rest on.
int VimEngine::clampCursor(const VimText &t, int location) const
{
    const int n = t.length();
    if (n == 0)
        return 0;
    int p = std::clamp(location, 0, n - 1);
    if (p != 0)
        p = t.start(p);
    if (t.isBreak(p) && p > 0 && !t.isBreak(p - 1))
        p = t.prev(p);
    return p;
}

int VimEngine::clampCursor(int location) const
{
    const VimText t(buffer_->text());
    return clampCursor(t, location);
}

int VimEngine::escCursor(int location) const
{
    const VimText t(buffer_->text());
    const int n = t.length();
    if (n == 0)
        return 0;
    int p = std::clamp(location, 0, n - 1);
    if (p > 0 && !t.isBreak(p - 1))
        p = t.prev(p);
    return clampCursor(t, p);
}

int VimEngine::selectionCursor() const
{
    return clampCursor(buffer_->selection().location);
}

void VimEngine::clearGoals()
{
    goalX_.reset();
    goalColumn_.reset();
}

void VimEngine::placeCursor(int location)
{
    clearGoals();
    selectCaret(clampCursor(location), true);
}

void VimEngine::select(VimRange range, bool scroll)
{
    // Stored before the call, so that if the buffer reports the change from inside setSelection,
    // externalSelectionChange can recognise it as the engine's own.
    lastSetSelection_ = range;
    buffer_->setSelection(range, scroll);
    const VimRange actual = buffer_->selection();
    // Only a normal-mode caret that the buffer put elsewhere needs more work: it is clamped once,
    // and whatever the buffer then reports is remembered.
    if (mode_ != VimMode::Normal || range.length != 0 || actual.length != 0 || actual.location == range.location)
        return;
    const int clamped = clampCursor(actual.location);
    if (clamped != actual.location)
        buffer_->setSelection({clamped, 0}, scroll);
    lastSetSelection_ = buffer_->selection();
}

std::optional<VimPayload> VimEngine::readRegister() const
{
    if (options_.systemClipboard) {
        // When the buffer offers no clipboard, as the base class does, the register is used;
        // setRegister fills it whatever the option says.
        if (auto clip = buffer_->readSystemClipboard())
            return clip;
    }
    return register_;
}

void VimEngine::setRegister(const VimPayload &payload)
{
    register_ = payload;
    if (options_.systemClipboard)
        buffer_->writeSystemClipboard(payload);
}

VimRange VimEngine::replaceText(VimRange range, const QString &text)
{
    return buffer_->replace(range, text);
}

void VimEngine::closeOpenUndoGroup()
{
    if (undoGroupOpen_) {
        // Clearing the flag makes a second call do nothing, so the group is ended once even if the
        // session is finalized twice.
        undoGroupOpen_ = false;
        endGroup();
    }
}

int VimEngine::effectiveCount() const
{
    // The counts multiply: 2d3w acts on 6 words. Both factors are at most 9999, so the product
    // fits an int before it is capped.
    return std::min(input_.count1.value_or(1) * input_.count2.value_or(1), vimMaxCount);
}

bool VimEngine::handle(const VimKey &key)
{
    if (!buffer_)
        return false;
    if (mode_ == VimMode::Insert) {
        // Only Escape is taken here. Other keys are left to the host, and their text is read back
        // from the buffer when the session ends.
        if (!key.isEscape())
            return false;
        // While busy_ is above 0, textDidChange and externalSelectionChange return at once, so the
        // engine doesn't react to its own edits. It is a counter so that calls may nest; each
        // increment needs its decrement.
        ++busy_;
        setMessage(std::nullopt);
        leaveInsert();
        --busy_;
        return true;
    }
    ++busy_;
    if (commandLine_) {
        commandLineKey(key);
    } else {
        setMessage(std::nullopt);
        if (mode_ == VimMode::Normal) {
            const VimRange sel = buffer_->selection();
            // The host may have left a selection or a caret past the line's last character;
            // commands must start from a valid caret.
            const int clamped = clampCursor(sel.location);
            if (sel.length != 0 || clamped != sel.location)
                selectCaret(clamped, false);
        }
        process(key);
    }
    syncPending();
    --busy_;
    return true;
}

void VimEngine::finalizeInsertSession()
{
    const std::optional<InsertSession> session = insertSession_;
    // Taken out first, so after endInsertSession a later Escape finds no session and leaves the
    // recorded change alone.
    insertSession_.reset();
    if (session && session->command) {
        const QString text = buffer_->text();
        const int n = int(text.size());
        const int start = std::clamp(session->start, 0, n);
        // The typed text runs from the session's start to the caret; a caret before the start
        // gives an empty string, not a negative length.
        const int end = std::clamp(buffer_->selection().location, start, n);
        const QString typed = text.mid(start, end - start);
        RepeatCommand command = *session->command;
        const RepeatAction &action = command.action;
        const bool plainInsert = action.kind == RepeatAction::Kind::Insert;
        const bool opensLine = plainInsert && (action.insert == InsertKind::o || action.insert == InsertKind::O);
        // Typing nothing after a plain insert keeps the older change for ".". Opening a line, or a
        // command that isn't a plain insert, is recorded even with nothing typed.
        if (!typed.isEmpty() || !plainInsert || opensLine) {
            command.inserted = typed;
            lastChange_ = command;
        }
    }
    closeOpenUndoGroup();
}

void VimEngine::leaveInsert()
{
    // Must run before the caret moves, since the caret marks the end of the typed text. The mode
    // changes before selectCaret because select corrects carets only in normal mode.
    finalizeInsertSession();
    resetInput();
    setMode(VimMode::Normal);
    const int p = escCursor(buffer_->selection().location);
    clearGoals();
    selectCaret(p, true);
    syncPending();
}

void VimEngine::endInsertSession()
{
    if (!buffer_ || mode_ != VimMode::Insert)
        return;
    ++busy_;
    finalizeInsertSession();
    --busy_;
}

void VimEngine::textDidChange(VimRange range, int delta)
{
    if (busy_ > 0 || !buffer_)
        return;
    const int end = range.end();
    // The end of the replaced stretch in the old text: two units at 5 replaced by three give range
    // {5, 3}, delta 1, end 8 and oldEnd 7.
    const int oldEnd = end - delta;
    if (isVisual()) {
        auto adjust = [&](int &p) {
            // Positions before the edit stay, those inside it fall back to its start, and later
            // ones shift. With that edit, 3 stays 3, 6 becomes 5 and 9 becomes 10.
            if (p < oldEnd)
                p = std::min(p, range.location);
            else
                p += delta;
        };
        adjust(visualAnchor_);
        adjust(visualHead_);
    }
    if (mode_ == VimMode::Insert && insertSession_ && insertSession_->start > range.location) {
        if (oldEnd > insertSession_->start) {
            insertSession_->start = range.location;
        } else if (oldEnd == insertSession_->start) {
            insertSession_->start = end;
        } else {
            insertSession_->start = range.location;
            RepeatCommand plain;
            plain.action.kind = RepeatAction::Kind::Insert;
            plain.action.insert = InsertKind::i;
            insertSession_->command = plain;
        }
    }
}

void VimEngine::externalSelectionChange()
{
    if (busy_ > 0 || !buffer_)
        return;
    const VimRange sel = buffer_->selection();
    // An echo of the engine's own selection must not cancel a pending command or leave visual
    // mode.
    if (lastSetSelection_ == sel)
        return;
    ++busy_;
    setCommandLine(std::nullopt);
    // The host has chosen a new place, so the selection saved for the command line no longer
    // applies.
    commandOrigin_.reset();
    if (isVisual())
        setMode(VimMode::Normal);
    if (mode_ == VimMode::Insert) {
        lastSetSelection_ = sel;
    } else {
        resetInput();
        clearGoals();
        const int clamped = clampCursor(sel.location);
        // A host selection collapses to a caret at its clamped start. If nothing needs moving, the
        // buffer is left alone and only the remembered selection is updated.
        if (sel.length != 0 || clamped != sel.location)
            selectCaret(clamped, false);
        else
            lastSetSelection_ = VimRange{sel.location, 0};
        syncPending();
    }
    --busy_;
}

void VimEngine::reset()
{
    if (!buffer_)
        return;
    ++busy_;
    // Dropped without finalizing, so the unfinished insert doesn't become the change "." repeats;
    // its undo group still has to be closed. The register, search history and last change survive.
    insertSession_.reset();
    closeOpenUndoGroup();
    resetInput();
    setCommandLine(std::nullopt);
    commandOrigin_.reset();
    setMessage(std::nullopt);
    setMode(VimMode::Normal);
    clearGoals();
    selectCaret(clampCursor(buffer_->selection().location), true);
    syncPending();
    --busy_;
}

} // namespace tovra
