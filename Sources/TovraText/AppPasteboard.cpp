/*
 * Routes the application's copies, pastes and drags through one static state, which holds the
 * policy, the contents kept in process and the change count noted when a copy was made. Under the
 * two restricted policies `copy` notes the board's count after its write, and `forPaste` and
 * `clearBriefCopy` compare it with the present count to tell whether that copy is still the
 * newest. The clipboard and the timer are reached through `board()` and `timer()`, which give an
 * injected object if one is set and otherwise a system one built on first use.
 */
#include "TovraText/AppPasteboard.h"

#include "TovraText/PrivateTyping.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <optional>

namespace tovra {

namespace {

class SystemBoard final : public ClipboardBoard {
public:
    // Connects on first use and tries again at each call until there is a clipboard, so the object
    // may be created before the GUI application is.
    QClipboard *clipboard() const
    {
        QClipboard *c = QGuiApplication::clipboard();
        if (c && !m_connected) {
            // Our own writes are counted where they are made, whenever the signal arrives.
            QObject::connect(c, &QClipboard::dataChanged, [this, c] {
                if (!c->ownsClipboard())
                    ++m_count;
            });
            m_connected = true;
        }
        return c;
    }
    const QMimeData *mimeData() const override
    {
        QClipboard *c = clipboard();
        return c ? c->mimeData() : nullptr;
    }
    void setMimeData(QMimeData *data) override
    {
        // Ownership of `data` has passed to this method, so without a clipboard it is deleted here
        // instead of leaking.
        if (QClipboard *c = clipboard())
            c->setMimeData(data);
        else
            delete data;
        ++m_ownWrites;
    }
    void clear() override
    {
        if (QClipboard *c = clipboard())
            c->clear();
        ++m_ownWrites;
    }
    bool ownsClipboard() const override
    {
        QClipboard *c = clipboard();
        return c && c->ownsClipboard();
    }
    quint64 changeCount() const override
    {
        // Called for its connection: changes by other programs are counted only once the signal is
        // connected.
        clipboard();
        // Platforms that report no changes still see this process's own writes.
        return m_count + m_ownWrites;
    }
    void clearSelectionIfOwned() override
    {
        QClipboard *c = clipboard();
        if (c && c->supportsSelection() && c->ownsSelection())
            c->clear(QClipboard::Selection);
    }

private:
    mutable bool m_connected = false;
    mutable quint64 m_count = 0;
    quint64 m_ownWrites = 0;
};

class SystemTimer final : public BriefTimer {
public:
    void start(double seconds, std::function<void()> fire) override
    {
        cancel();
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, std::move(fire));
        // Whole milliseconds: 120 s becomes 120000.
        m_timer->start(int(seconds * 1000));
    }
    // May run inside the timer's own signal, so the timer goes later.
    void cancel() override
    {
        if (m_timer)
            m_timer.release()->deleteLater();
    }

private:
    std::unique_ptr<QTimer> m_timer;
};

struct PasteboardState {
    AppPasteboard::Policy policy = AppPasteboard::Policy::general;
    std::unique_ptr<QMimeData> kept;
    // Board count right after the kept copy; a different count later means something newer reached
    // the clipboard.
    std::optional<quint64> generalCountAtCopy;
    std::optional<quint64> briefCount;
    // The contents of the last drag made under `keptInApp`, behind its token.
    std::unique_ptr<QMimeData> keptDrag;
    QByteArray keptDragToken;
    bool expiryPending = false;
    ClipboardBoard *board = nullptr;
    BriefTimer *timer = nullptr;
    quint64 copies = 0;
};

PasteboardState &pasteboardState()
{
    static PasteboardState s;
    return s;
}

BriefTimer &timer()
{
    static SystemTimer system;
    return pasteboardState().timer ? *pasteboardState().timer : system;
}

// Copies format by format into a heap object, because the caller's source is a local while the
// clipboard takes ownership of what it is given. A format whose data is null is dropped.
std::unique_ptr<QMimeData> copied(const QMimeData &from)
{
    auto out = std::make_unique<QMimeData>();
    for (const QString &format : from.formats()) {
        const QByteArray data = from.data(format);
        if (!data.isNull())
            out->setData(format, data);
    }
    return out;
}

} // namespace

