/*
 * Reduces the different ways a key press can arrive to one form, so that equal keys compare and
 * hash alike. The text constructor tries control codes first, then arrow codes, and treats
 * whatever is left as a character. A recognised named key sets `special` and leaves `character`
 * empty; isEscape, description and the hash rely on that split.
 */
#include "TovraVim/VimKey.h"

#include <QtCore/QHashFunctions>

#include <ostream>

namespace tovra {

// Initialisers of static objects in other source files must not read these constants, as the order
// between files is unspecified.
const VimKey VimKey::escape(Special::Escape, false);
const VimKey VimKey::enter(Special::Enter, false);
const VimKey VimKey::backspace(Special::Backspace, false);
const VimKey VimKey::tab(Special::Tab, false);
const VimKey VimKey::left(Special::Left, false);
const VimKey VimKey::right(Special::Right, false);
const VimKey VimKey::up(Special::Up, false);
const VimKey VimKey::down(Special::Down, false);

VimKey::VimKey(Special special, bool control)
    : special(special), control(control)
{
}

// The single codes are tested before the range 0x01 to 0x1A, which contains several of them;
// otherwise Tab would come out as Ctrl-I.
VimKey::VimKey(const QString &ch, bool ctrl)
{
    const QList<uint> scalars = ch.toUcs4();
    if (scalars.size() == 1) {
        const uint c = scalars.front();
        auto named = [&](Special s, bool withControl) {
            special = s;
            control = withControl;
        };
        // Without Control this code means Enter; with it, Ctrl-C.
        if (c == 0x03 && !ctrl)
            { named(Special::Enter, false); return; }
        if (c == 0x03) {
            character = QStringLiteral("c");
            control = true;
            return;
        }
        if (c == 0x08 || c == 0x7F)
            { named(Special::Backspace, ctrl); return; }
        if (c == 0x09)
            { named(Special::Tab, ctrl); return; }
        if (c == 0x0A || c == 0x0D)
            { named(Special::Enter, ctrl); return; }
        if (c == 0x1B)
            { named(Special::Escape, false); return; }
        // Adding 0x60 gives the lower-case letter: 0x12 becomes 0x72, "r". Control is set even if
        // the caller didn't report it, since the code implies it.
        if (c >= 0x01 && c <= 0x1A) {
            character = QChar(char16_t(0x60 + c));
            control = true;
            return;
        }
        if (c >= 0x1C && c <= 0x1F) {
            static const char16_t marks[] = {u'\\', u']', u'^', u'_'};
            character = QChar(marks[c - 0x1C]);
            control = true;
            return;
        }
        // The codes run up, down, left, right, unlike the enumerators, hence the table.
        if (c >= 0xF700 && c <= 0xF703) {
            static const Special arrows[] = {Special::Up, Special::Down, Special::Left, Special::Right};
            { named(arrows[c - 0xF700], ctrl); return; }
        }
    }
    if (!ctrl) {
        character = ch;
        control = false;
        return;
    }
    const QString lower = ch.toLower();
    // Lowers only a character that is its own upper-case form and has a different lower one: "R"
    // becomes "r", "1" stays.
    character = (ch.toUpper() == ch && lower != ch) ? lower : ch;
    control = true;
}

bool VimKey::isEscape() const
{
    if (special == Special::Escape)
        return true;
    return control && (character == QLatin1String("[") || character == QLatin1String("c"));
}

QString VimKey::description() const
{
    if (special) {
        // Indexed by the enumerator's value, so the order must follow Special.
        static const char *names[] = {"Esc", "CR", "BS", "Tab", "Left", "Right", "Up", "Down"};
        const QString name = QLatin1String(names[int(*special)]);
        return control ? QStringLiteral("<C-%1>").arg(name) : QStringLiteral("<%1>").arg(name);
    }
    if (character.isEmpty())
        return {};
    return control ? QStringLiteral("<C-%1>").arg(character) : character;
}

size_t qHash(const VimKey &key, size_t seed)
{
    // -1 can't collide with a named key, because the enumerators start at 0.
    return qHashMulti(seed, key.character, key.special ? int(*key.special) : -1, key.control);
}

void PrintTo(const VimKey &key, std::ostream *os)
{
    *os << key.description().toStdString();
}

QString vimModeLabel(VimMode mode)
{
    switch (mode) {
    case VimMode::Normal: return QStringLiteral("NORMAL");
    case VimMode::Insert: return QStringLiteral("INSERT");
    case VimMode::Visual: return QStringLiteral("VISUAL");
    case VimMode::VisualLine: return QStringLiteral("V-LINE");
    }
    return {};
}

size_t qHash(const VimOptions &o, size_t seed)
{
    return qHashMulti(seed, o.jkDisplayLines, o.systemClipboard, o.number, o.relativeNumber);
}

} // namespace tovra
