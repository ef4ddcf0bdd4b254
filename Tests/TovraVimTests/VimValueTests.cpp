/*
 * Checks the value types and text primitives under the engine without running an engine. Keys,
 * options, counts and repeat records are tested for normalising and equality, then the queries
 * that a buffer derives from its text, and last the VimText moves that work on bare offsets.
 * Offsets count UTF-16 units, so an emoji takes two, and lookups past the end are clamped or give
 * an empty range.
 */
#include "FakeVimBuffer.h"

#include "TovraVim/VimCommand.h"
#include "TovraVim/VimKey.h"
#include "TovraVim/VimText.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(VimKeys, NormaliseAndDescribe)
{
    using S = VimKey::Special;
    struct Case {
        QString character;
        bool control;
        VimKey key;
        const char *description;
        bool escape;
    };
    // Raw control codes are turned back into a letter plus control: 0x12 is r, since 0x12 + 0x60 =
    // 0x72. Code 0x03 depends on the flag, being Enter without control and Ctrl-C with it. Under
    // control, letters are lowered, so V and v give the same key, while a plain V keeps its case.
    // Escape drops the control flag, but Backspace and the arrows keep it.
    const Case cases[] = {
        {QString(QChar(0x1B)), true, VimKey(S::Escape, false), "<Esc>", true},
        {QString(QChar(0x03)), false, VimKey(S::Enter, false), "<CR>", false},
        {QString(QChar(0x03)), true, VimKey(QStringLiteral("c"), true), "<C-c>", true},
        {QString(QChar(0x12)), false, VimKey(QStringLiteral("r"), true), "<C-r>", false},
        {QString(QChar(0x17)), false, VimKey(QStringLiteral("w"), true), "<C-w>", false},
        {QString(QChar(0x1D)), false, VimKey(QStringLiteral("]"), true), "<C-]>", false},
        {QString(QChar(0x7F)), true, VimKey(S::Backspace, true), "<C-BS>", false},
        {QString(QChar(0x09)), false, VimKey(S::Tab, false), "<Tab>", false},
        {QString(QChar(0x0D)), false, VimKey(S::Enter, false), "<CR>", false},
        {QStringLiteral("["), true, VimKey(QStringLiteral("["), true), "<C-[>", true},
        {QStringLiteral("["), false, VimKey(QStringLiteral("["), false), "[", false},
        {QStringLiteral("V"), true, VimKey(QStringLiteral("v"), true), "<C-v>", false},
        {QStringLiteral("V"), false, VimKey(QStringLiteral("V"), false), "V", false},
        {QString(QChar(0xF700)), true, VimKey(S::Up, true), "<C-Up>", false},
        {QString(QChar(0xF703)), false, VimKey(S::Right, false), "<Right>", false},
        {QStringLiteral("e\u0301"), false, VimKey(QStringLiteral("e\u0301"), false), "e\u0301", false},
        {QStringLiteral("\u00c9"), true, VimKey(QStringLiteral("\u00e9"), true), "<C-\u00e9>", false},
    };
    for (const Case &c : cases) {
        const VimKey key(c.character, c.control);
        SCOPED_TRACE(c.description);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(key.description(), QString::fromUtf8(c.description));
        // Ctrl-C and Ctrl-[ count as escape while remaining keys of their own, with their own
        // descriptions.
        EXPECT_EQ(key.isEscape(), c.escape);
        // A key is either a character or a special key, never both at once.
        EXPECT_FALSE(key.hasCharacter() && key.special);
        // The notation reader is the inverse of the description.
        EXPECT_EQ(vimKeys(key.description()), QList<VimKey>{key});
    }
    EXPECT_EQ(VimKey().description(), QString());
    EXPECT_EQ(vimModeLabel(VimMode::VisualLine), QStringLiteral("V-LINE"));
    // The count is 2, d, 3, w, Escape and two separate < keys: a < that opens no known name stands
    // for itself.
    EXPECT_EQ(vimKeys(QStringLiteral("2d3w<Esc><<")).size(), 7);
}