namespace AppPasteboard {

ClipboardBoard &board()
{
    static SystemBoard system;
    return pasteboardState().board ? *pasteboardState().board : system;
}

void setBoard(ClipboardBoard *b)
{
    pasteboardState().board = b;
}

void setTimer(BriefTimer *t)
{
    pasteboardState().timer = t;
}

Policy policy()
{
    return pasteboardState().policy;
}

void set(Policy p)
{
    // Setting the policy already in force must not lose what was routed, hence the early return.
    if (p == pasteboardState().policy)
        return;
    clear();
    pasteboardState().policy = p;
    if (!mayPublishSelection())
        board().clearSelectionIfOwned();
}

bool isRouted()
{
    return pasteboardState().policy != Policy::general;
}

bool allowsLeaving()
{
    return pasteboardState().policy != Policy::keptInApp;
}

bool mayPublishSelection()
{
    return pasteboardState().policy == Policy::general && !PrivateTyping::isOn();
}

quint64 copies()
{
    return pasteboardState().copies;
}

bool copy(const std::function<bool(QMimeData &)> &write)
{
    PasteboardState &s = pasteboardState();
    // Counted before the writer runs, so a copy whose writer fails counts too.
    ++s.copies;
    switch (s.policy) {
    case Policy::general: {
        auto data = std::make_unique<QMimeData>();
        // A failing writer leaves the clipboard as it was, since nothing has been handed over yet.
        if (!write(*data))
            return false;
        board().setMimeData(data.release());
        return true;
    }
    case Policy::keptInApp: {
        if (!s.kept)
            s.kept = std::make_unique<QMimeData>();
        s.kept->clear();
        const bool ok = write(*s.kept);
        // If 7 is noted here and another program then copies, the board reports 8 and `forPaste`
        // turns to the clipboard.
        s.generalCountAtCopy = board().changeCount();
        return ok;
    }
    case Policy::thisMacBriefly: {
        QMimeData scratch;
        if (!write(scratch))
            return false;
        std::unique_ptr<QMimeData> data = copied(scratch);
        data->setData(QString::fromLatin1(secretHintType), QByteArray(secretHintValue));
        board().setMimeData(data.release());
        // Read after the write so that it includes this copy's own rise; a count taken before it
        // would never match in `clearBriefCopy`.
        s.briefCount = board().changeCount();
        // The expiry of an earlier brief copy must not cut this one's lifetime short.
        timer().cancel();
        s.expiryPending = true;
        timer().start(briefLifetime, [] { clearBriefCopy(); });
        return true;
    }
    }
    return false;
}

const QMimeData *forPaste()
{
    PasteboardState &s = pasteboardState();
    // A kept board without formats has nothing to paste, so the clipboard is read then too.
    if (s.policy == Policy::keptInApp && s.kept && s.generalCountAtCopy
        && board().changeCount() == *s.generalCountAtCopy && !s.kept->formats().isEmpty())
        return s.kept.get();
    return board().mimeData();
}

std::unique_ptr<QMimeData> forDrag(const std::function<bool(QMimeData &)> &write)
{
    auto data = std::make_unique<QMimeData>();
    if (!write(*data))
        return nullptr;
    PasteboardState &s = pasteboardState();
    if (s.policy != Policy::keptInApp)
        return data;
    s.keptDrag = std::move(data);
    // A new token for each drag: only the latest drag's contents are held, so an older drag's
    // token must stop matching.
    s.keptDragToken = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    auto token = std::make_unique<QMimeData>();
    token->setData(QString::fromLatin1(dragTokenType), s.keptDragToken);
    return token;
}

const QMimeData *dragContents(const QMimeData *dropped)
{
    if (!dropped)
        return nullptr;
    const QString type = QString::fromLatin1(dragTokenType);
    if (!dropped->hasFormat(type))
        return dropped;
    PasteboardState &s = pasteboardState();
    if (s.keptDrag && !s.keptDragToken.isEmpty() && dropped->data(type) == s.keptDragToken)
        return s.keptDrag.get();
    return nullptr;
}

void clear()
{
    PasteboardState &s = pasteboardState();
    s.kept.reset();
    s.keptDrag.reset();
    s.keptDragToken.clear();
    s.generalCountAtCopy.reset();
    clearBriefCopy();
}

void clearBriefCopy()
{
    PasteboardState &s = pasteboardState();
    if (s.expiryPending) {
        timer().cancel();
        s.expiryPending = false;
    }
    // Another program's copy, or a newer one of ours, is left alone.
    if (s.briefCount && board().changeCount() == *s.briefCount && board().ownsClipboard())
        board().clear();
    // Forgotten whether or not the board was cleared, so a second call does nothing.
    s.briefCount.reset();
}

} // namespace AppPasteboard

} // namespace tovra
