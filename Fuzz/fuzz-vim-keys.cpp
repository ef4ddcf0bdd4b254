// Vim keys: the input is a short text, a NUL byte and keys in Vim's notation ("2d3w",
// "ciwfoo<Esc>", ":%s/a/b/g<CR>"). They run on the test buffer, which types what the engine
// leaves to insert mode. After every key the engine is idle, its selections lie in the text on
// character boundaries and a normal-mode caret is never on the line break of a non-empty line;
// at the end every step undoes back to the starting text.
#include "FuzzSupport.h"

#include "FakeVimBuffer.h"

#include "TovraVim/VimEngine.h"
#include "TovraVim/VimText.h"

using namespace tovra;

namespace {

bool onBoundary(const VimText &t, int p)
{
    return p == t.length() || t.start(p) == p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\0');
    const QString text = QString::fromUtf8(split < 0 ? input : input.left(split)).left(256);
    const QString notation = split < 0 ? QString() : QString::fromUtf8(input.mid(split + 1));
    QList<VimKey> keys = vimKeys(notation);
    if (keys.size() > 200)
        keys.resize(200);

    FakeVimBuffer buffer(text, 0);
    VimOptions options;
    options.jkDisplayLines = text.size() % 2 == 1;
    buffer.wrapColumn = 5;
    VimEngine engine(&buffer, options);
    buffer.observe(&engine);
    engine.onExCommand = [](VimExCommand) { return std::optional<VimMessage>(); };
    for (const VimKey &key : keys) {
        const bool consumed = engine.handle(key);
        if (!consumed)
            buffer.type(key);
        FUZZ_CHECK(engine.busy() == 0);
        const VimText t(buffer.text());
        const VimRange sel = buffer.selection();
        FUZZ_CHECK(sel.isValid() && sel.end() <= t.length());
        if (!consumed)
            continue;
        FUZZ_CHECK(onBoundary(t, sel.location) && onBoundary(t, sel.end()));
        if (engine.mode() == VimMode::Normal) {
            FUZZ_CHECK(sel.length == 0);
            const int p = sel.location;
            FUZZ_CHECK(!(t.isBreak(p) && p > 0 && !t.isBreak(p - 1)));
        }
    }
    engine.handle(VimKey::escape);
    FUZZ_CHECK(!engine.undoGroupOpen());
    FUZZ_CHECK(buffer.openGroups() == 0);
    while (buffer.undo()) {
    }
    FUZZ_CHECK(buffer.text() == text);
    return 0;
}
