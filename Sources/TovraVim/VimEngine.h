// The modal editing engine of Vim mode: one per text view in Vim mode, working on a VimBuffer.
// It takes keys, keeps a valid cursor, records inserts for ".", runs motions, operators, visual
// operations, the command line, searches and ex commands. Main thread only; no locks.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

#include "TovraVim/VimBuffer.h"
#include "TovraVim/VimCommand.h"
#include "TovraVim/VimKey.h"

namespace tovra {

class VimText;
class VimRegex;
struct VimRegion;

struct VimCommandLine {
    QChar prompt; // ':', '/' or '?'
    QString text;
    QString display() const { return prompt + text; }
    friend bool operator==(const VimCommandLine &, const VimCommandLine &) = default;
};

struct VimMessage {
    QString text;
    bool isError = false;
    VimMessage() = default;
    VimMessage(const QString &text, bool isError) : text(text), isError(isError) {}
    friend bool operator==(const VimMessage &, const VimMessage &) = default;
};

enum class VimExCommand { Write, Quit, WriteQuit };

class VimEngine : public QObject
{
    Q_OBJECT

public:
    // Not owned: the owner keeps the buffer alive while it feeds keys and calls clearBuffer()
    // before the buffer goes away.
    VimEngine(VimBuffer *buffer, const VimOptions &options, QObject *parent = nullptr);
    ~VimEngine() override;

    void clearBuffer() { buffer_ = nullptr; }
    VimBuffer *buffer() const { return buffer_; }

    // One key press; whether the engine consumed it (keys typed in insert mode are not).
    bool handle(const VimKey &key);
    // The host reports every edit of the text: `range` in the new text, `delta` the change of length.
    void textDidChange(VimRange range, int delta);
    void externalSelectionChange();
    // Records the insert being typed as Escape would, staying in insert mode.
    void endInsertSession();
    // Back to a plain normal mode.
    void reset();
    // A message from the host that arrives later than its command (a save that ended).
    void showMessage(const std::optional<VimMessage> &message) { setMessage(message); }

    VimMode mode() const { return mode_; }
    QString pending() const { return pending_; }
    std::optional<VimCommandLine> commandLine() const { return commandLine_; }
    std::optional<VimMessage> message() const { return message_; }
    VimOptions options() const { return options_; }
    void setOptions(const VimOptions &options);

    std::optional<QString> modeMessage() const;
    int cursorLocation() const;
    // "line,column" of the cursor, 1-based, the column in characters.
    QString ruler() const;

    std::function<std::optional<VimMessage>(VimExCommand)> onExCommand;
    std::function<void(const VimOptions &)> onOptionsChange;

    // State that hosts and tests read.
    const std::optional<VimPayload> &registerPayload() const { return register_; }
    const std::optional<RepeatCommand> &lastChange() const { return lastChange_; }
    const PendingInput &input() const { return input_; }
    int visualAnchor() const { return visualAnchor_; }
    int visualHead() const { return visualHead_; }
    int busy() const { return busy_; }
    bool undoGroupOpen() const { return undoGroupOpen_; }
    bool recordingInsert() const { return insertSession_.has_value(); }
    QStringList history(QChar key) const { return history_.value(key); }
    struct LastSearch {
        QString pattern;
        bool forward = true;
    };
    const std::optional<LastSearch> &lastSearch() const { return lastSearch_; }

    // Ex ranges.
    struct ExError {
        QString text;
    };
    struct LineRange {
        int lower = 1;
        int upper = 1;
    };
    // Consumes an address range from the front of `text`; nothing when it holds none.
    static std::optional<LineRange> parseRange(QStringView &text, int current, int last,
                                               std::optional<LineRange> visual, std::optional<ExError> &error);
    static int lineOf(int location, const QList<int> &starts);
    static QString droppingLastWord(const QString &text);

    // Undo in one step for one command may insert at most this many UTF-16 units.
    static constexpr int maxInsertion = 16777216;

signals:
    void modeChanged();
    void pendingChanged();
    void commandLineChanged();
    void messageChanged();
    void optionsChanged();

private:
    struct InsertSession {
        int start = 0;
        std::optional<RepeatCommand> command;
    };
    struct CommandOrigin {
        VimRange selection;
        int visualAnchor = 0;
        int visualHead = 0;
    };
    struct MotionResult {
        enum class Kind { Exclusive, Inclusive, Linewise };
        int position = 0;
        Kind kind = Kind::Exclusive;
        bool keepsGoal = false;
    };
    struct LastFind {
        FindKind kind;
        QString ch;
    };

    // State.
    void setMode(VimMode mode);
    void setPending(const QString &pending);
    void setCommandLine(const std::optional<VimCommandLine> &line);
    void setMessage(const std::optional<VimMessage> &message);
    void setError(const QString &text) { setMessage(VimMessage(text, true)); }
    void syncPending();
    void resetInput() { input_ = PendingInput(); }
    void select(VimRange range, bool scroll);
    void selectCaret(int location, bool scroll) { select({location, 0}, scroll); }
    int clampCursor(int location) const;
    int clampCursor(const VimText &t, int location) const;
    int escCursor(int location) const;
    int selectionCursor() const;
    void clearGoals();
    void placeCursor(int location);
    std::optional<VimPayload> readRegister() const;
    void setRegister(const VimPayload &payload);
    void leaveInsert();
    void finalizeInsertSession();
    void beginGroup() { buffer_->beginUndoGroup(); }
    void endGroup() { buffer_->endUndoGroup(); }
    VimRange replaceText(VimRange range, const QString &text);
    void closeOpenUndoGroup();
    int effectiveCount() const;
    bool hasCount() const { return input_.count1 || input_.count2; }

