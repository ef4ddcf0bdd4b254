// Key interpretation: counts, operators, prefixes, awaited characters and the key tables.
#include "TovraVim/VimEngine.h"

#include "TovraVim/VimText.h"

namespace tovra {

using MK = VimMotion::Kind;

// Escape clears pending input first and leaves visual mode when nothing is pending, so a
// half-typed command in visual mode takes two presses to get out. An awaited character is handled
// before control and special keys, so after f or r a key such as d is taken as text and not as an
// operator.
void VimEngine::process(const VimKey &key)
{
    if (key.isEscape()) {
        if (input_.isEmpty()) {
            if (isVisual())
                exitVisual(std::nullopt);
        } else {
            resetInput();
        }
        return;
    }
    if (input_.awaiting) {
        handleAwaiting(*input_.awaiting, key);
        return;
    }
    if (!key.control) {
        if (key.hasCharacter()) {
            dispatch(key.character);
            return;
        }
        // A key with neither control nor a character must carry special, which is dereferenced
        // here. Mapping these keys to letters lets counts and operators apply to them: d and then
        // Down runs as dj.
        switch (*key.special) {
        case VimKey::Special::Enter: dispatch(QStringLiteral("+")); return;
        case VimKey::Special::Backspace:
        case VimKey::Special::Left: dispatch(QStringLiteral("h")); return;
        case VimKey::Special::Right: dispatch(QStringLiteral("l")); return;
        case VimKey::Special::Up: dispatch(QStringLiteral("k")); return;
        case VimKey::Special::Down: dispatch(QStringLiteral("j")); return;
        default: resetInput(); return;
        }
    }
    if (key.character == QLatin1String("r") && mode_ == VimMode::Normal && !input_.op && !input_.g) {
        undoRedo(true);
        return;
    }
    resetInput();
}

// The count is read before resetInput() drops it, and the open undo group is closed before the
// history is walked. The loop stops when the buffer has no more steps, so 5u after two changes
// undoes two. The caret goes to the location of the last step that worked, or to the current
// selection if there was none.
void VimEngine::undoRedo(bool redo)
{
    const int n = effectiveCount();
    resetInput();
    closeOpenUndoGroup();
    std::optional<int> location;
    for (int i = 0; i < n; ++i) {
        const auto r = redo ? buffer_->redo() : buffer_->undo();
        if (!r)
            break;
        location = r->location;
    }
    clearGoals();
    selectCaret(clampCursor(location.value_or(buffer_->selection().location)), true);
}

void VimEngine::dispatch(const QString &ch)
{
    // Text longer than one UTF-16 unit gives 0, which matches no command below.
    const char16_t c = ch.size() == 1 ? ch.at(0).unicode() : 0;
    if (c >= u'0' && c <= u'9' && !input_.g && !input_.z) {
        // A digit that addDigit() declines goes on as an ordinary key, which is how 0 can reach
        // the line start motion.
        if (input_.addDigit(c - u'0')) {
            appendKey(ch);
            return;
        }
    }
    if (input_.g) {
        // Cleared before the call, so the prefix covers exactly one key; a pending operator stays,
        // as dgg needs.
        input_.g = false;
        dispatchG(ch);
        return;
    }
    if (input_.z) {
        input_.z = false;
        dispatchZ(ch);
        return;
    }
    // Tested before the operator branch and without resetInput(), so the operator and count wait
    // while the pattern is typed.
    if (c == u'/' || c == u'?') {
        openCommandLine(QChar(c), QString());
        return;
    }
    if (c == u':') {
        if (input_.op) {
            resetInput();
            return;
        }
        // Visual mode prefills its line range. Otherwise a count of 5 becomes ".,.+4", five lines
        // from the current one, and a count of 1 leaves the line empty. The text is built before
        // resetInput() drops the count.
        QString text;
        if (isVisual())
            text = QStringLiteral("'<,'>");
        else if (hasCount() && effectiveCount() >= 2)
            text = QStringLiteral(".,.+%1").arg(effectiveCount() - 1);
        resetInput();
        openCommandLine(u':', text);
        return;
    }
    if (c == u'n' || c == u'N') {
        if (lastSearch_) {
            // n keeps the direction of the last search and N reverses it: after a ? search, n
            // shows ? and N shows /.
            const bool forwardPrompt = (c == u'n') == lastSearch_->forward;
            setMessage(VimMessage(QString(forwardPrompt ? u'/' : u'?') + lastSearch_->pattern, false));
        }
        runMotion(VimMotion::of(MK::SearchNext, c == u'N'));
        return;
    }
    if (c == u'*' || c == u'#') {
        searchWordUnderCursor(c == u'*');
        return;
    }
    // The order matters: with an operator pending, i must begin a text object, while the normal
    // table would start an insert.
    if (input_.op)
        dispatchOperatorPending(*input_.op, ch);
    else if (isVisual())
        dispatchVisual(ch);
    else
        dispatchNormal(ch);
}

void VimEngine::dispatchNormal(const QString &ch)
{
    const char16_t c = ch.size() == 1 ? ch.at(0).unicode() : 0;
    auto startOperator = [&](VimOperator op) {
        input_.op = op;
        appendKey(ch);
    };
    auto simple = [&](RepeatAction::Kind kind, bool after = false) {
        RepeatAction a;
        a.kind = kind;
        a.after = after;
        simpleCommand(a);
    };
    switch (c) {
    case u'd': startOperator(VimOperator::Delete); return;
    case u'c': startOperator(VimOperator::Change); return;
    case u'y': startOperator(VimOperator::Yank); return;
    case u'>': startOperator(VimOperator::ShiftRight); return;
    case u'<': startOperator(VimOperator::ShiftLeft); return;
    case u'g': input_.g = true; appendKey(ch); return;
    case u'z': input_.z = true; appendKey(ch); return;
    case u'r':
        // FindKind::f is a filler here and for text objects, because handleAwaiting() reads find
        // for the Find kind alone.
        input_.awaiting = PendingInput::Awaiting{PendingInput::Awaiting::Kind::ReplaceChar, FindKind::f, false};
        appendKey(ch);
        return;
    case u'i': case u'a': case u'I': case u'A': case u'o': case u'O': {
        // The index in this string is cast to InsertKind, so its order must follow the enum. A
        // count typed before the key is dropped by resetInput() and is not passed on.
        static const QString kinds = QStringLiteral("iaIAoO");
        resetInput();
        insertCommand(InsertKind(kinds.indexOf(QChar(c))), std::nullopt);
        return;
    }
    // The short forms run as an operator with a motion, so x is dl and D is d$. They share the
    // register, the count and the dot repeat with the long forms.
    case u'x': runOperator(VimOperator::Delete, OperatorTarget::of(VimMotion::of(MK::Right))); return;
    case u'X': runOperator(VimOperator::Delete, OperatorTarget::of(VimMotion::of(MK::Left))); return;
    case u's': runOperator(VimOperator::Change, OperatorTarget::of(VimMotion::of(MK::Right))); return;
    case u'S': runOperator(VimOperator::Change, OperatorTarget::line()); return;
    case u'D': runOperator(VimOperator::Delete, OperatorTarget::of(VimMotion::of(MK::LineEnd))); return;
    case u'C': runOperator(VimOperator::Change, OperatorTarget::of(VimMotion::of(MK::LineEnd))); return;
    case u'Y': runOperator(VimOperator::Yank, OperatorTarget::line()); return;
    case u'J': simple(RepeatAction::Kind::Join); return;
    case u'p': simple(RepeatAction::Kind::Put, true); return;
    case u'P': simple(RepeatAction::Kind::Put, false); return;
    case u'~': simple(RepeatAction::Kind::Tilde); return;
    case u'u': undoRedo(false); return;
    case u'.': repeatLastChange(); return;
    case u'v': enterVisual(VimMode::Visual); return;
    case u'V': enterVisual(VimMode::VisualLine); return;
    default: break;
    }
    findOrMotion(ch);
}

// Last stop for normal, operator-pending and visual keys. A key that is neither a find nor a
// motion drops the count and operator typed so far.
void VimEngine::findOrMotion(const QString &ch)
{
    if (const auto kind = findKind(ch)) {
        input_.awaiting = PendingInput::Awaiting{PendingInput::Awaiting::Kind::Find, *kind, false};
        appendKey(ch);
    } else if (const auto m = simpleMotion(ch)) {
        // With an operator pending the motion runs the operator.
        runMotion(*m);
    } else {
        resetInput();
    }
}

void VimEngine::dispatchOperatorPending(VimOperator op, const QString &ch)
{
    // A doubled operator key, as in dd, works on whole lines.
    if (ch == QString(vimOperatorKey(op))) {
        runOperator(op, OperatorTarget::line());
        return;
    }
    // The flag records which of the two keys was typed, so that diw and daw can differ.
    if (ch == QLatin1String("i") || ch == QLatin1String("a")) {
        input_.awaiting = PendingInput::Awaiting{PendingInput::Awaiting::Kind::TextObject, FindKind::f, ch == QLatin1String("a")};
        appendKey(ch);
        return;
    }
    if (ch == QLatin1String("g")) {
        input_.g = true;
        appendKey(ch);
        return;
    }
    findOrMotion(ch);
}

void VimEngine::dispatchVisual(const QString &ch)
{
    const char16_t c = ch.size() == 1 ? ch.at(0).unicode() : 0;
    using K = VisualOperation::Kind;
    auto operate = [&](K kind) { visualOperate(VisualOperation{kind, {}}); };
    switch (c) {
    case u'v':
    case u'V': {
        // The key of the current mode leaves it. The other one switches between characters and
        // lines with both ends kept, and the selection is recomputed for the new mode.
        const VimMode own = c == u'v' ? VimMode::Visual : VimMode::VisualLine;
        if (mode_ == own) {
            exitVisual(std::nullopt);
        } else {
            resetInput();
            setMode(own);
            updateVisualSelection();
        }
        return;
    }
    case u'o':
        resetInput();
        // Swapping the ends lets the following motions extend the selection from its other side.
        std::swap(visualAnchor_, visualHead_);
        clearGoals();
        updateVisualSelection();
        return;
    case u'd': case u'x': operate(K::Delete); return;
    case u'c': case u's': operate(K::Change); return;
    case u'y': visualYank(); return;
    case u'>': operate(K::ShiftRight); return;
    case u'<': operate(K::ShiftLeft); return;
    case u'~': operate(K::ToggleCase); return;
    case u'J': operate(K::Join); return;
    case u'p': case u'P': visualPut(); return;
    case u'r':
        input_.awaiting = PendingInput::Awaiting{PendingInput::Awaiting::Kind::ReplaceChar, FindKind::f, false};
        appendKey(ch);
        return;
    case u'i': case u'a':
        input_.awaiting = PendingInput::Awaiting{PendingInput::Awaiting::Kind::TextObject, FindKind::f, c == u'a'};
        appendKey(ch);
        return;
    case u'g':
        input_.g = true;
        appendKey(ch);
        return;
    default: break;
    }
    findOrMotion(ch);
}

// Takes the key after g, with any operator still in input_. For g~g~, the first ~ stores
// ToggleCase, the second g comes back through dispatchOperatorPending(), and the last ~ finds that
// operator and runs it on the line. With another operator pending, ~ drops the input.
void VimEngine::dispatchG(const QString &ch)
{
    if (ch == QLatin1String("g")) {
        runMotion(VimMotion::of(MK::GotoFirst));
    } else if (ch == QLatin1String("j")) {
        runMotion(VimMotion::of(MK::Down, true));
    } else if (ch == QLatin1String("k")) {
        runMotion(VimMotion::of(MK::Up, true));
    } else if (ch == QLatin1String("~") && !input_.op) {
        if (isVisual()) {
            visualOperate(VisualOperation{VisualOperation::Kind::ToggleCase, {}});
        } else {
            input_.op = VimOperator::ToggleCase;
            appendKey(ch);
        }
    } else if (ch == QLatin1String("~") && input_.op == VimOperator::ToggleCase) {
        runOperator(VimOperator::ToggleCase, OperatorTarget::line());
    } else {
        resetInput();
    }
}

void VimEngine::dispatchZ(const QString &ch)
{
    // Fold commands take no count or operator, so both are dropped whether or not the key is
    // known.
    resetInput();
    // The index is cast to VimFoldCommand, so the order must match that enum.
    static const QString keys = QStringLiteral("aocRM");
    const qsizetype i = ch.size() == 1 ? keys.indexOf(ch.at(0)) : -1;
    if (i < 0)
        return;
    if (buffer_->fold(VimFoldCommand(i))) {
        clearGoals();
        selectCaret(selectionCursor(), true);
    }
}

// Tab and Enter stand for the characters they type, so r and Enter can split a line. A control
// key, or a special key other than these, cancels the whole pending command.
void VimEngine::handleAwaiting(const PendingInput::Awaiting &awaiting, const VimKey &key)
{
    QString ch;
    if (!key.control && key.hasCharacter())
        ch = key.character;
    else if (!key.control && key.special == VimKey::Special::Tab)
        ch = QStringLiteral("\t");
    else if (!key.control && key.special == VimKey::Special::Enter)
        ch = QStringLiteral("\n");
    if (ch.isEmpty()) {
        resetInput();
        return;
    }
    input_.awaiting.reset();
    using AK = PendingInput::Awaiting::Kind;
    switch (awaiting.kind) {
    case AK::Find:
        if (ch == QLatin1String("\n")) {
            resetInput();
            return;
        }
        // Stored before the motion runs, so a find that fails is still remembered.
        lastFind_ = LastFind{awaiting.find, ch};
        runMotion(VimMotion::findChar(awaiting.find, ch));
        return;
    case AK::ReplaceChar:
        if (isVisual()) {
            visualOperate(VisualOperation{VisualOperation::Kind::Replace, ch});
        } else {
            RepeatAction a;
            a.kind = RepeatAction::Kind::ReplaceChar;
            a.text = ch;
            simpleCommand(a);
        }
        return;
    case AK::TextObject: {
        const auto object = textObject(ch, awaiting.around);
        if (!object) {
            resetInput();
        } else if (input_.op) {
            runOperator(*input_.op, OperatorTarget::of(*object));
        } else if (isVisual()) {
            selectTextObject(*object);
        } else {
            resetInput();
        }
        return;
    }
    }
}

// The flag depends on the kind: it marks the capital forms of the word motions, and for RepeatFind
// it tells the comma from the semicolon.
std::optional<VimMotion> VimEngine::simpleMotion(const QString &ch)
{
    if (ch.size() != 1)
        return std::nullopt;
    switch (ch.at(0).unicode()) {
    case u'h': return VimMotion::of(MK::Left);
    case u'l': case u' ': return VimMotion::of(MK::Right);
    case u'j': return VimMotion::of(MK::Down);
    case u'k': return VimMotion::of(MK::Up);
    case u'w': return VimMotion::of(MK::WordForward);
    case u'W': return VimMotion::of(MK::WordForward, true);
    case u'b': return VimMotion::of(MK::WordBackward);
    case u'B': return VimMotion::of(MK::WordBackward, true);
    case u'e': return VimMotion::of(MK::WordEnd);
    case u'E': return VimMotion::of(MK::WordEnd, true);
    case u'0': return VimMotion::of(MK::LineStart);
    case u'^': return VimMotion::of(MK::FirstNonBlank);
    case u'$': return VimMotion::of(MK::LineEnd);
    case u'+': return VimMotion::of(MK::NextLine);
    case u'-': return VimMotion::of(MK::PreviousLine);
    case u'G': return VimMotion::of(MK::GotoLast);
    case u'{': return VimMotion::of(MK::ParagraphBackward);
    case u'}': return VimMotion::of(MK::ParagraphForward);
    case u';': return VimMotion::of(MK::RepeatFind, false);
    case u',': return VimMotion::of(MK::RepeatFind, true);
    default: return std::nullopt;
    }
}

std::optional<FindKind> VimEngine::findKind(const QString &ch)
{
    if (ch == QLatin1String("f")) return FindKind::f;
    if (ch == QLatin1String("F")) return FindKind::F;
    if (ch == QLatin1String("t")) return FindKind::t;
    if (ch == QLatin1String("T")) return FindKind::T;
    return std::nullopt;
}

// Either bracket, or b and B for round and curly ones, names the same block. Typographic quotes
// are treated as their plain counterparts. The flag tells double quotes from single ones, and W
// from w.
std::optional<TextObject> VimEngine::textObject(const QString &ch, bool around)
{
    if (ch.size() != 1)
        return std::nullopt;
    using K = TextObjectKind::Kind;
    auto make = [&](K kind, bool flag = false, char16_t open = 0, char16_t close = 0) {
        return std::optional<TextObject>(TextObject{TextObjectKind{kind, flag, open, close}, around});
    };
    switch (ch.at(0).unicode()) {
    case u'w': return make(K::Word, false);
    case u'W': return make(K::Word, true);
    case u'"': case 0x201C: case 0x201D: return make(K::Quote, true);
    case u'\'': case 0x2018: case 0x2019: return make(K::Quote, false);
    case u'(': case u')': case u'b': return make(K::Block, false, u'(', u')');
    case u'[': case u']': return make(K::Block, false, u'[', u']');
    case u'{': case u'}': case u'B': return make(K::Block, false, u'{', u'}');
    case u'p': return make(K::Paragraph);
    default: return std::nullopt;
    }
}

} // namespace tovra