TEST(VimKeys, OptionsCompareAllFlags)
{
    VimOptions rnu;
    rnu.relativeNumber = true;
    EXPECT_TRUE(rnu.showsLineNumbers());
    EXPECT_FALSE(VimOptions().showsLineNumbers());
    VimOptions clip;
    clip.systemClipboard = true;
    EXPECT_NE(clip, VimOptions());
    // The flag has to enter the hash as well as the comparison.
    EXPECT_NE(qHash(clip), qHash(VimOptions()));
}

TEST(VimCommands, CountsAndValues)
{
    PendingInput input;
    // A leading zero is refused, which leaves 0 free to be the motion to the line start. After the
    // 1 it extends the count to 10.
    EXPECT_FALSE(input.addDigit(0));
    EXPECT_FALSE(input.count1);
    EXPECT_TRUE(input.addDigit(1));
    EXPECT_TRUE(input.addDigit(0));
    EXPECT_EQ(input.count1, 10);
    // Once an operator is set, digits go to the second count, where a leading zero is refused
    // again; the first count stays at 10.
    input.op = VimOperator::Delete;
    EXPECT_FALSE(input.addDigit(0));
    EXPECT_TRUE(input.addDigit(3));
    EXPECT_EQ(input.count1, 10);
    EXPECT_EQ(input.count2, 3);
    PendingInput big;
    // The fifth digit would make 12345, and the count stops at 9999.
    for (int d : {1, 2, 3, 4, 5})
        big.addDigit(d);
    EXPECT_EQ(big.count1, 9999);

    using A = PendingInput::Awaiting;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_NE((A{A::Kind::TextObject, FindKind::f, true}), (A{A::Kind::TextObject, FindKind::f, false}));
    EXPECT_EQ((A{A::Kind::Find, FindKind::f, false}), (A{A::Kind::Find, FindKind::f, false}));
    RepeatCommand none;
    RepeatCommand empty;
    // An insert that recorded empty text differs from a command that recorded no insert at all.
    empty.inserted = QString();
    EXPECT_NE(none, empty);
}