    // Dispatch.
    void process(const VimKey &key);
    void dispatch(const QString &ch);
    void dispatchNormal(const QString &ch);
    void dispatchVisual(const QString &ch);
    void dispatchOperatorPending(VimOperator op, const QString &ch);
    void dispatchG(const QString &ch);
    void dispatchZ(const QString &ch);
    // A find key awaits its character, a motion key moves (or runs the pending operator), any
    // other key cancels.
    void findOrMotion(const QString &ch);
    void handleAwaiting(const PendingInput::Awaiting &awaiting, const VimKey &key);
    void appendKey(const QString &ch) { input_.keys += ch; }
    void undoRedo(bool redo);
    static std::optional<VimMotion> simpleMotion(const QString &ch);
    static std::optional<FindKind> findKind(const QString &ch);
    static std::optional<TextObject> textObject(const QString &ch, bool around);

    // Motions.
    void runMotion(const VimMotion &motion);
    std::optional<MotionResult> evaluate(const VimMotion &motion, int from, int count, bool hasCount,
                                         std::optional<VimOperator> pendingOp, bool changeWord);
    std::optional<int> findTarget(const VimText &t, FindKind kind, const QString &ch, int count, int from, bool isRepeat) const;
    std::optional<int> visibleLineMove(const VimText &t, int p, int by) const;
    int landing(int q, int from, const VimMotion *motion);
    VimRange rangeOf(const VimText &t, const VimRegion &region, bool linewise) const;
    std::optional<std::pair<VimRegion, bool>> textObjectRegion(const TextObject &object, int at, int count) const;

    // Operators and edits.
    void runOperator(VimOperator op, const OperatorTarget &target);
    bool applyOperator(VimOperator op, const OperatorTarget &target, int count, bool hasCount,
                       const std::optional<QString> &replay);
    int deleteRange(VimRange range, bool linewise);
    void change(VimRange range, bool linewise, const std::optional<QString> &replay, const RepeatCommand &record);
    int toggleCase(VimRange range);
    void shiftLines(VimRange range, int levels);
    void simpleCommand(const RepeatAction &action);
    bool execute(const RepeatCommand &command, bool replay);
    void insertCommand(InsertKind kind, const std::optional<QString> &replay);
    bool put(bool after, int count);
    bool join(int lines);
    bool replaceCharacters(const QString &s, int count);
    bool tilde(int count);
    void repeatLastChange();

    // Visual mode.
    void enterVisual(VimMode mode);
    void exitVisual(std::optional<int> to);
    void updateVisualSelection();
    std::pair<VimRange, bool> visualRegion() const;
    VisualExtent visualExtent() const;
    void visualOperate(const VisualOperation &op);
    bool performVisual(const VisualOperation &op, VimRange range, bool linewise, int count,
                       const std::optional<QString> &replay, const RepeatCommand &record);
    void visualYank();
    void visualPut();
    bool repeatVisual(const VisualOperation &op, const VisualExtent &extent, int count, const std::optional<QString> &replay);
    void selectTextObject(const TextObject &object);
    bool isVisual() const { return mode_ == VimMode::Visual || mode_ == VimMode::VisualLine; }

    // Command line and search.
    void openCommandLine(QChar prompt, const QString &text);
    void commandLineKey(const VimKey &key);
    void restoreOrigin();
    void cancelCommandLine();
    void executeCommandLine();
    void remember(const QString &text, QChar prompt);
    QString historyStep(const VimCommandLine &line, bool older);
    void incrementalSearch(const VimCommandLine &line);
    std::optional<int> searchMatch(const QString &pattern, bool forward, int from, int count, bool quiet);
    void searchWordUnderCursor(bool forward);

    // Ex commands.
    void runEx(const QString &text, std::optional<LineRange> visual);
    QList<int> lineStarts() const;
    void goToLine(int line, const QList<int> &starts);
    void linewise(VimOperator op, LineRange lines, const QList<int> &starts);
    void set(const QString &argument);
    void unknown(const QString &text);
    void hostRequest(VimExCommand command, const QString &text);
    void substitute(const QString &argument, LineRange lines, const QList<int> &starts);

    VimMode mode_ = VimMode::Normal;
    QString pending_;
    std::optional<VimCommandLine> commandLine_;
    std::optional<VimMessage> message_;
    VimOptions options_;
    VimBuffer *buffer_ = nullptr; // Not owned.
    std::optional<VimPayload> register_;
    std::optional<double> goalX_;
    std::optional<int> goalColumn_;
    std::optional<LastFind> lastFind_;
    std::optional<RepeatCommand> lastChange_;
    PendingInput input_;
    int visualAnchor_ = 0;
    int visualHead_ = 0;
    std::optional<InsertSession> insertSession_;
    bool undoGroupOpen_ = false;
    int busy_ = 0;
    std::optional<VimRange> lastSetSelection_;
    std::optional<CommandOrigin> commandOrigin_;
    QHash<QChar, QStringList> history_;
    std::optional<int> historyIndex_;
    QString historyPrefix_;
    std::optional<LastSearch> lastSearch_;
    std::optional<QString> lastSubstitute_;
};

} // namespace tovra
