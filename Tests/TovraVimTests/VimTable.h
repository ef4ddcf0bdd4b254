// Rows of key sequences on the fake buffer: text with the caret marked "|", keys, the text
// and caret after, the mode and the message. Every editing row is one undo step unless it says.
#pragma once

#include "FakeVimBuffer.h"

#include "TovraVim/VimEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovra {

struct VimRow {
    const char *before;
    const char *keys;
    const char *after;
    VimMode mode = VimMode::Normal;
    const char *message = "";
    // Commands that edit; "u" once per step must give back the starting text.
    int undoSteps = 1;
};

inline QString messageText(const VimEngine &engine)
{
    return engine.message() ? engine.message()->text : QString();
}

// Line breaks and tabs spelled out, so that a failing row reads on one line.
inline QString visible(const QString &text)
{
    QString out = text;
    return out.replace(u'\n', QLatin1String("\\n")).replace(u'\t', QLatin1String("\\t"));
}

inline void runRow(const VimRow &row, const VimOptions &options = {}, int wrapColumn = 1000)
{
    SCOPED_TRACE(("before \"" + visible(QString::fromUtf8(row.before)) + "\" keys \"" + visible(QString::fromUtf8(row.keys)) + "\"").toStdString());
    const auto [text, caret] = parseCaret(QString::fromUtf8(row.before));
    FakeVimBuffer buffer(text, caret);
    buffer.wrapColumn = wrapColumn;
    VimEngine engine(&buffer, options);
    buffer.observe(&engine);
    runKeys(engine, buffer, QString::fromUtf8(row.keys));
    EXPECT_EQ(visible(markCaret(buffer.text(), buffer.selection().location)), visible(QString::fromUtf8(row.after)));
    EXPECT_EQ(engine.mode(), row.mode);
    EXPECT_EQ(messageText(engine), QString::fromUtf8(row.message));
    EXPECT_EQ(engine.busy(), 0);
    if (engine.mode() == VimMode::Normal && buffer.text() != text && row.undoSteps > 0) {
        for (int i = 0; i < row.undoSteps; ++i)
            runKeys(engine, buffer, QStringLiteral("u"));
        EXPECT_EQ(visible(buffer.text()), visible(text)) << "undo";
        EXPECT_EQ(buffer.openGroups(), 0);
    }
}

// An engine over a fake buffer, for tests that look at more than a row shows.
struct VimFixture {
    explicit VimFixture(const QString &marked)
        : buffer(parseCaret(marked).first, parseCaret(marked).second), engine(&buffer, {})
    {
        buffer.observe(&engine);
    }
    void keys(const QString &k) { runKeys(engine, buffer, k); }
    QString shown() const { return visible(markCaret(buffer.text(), buffer.selection().location)); }
    QString line() const { return engine.commandLine() ? engine.commandLine()->display() : QString(); }
    FakeVimBuffer buffer;
    VimEngine engine;
};

inline void runRows(const std::vector<VimRow> &rows, const VimOptions &options = {}, int wrapColumn = 1000)
{
    for (const VimRow &row : rows)
        runRow(row, options, wrapColumn);
}

} // namespace tovra