TEST(VimBufferDerived, ParagraphsBlanksAndClasses)
{
    FakeVimBuffer two(QStringLiteral("a b\nc d\n"));
    EXPECT_EQ(two.paragraphRange(4), (VimRange{4, 4}));
    // Offset 3 is the line break, which belongs to the line it ends. An offset past the end falls
    // back to the last line, not to an empty one after it.
    EXPECT_EQ(two.paragraphRange(3), (VimRange{0, 4}));
    EXPECT_EQ(two.paragraphRange(99), (VimRange{4, 4}));
    EXPECT_EQ(FakeVimBuffer().paragraphRange(0), (VimRange{0, 0}));
    EXPECT_EQ(FakeVimBuffer(QStringLiteral("  \tx\n")).firstNonBlank(4), 3);
    // On a line of blanks the result is the line break itself, at 3.
    EXPECT_EQ(FakeVimBuffer(QStringLiteral("   \n")).firstNonBlank(1), 3);
    EXPECT_EQ(FakeVimBuffer().firstNonBlank(5), 0);

    // The offsets are a 0, b 1, comma 2, space 3, emoji 4 and 5, line break 6, so the length is 7.
    FakeVimBuffer text(QStringLiteral("ab, \U0001F600\n"));
    EXPECT_EQ(text.characterClass(6, false), VimCharacterClass::Blank);
    EXPECT_EQ(text.characterClass(2, false), VimCharacterClass::Punctuation);
    // The second argument asks for big words, where punctuation joins the letters; that is why the
    // run from 1 grows from two units to three below.
    EXPECT_EQ(text.characterClass(2, true), VimCharacterClass::Word);
    EXPECT_EQ(text.characterClass(4, false), VimCharacterClass::Symbol);
    EXPECT_EQ(text.characterClass(-1, false), VimCharacterClass::Blank);
    EXPECT_EQ(text.classRun(1, false), (VimRange{0, 2}));
    EXPECT_EQ(text.classRun(1, true), (VimRange{0, 3}));
    // A line break forms no run, so the range is empty.
    EXPECT_EQ(text.classRun(6, false), (VimRange{6, 0}));
    EXPECT_EQ(text.graphemeRange(4), (VimRange{4, 2}));
    // Offset 5 is the second half of the emoji's surrogate pair and has to give the whole
    // character.
    EXPECT_EQ(text.graphemeRange(5), (VimRange{4, 2}));
    EXPECT_EQ(text.graphemeRange(50), (VimRange{7, 0}));
    EXPECT_EQ(vimCharacterClass(3), VimCharacterClass::Symbol);
    EXPECT_EQ(vimCharacterClass(4), std::nullopt);

    // A buffer without folds, clipboard or hidden text.
    EXPECT_FALSE(text.VimBuffer::fold(VimFoldCommand::CloseAll));
    EXPECT_FALSE(text.VimBuffer::hiddenRange(0));
    EXPECT_FALSE(text.VimBuffer::readSystemClipboard());
    EXPECT_EQ(text.replace({0, 1}, QStringLiteral("x")), (VimRange{0, 1}));
    text.refuseEdits = true;
    // The returned range covers the text put in. A refused edit gives an empty range at the same
    // place, and a caller can tell from the text that nothing changed.
    EXPECT_EQ(text.replace({1, 2}, QStringLiteral("yy")), (VimRange{1, 0}));
    EXPECT_EQ(text.text(), QStringLiteral("xb, \U0001F600\n"));
}

