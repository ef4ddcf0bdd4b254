/*
 * Supplies short everyday notes and writes them into a store. pool() holds the fixed set, draw()
 * hands out a shuffled part of a copy, and add() splits each text back into lines and stores them
 * as blocks. The line feed in a note's text is what ties these steps together, so a caller can
 * edit the text freely between draw() and add().
 */
#include "TovraNotes/Library/HighRiskSamples.h"

#include "TovraCore/Blocks.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace tovra::HighRiskSamples {

namespace {

// The literals are read as UTF-8 because some hold accented letters, as "el andén" does. Lines are
// joined without a trailing line feed.
Note make(const char *title, std::initializer_list<const char *> lines)
{
    QStringList text;
    for (const char *line : lines)
        text << QString::fromUtf8(line);
    return {QUuid::createUuid(), QString::fromUtf8(title), text.join(QLatin1Char('\n'))};
}

// Strips only spaces and tabs at the ends. For a tab, a space, "Milk" and a space, from stops at 2
// and to at 6, which leaves the four letters; a line of blanks ends with from equal to to and
// gives an empty string.
QString trimmedLine(const QString &line)
{
    qsizetype from = 0, to = line.size();
    while (from < to && (line[from] == QLatin1Char(' ') || line[from] == QLatin1Char('\t')))
        ++from;
    while (to > from && (line[to - 1] == QLatin1Char(' ') || line[to - 1] == QLatin1Char('\t')))
        --to;
    return line.mid(from, to - from);
}

} // namespace

const std::vector<Note> &pool()
{
    // Built on the first call and then shared, so the identifiers stay the same for the life of
    // the process.
    static const std::vector<Note> notes{
        make("Groceries", {"Milk", "Eggs", "Coffee beans", "Apples", "Bread"}),
        make("Weekend", {"Walk by the water", "Try the new bakery", "Call Mum", "Finish the book"}),
        make("Books to read", {"The Overstory", "Project Hail Mary", "A Gentleman in Moscow", "Piranesi"}),
        make("Training", {"Monday: run 5 km", "Wednesday: strength", "Friday: swim", "Sunday: long walk"}),
        make("Packing list", {"Passport", "Chargers", "Rain jacket", "Walking shoes", "Toothbrush"}),
        make("Gift ideas", {"Dad: a good thermos", "Sara: pottery class", "Tom: puzzle book"}),
        make("Car", {"Tyres changed in October", "Service due at 60,000 km", "Wiper blades"}),
        make("Recipes to try", {"Lentil soup with lemon", "Shakshuka", "Banana bread, less sugar"}),
        make("Garden", {"Water the tomatoes", "Cut back the lavender", "Buy compost", "Plant bulbs before frost"}),
        make("Films", {"Past Lives", "The Holdovers", "Perfect Days", "Aftersun"}),
        make("Flat", {"Fix the dripping tap", "Ask about the radiator", "New light bulb for the hall"}),
        make("Podcasts", {"The one about sleep", "History episode on bridges", "Cooking interview"}),
        make("Birthdays", {"Gran: 14 March", "Lena: 2 June", "Omar: 19 September"}),
        make("Spanish words", {"la cuchara: spoon", "el andén: platform", "despacio: slowly"}),
        make("To do", {"Return the library books", "Renew the gym card", "Book the dentist"}),
        make("Meeting notes", {"Agenda for Thursday", "Budget for the spring event", "Who brings the projector"}),
        make("Quotes", {"Done is better than perfect.", "Slow is smooth, smooth is fast."}),
        make("House plants", {"Fern: twice a week", "Cactus: once a month", "Monstera: when dry"}),
        make("Running routes", {"Park loop: 4 km", "River path: 7 km", "Hill one: 5 km, hard"}),
        make("Holiday ideas", {"Lake district in May", "Train to the coast", "Cabin with friends"}),
    };
    return notes;
}

std::vector<Note> draw(int count)
{
    // A copy, so shuffling and new identifiers never reach the shared pool.
    std::vector<Note> shuffled = pool();
    QRandomGenerator *random = QRandomGenerator::system();
    // Fisher-Yates from the back: with i at 20, the last note swaps with one at 0 to 19, itself
    // included. Leaving itself out would make some orders impossible.
    for (std::size_t i = shuffled.size(); i > 1; --i)
        std::swap(shuffled[i - 1], shuffled[random->bounded(quint32(i))]);
    // A count of -3 gives no notes, 5 gives five and 50 gives the whole pool. The negative case
    // must be raised to 0 before the conversion, since as an unsigned number it would be huge and
    // select everything.
    shuffled.resize(std::min<std::size_t>(std::size_t(std::max(count, 0)), shuffled.size()));
    // Two draws can hold the same sample, and new identifiers keep those copies apart.
    for (Note &note : shuffled)
        note.id = QUuid::createUuid();
    return shuffled;
}

void add(const std::vector<Note> &notes, NoteStore &store)
{
    {
        // The pair comes first so that a carriage return with its line feed is one break. Edited
        // text may also hold the Unicode line and paragraph separators.
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
        for (const Note &note : notes) {
            const QString title = note.title.trimmed();
            std::vector<Block> blocks;
            for (const QString &line : note.text.split(lineBreak)) {
                const QString kept = trimmedLine(line);
                // Blank lines make no paragraph: "Milk", an empty line and "Eggs" become two
                // blocks.
                if (kept.isEmpty())
                    continue;
                Block block;
                block.inlines.push_back(Inline::run(kept));
                blocks.push_back(std::move(block));
            }
            if (title.isEmpty() && blocks.empty())
                continue;
            // A note with only a title still gets one empty block as its body.
            if (blocks.empty())
                blocks.emplace_back();
            // result() passes the store's failure on.
            resultOf(store.notes().createNote(std::nullopt, title, Blocks::build(blocks)));
        }
    }
}

} // namespace tovra::HighRiskSamples
