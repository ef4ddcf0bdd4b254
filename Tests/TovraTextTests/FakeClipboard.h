// A system clipboard and expiry timer for the pasteboard policy's tests, with another
// program that can copy too.
#pragma once

#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>

#include <functional>
#include <memory>

namespace tovra {

// The system clipboard, with another program that can copy too.
class FakeBoard : public ClipboardBoard {
public:
    const QMimeData *mimeData() const override { return m_data.get(); }
    void setMimeData(QMimeData *data) override
    {
        m_data.reset(data);
        m_owned = true;
        ++m_count;
    }
    void clear() override
    {
        m_data.reset();
        ++m_count;
        ++clears;
    }
    bool ownsClipboard() const override { return m_owned; }
    quint64 changeCount() const override { return m_count; }
    void clearSelectionIfOwned() override { ++selectionClears; }

    void otherProgramCopies(const QString &text)
    {
        auto *data = new QMimeData;
        data->setText(text);
        m_data.reset(data);
        m_owned = false;
        ++m_count;
    }
    QString text() const { return m_data ? m_data->text() : QString(); }

    int clears = 0;
    int selectionClears = 0;

private:
    std::unique_ptr<QMimeData> m_data;
    bool m_owned = false;
    quint64 m_count = 0;
};

class FakeTimer : public BriefTimer {
public:
    void start(double seconds, std::function<void()> fire) override
    {
        pending = std::move(fire);
        lastSeconds = seconds;
        ++starts;
    }
    void cancel() override { pending = nullptr; }
    void fire()
    {
        auto f = std::move(pending);
        pending = nullptr;
        if (f)
            f();
    }
    std::function<void()> pending;
    double lastSeconds = 0;
    int starts = 0;
};

// Puts the fakes in place of the system clipboard and timer for one test.
struct ScopedFakeClipboard {
    FakeBoard board;
    FakeTimer timer;
    ScopedFakeClipboard()
    {
        AppPasteboard::setBoard(&board);
        AppPasteboard::setTimer(&timer);
    }
    ~ScopedFakeClipboard()
    {
        AppPasteboard::set(AppPasteboard::Policy::general);
        AppPasteboard::setBoard(nullptr);
        AppPasteboard::setTimer(nullptr);
    }
};

} // namespace tovra