TEST(VimTextPrimitives, CharacterClasses)
{
    // The classes are 0 for blanks, 1 for punctuation, 2 for word characters and 3 for emoji
    // symbols. The combining accent 0x301 is class 2, the same as the letters it attaches to.
    const struct {
        char32_t scalar;
        int cls;
    } cases[] = {{U'a', 2}, {U'_', 2}, {U' ', 0}, {U'\t', 0}, {U'.', 1}, {0xE9, 2}, {0x663, 2}, {0x2014, 1},
                 {0xA9, 1}, {0x1F600, 3}, {0x3000, 0}, {0x2028, 0}, {0xFFFC, 1}, {0x1F1E6, 3}, {0xA0, 0}, {0x301, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(VimText::charClass(c.scalar), c.cls) << std::hex << uint32_t(c.scalar);
}

TEST(VimTextPrimitives, WordMoves)
{
    struct Case {
        const char *text;
        int from;
        const char *move;
        int count;
        bool big;
        bool flag;
        int to;
        bool result;
    };
    // An empty line counts as a word, so w from 0 in the first row stops at 4. The flag makes w
    // stop at the line's end instead of crossing it, and lets e stay when it already stands on a
    // word's end.
    const Case cases[] = {
        {"foo\n\nbar\n", 0, "w", 1, false, false, 4, true},
        {"foo\n\nbar\n", 0, "w", 2, false, false, 5, true},
        {"foo bar\n", 4, "w", 1, false, false, 7, true},
        {"foo bar\n", 6, "w", 1, false, false, 7, false},
        {"foo\nbar\n", 0, "w", 1, false, true, 3, true},
        {"foo\u2028bar\n", 0, "w", 1, false, true, 3, true},
        {"a b\n", 0, "w", 1, false, false, 2, true},
        {"a b\n", 0, "w", 1, true, false, 2, true},
        {"a.b\n", 0, "w", 1, false, false, 1, true},
        {"a.b\n", 0, "w", 1, true, false, 3, true},
        {"foo\n\nbar\n", 5, "b", 1, false, false, 4, true},
        {"foo bar\n", 5, "b", 1, false, false, 4, true},
        {"foo bar\n", 0, "b", 1, false, false, 0, false},
        {"foo bar\n", 2, "e", 1, false, true, 2, true},
        {"foo bar\n", 2, "e", 1, false, false, 6, true},
        {"foo\n", 2, "e", 1, false, false, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.move) + " from " + std::to_string(c.from) + " in " + c.text);
        const VimText t(QString::fromUtf8(c.text));
        int p = c.from;
        // The move changes p in place even when it fails: w from 6 in "foo bar" ends on 7 and
        // still returns false. Both values need checking.
        bool r = false;
        if (c.move[0] == 'w')
            r = t.fwdWord(p, c.count, c.big, c.flag);
        else if (c.move[0] == 'b')
            r = t.bckWord(p, c.count, c.big);
        else
            r = t.endWord(p, c.count, c.big, c.flag);
        EXPECT_EQ(p, c.to);
        EXPECT_EQ(r, c.result);
    }
}

TEST(VimTextPrimitives, LinesParagraphsAndSteps)
{
    const VimText abc(QStringLiteral("a\n\nb\n"));
    // The blank line is at 2 and b at 3. The second step finds no further blank line and ends on
    // the last character, which the true in the pair reports; a third step has nowhere to go.
    EXPECT_EQ(abc.findParagraph(0, 1, true), std::make_pair(2, false));
    EXPECT_EQ(abc.findParagraph(0, 2, true), std::make_pair(3, true));
    EXPECT_EQ(abc.findParagraph(0, 3, true), std::nullopt);
    EXPECT_EQ(abc.findParagraph(0, 1, false), std::make_pair(0, false));
    const VimText last(QStringLiteral("a\nbc\n"));
    EXPECT_EQ(last.findParagraph(2, 1, true), std::make_pair(3, true));

    const VimText lines(QStringLiteral("ab\ncd\nefg\n"));
    EXPECT_EQ(lines.lineStartOfNumber(9), 6);
    EXPECT_EQ(lines.lineStartOfNumber(0), 0);
    // A count that is too large stops at the last line, but a move that cannot leave its line at
    // all gives no result.
    EXPECT_EQ(lines.lineMove(3, 5), 6);
    EXPECT_EQ(lines.lineMove(6, 1), std::nullopt);
    EXPECT_EQ(lines.lineMove(0, -1), std::nullopt);
    // Offset 9 is the break of the last line. The flag decides whether the result may rest there
    // or is held to the last character, 8.
    EXPECT_EQ(lines.position(9, 6, false), 8);
    EXPECT_EQ(lines.position(9, 6, true), 9);
    int p = 2;
    // The assignment yields p itself, so the call sets p and then moves it. A result of 1 means
    // another line was reached, and 2 that the step stopped on a line break; incl goes past the
    // break at 2 to reach 3.
    EXPECT_EQ(abc.decl(p = 3), 1);
    EXPECT_EQ(p, 2);
    EXPECT_EQ(lines.inc(p = 1), 2);
    EXPECT_EQ(lines.incl(p = 1), 1);
    EXPECT_EQ(p, 3);

    // A line break stands alone even after a carriage return.
    const VimText crlf(QStringLiteral("a\r\n"));
    // Unicode joins a carriage return and line feed into one character, which would make offset 2
    // unreachable.
    EXPECT_EQ(crlf.start(2), 2);
    EXPECT_EQ(crlf.next(1), 2);

    const VimText separated(QStringLiteral("ab\u2028cd\n"));
    // The separator at 2 is a run of its own, one unit long, and ends the runs on either side; the
    // final line break at 5 gives an empty run.
    EXPECT_EQ(separated.runStart(2, false), 2);
    EXPECT_EQ(separated.runEnd(2, false), 3);
    EXPECT_EQ(separated.runEnd(5, false), 5);
    EXPECT_EQ(separated.runStart(4, false), 3);
}

} // namespace
} // namespace tovra
