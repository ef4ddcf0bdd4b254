// The entry points, the drive loop and what each element does at its start and end.
#include "TovraMarkup/HTMLImport.h"

#include "TovraFormulas/FormulaTable.h"
#include "TovraFoundation/ID.h"
#include "TovraCore/HTMLTokenizer.h"
#include "TovraCore/LinkPolicy.h"
#include "TovraMarkup/HTMLImportBuilder.h"
#include "TovraMarkup/MarkupImportError.h"

#include <QtCore/QSet>

namespace tovra {

namespace htmlimport {

// Turns a stream of HTML tokens into note blocks. The entry points only set up a Builder and hand
// it to run, which passes text to appendText, start tags to start and end tags to close. start
// pushes one Open record per element it accepts, and close later uses that record to undo what the
// element began. Text in progress is ended by flush before the block kind, list level or table
// cell changes, so it keeps the context it was written in. After the last token run closes what is
// still open, finishes the diagram, text and table in that order, and trims blank paragraphs at
// both ends.
const QSet<QString> &blockElements()
{
    // Built on first use, which the language makes thread-safe, and only read afterwards. start
    // looks here last, so names with a branch of their own, such as "blockquote", are caught
    // earlier, while a plain "aside" ends up here.
    static const QSet<QString> set{
        QStringLiteral("p"),        QStringLiteral("div"),     QStringLiteral("section"),    QStringLiteral("article"),
        QStringLiteral("header"),   QStringLiteral("footer"),  QStringLiteral("main"),       QStringLiteral("aside"),
        QStringLiteral("nav"),      QStringLiteral("figure"),  QStringLiteral("figcaption"), QStringLiteral("address"),
        QStringLiteral("center"),   QStringLiteral("blockquote"), QStringLiteral("dl"),      QStringLiteral("dt"),
        QStringLiteral("dd"),       QStringLiteral("details"), QStringLiteral("summary"),    QStringLiteral("form"),
        QStringLiteral("fieldset"), QStringLiteral("legend"),  QStringLiteral("table"),      QStringLiteral("caption"),
        QStringLiteral("thead"),    QStringLiteral("tbody"),   QStringLiteral("tfoot"),      QStringLiteral("hgroup"),
        QStringLiteral("body"),     QStringLiteral("html"),
    };
    return set;
}

namespace {

// Elements that take no content. run ends them right after their start, otherwise an "img" would
// stay on the stack and its formatting would pass to the text after it.
const QSet<QString> &voidElements()
{
    static const QSet<QString> set{
        QStringLiteral("br"),   QStringLiteral("img"),   QStringLiteral("hr"),    QStringLiteral("input"),
        QStringLiteral("meta"), QStringLiteral("link"),  QStringLiteral("wbr"),   QStringLiteral("col"),
        QStringLiteral("area"), QStringLiteral("base"),  QStringLiteral("embed"), QStringLiteral("param"),
        QStringLiteral("source"), QStringLiteral("track"),
    };
    return set;
}

// Six HTML levels are folded into four: "h2" gives 2, while "h5" and "h6" both give min(4, digit)
// = 4. "hr" also has two characters but fails the digit range.
std::optional<int> headingLevel(const QString &name)
{
    if (name.size() == 2 && name.at(0) == QLatin1Char('h') && name.at(1) >= QLatin1Char('1')
        && name.at(1) <= QLatin1Char('6'))
        return std::min(4, name.at(1).digitValue());
    return std::nullopt;
}

// Keeps a missing attribute apart from one present with an empty value, which QHash::value would
// not.
std::optional<QString> attribute(const Attributes &attributes, const char *name)
{
    const auto it = attributes.constFind(QLatin1String(name));
    if (it == attributes.constEnd())
        return std::nullopt;
    return *it;
}

// A missing value matches nothing. The comparison is case-sensitive.
bool is(const std::optional<QString> &value, const char *text) { return value && *value == QLatin1String(text); }

// A span attribute: optional sign and decimal digits, clamped to 1...1000.
std::int64_t span(const std::optional<QString> &text)
{
    if (!text)
        return 1;
    // The sign is set aside for the digit check only; the conversion below reads the whole text.
    const QStringView digits = text->startsWith(QLatin1Char('-')) || text->startsWith(QLatin1Char('+'))
        ? QStringView(*text).mid(1)
        : QStringView(*text);
    // toLongLong alone would also accept surrounding white space. With this check " 2", "2px" and
    // a lone "+" all give 1.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return 1;
    bool ok = false;
    const long long value = text->toLongLong(&ok);
    // The text is known to be digits by now, so failure can only mean overflow: twenty nines give
    // 1000, and with a minus sign 1.
    if (!ok) // more digits than a number holds
        return text->startsWith(QLatin1Char('-')) ? 1 : 1000;
    // "0" and "-3" become 1, "5000" becomes 1000.
    return std::clamp<long long>(value, 1, 1000);
}

} // namespace

// Adds a finished block directly, bypassing the text runs. It does not flush, so a caller with
// text in progress must end that first or the atom lands ahead of it.
void Builder::appendAtom(BlockKind atom)
{
    Block block{std::move(atom)};
    block.list = currentListContext();
    blocks.push_back(std::move(block));
}

// Stands in for a picture with linked text inside the current paragraph, set apart from its
// neighbours by single spaces: "see" followed by a picture named "cat" reads "see cat".
void Builder::linkedPicture(const QString &href, const QString &text)
{
    const Inherited &s = state();
    // A target the link policy refuses falls back to the link around the picture, which may be
    // none.
    const std::optional<QString> target = LinkPolicy::sanitize(href) ? LinkPolicy::sanitize(href) : s.link;
    // Without a tail, a space is written only if one is pending and the last run is text; at the
    // start of a block or after a hard break it would be a stray leading space.
    if (!tail) {
        if (lastRunIsTextRun() && pendingSpace)
            appendRaw(QStringLiteral(" "), *pendingSpace);
    } else if (pendingSpace) {
        appendRaw(QStringLiteral(" "), *pendingSpace);
    } else if (!tail->text.isEmpty() && !tail->text.back().isSpace()) {
        // Text that already ends in a space gets no second one.
        appendRaw(QStringLiteral(" "), Format{s.effectiveMarks(), s.link, s.allColors()});
    }
    // The pending space has been written or is not wanted; left set, it could appear again inside
    // or after the picture's text.
    pendingSpace.reset();
    appendRaw(text, Format{s.effectiveMarks(), target, s.allColors()});
    // Held back rather than written, and given the surrounding link instead of the picture's
    // target, so that the gap is not part of the picture's link.
    pendingSpace = Format{s.effectiveMarks(), s.link, s.allColors()};
}

bool Builder::lastRunIsTextRun() const { return !runs.empty() && !runs.back().isHardBreak(); }

// Opens the level for a "ul" or "ol". The flush comes first so that text before the list stays on
// the level outside it.
void Builder::listLevel(const QString &name, const Attributes &attributes, const QHash<QString, QString> &style,
                        Open &record)
{
    flush();
    // At 32 levels the list adds no level and its items join the innermost one. Clearing
    // structural matters: close would otherwise pop a level this element never pushed.
    if (lists.size() >= maxLevels) {
        record.structural = false;
        return;
    }
    ListKind kind = ListKind::bullet();
    std::int64_t start = 1;
    JSONValue orderedType;
    if (name == QLatin1String("ol")) {
        kind = ListKind::ordered();
        if (const auto text = attribute(attributes, "start")) {
            // Only spaces and tabs are trimmed here. Other white space, such as a line feed, stays
            // and makes the value unusable further down.
            QString trimmed = *text;
            while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t')))
                trimmed.remove(0, 1);
            while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t')))
                trimmed.chop(1);
            bool ok = false;
            const long long value = trimmed.toLongLong(&ok);
            // toLongLong skips white space itself, hence the comparison with trimmed(): "\n5"
            // leaves the start at 1. Accepted numbers are clamped, so "-4" gives 0. Digits too
            // many for a long long go to the branch below and give 999999999, or 0 with a minus
            // sign.
            if (ok && !trimmed.isEmpty() && trimmed.trimmed() == trimmed)
                start = std::clamp<long long>(value, 0, 999999999);
            else if (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char('-') || trimmed.front().isDigit())
                     && std::all_of(trimmed.begin() + 1, trimmed.end(), [](QChar c) { return c.isDigit(); }))
                start = trimmed.front() == QLatin1Char('-') ? 0 : 999999999;
        }
        // The comparison is case-sensitive because "a" and "A" are different numberings. Other
        // values leave orderedType as constructed.
        const auto type = attribute(attributes, "type");
        if (type && (*type == QLatin1String("a") || *type == QLatin1String("A") || *type == QLatin1String("i")
                     || *type == QLatin1String("I") || *type == QLatin1String("1")))
            orderedType = JSONValue(*type);
    } else if (is(attribute(attributes, "data-type"), "taskList")
               || attributes.value(QStringLiteral("class")).contains(QLatin1String("task-list"))
               || style.value(QStringLiteral("--en-todo")) == QLatin1String("true")) {
        // One sign is enough, and only a "ul" is tested here. An "ol" can still become a task list
        // through its items or a checkbox.
        kind = ListKind::task();
    }
    // Each list gets an identifier of its own, so two neighbouring lists of the same kind stay
    // distinct; sameListIDs relies on this.
    lists.push_back(ListFrame{ListLevel(kind, ID::make(), start, orderedType)});
}

// Quotes, toggles and callouts share the stack and the depth limit with lists, but their kinds
// have no items. That difference tells close which levels it may remove.
void Builder::containerLevel(const QString &name, const Attributes &attributes, Open &record)
{
    flush();
    if (lists.size() >= maxLevels) {
        record.structural = false;
        return;
    }
    ListKind kind = ListKind::quote();
    if (name == QLatin1String("details")) {
        // The presence of the attribute counts, not its value: open="false" still gives an open
        // toggle.
        kind = ListKind::toggle(attributes.contains(QStringLiteral("open")));
    } else if (name == QLatin1String("aside")) {
        // A missing or unknown tone becomes info.
        const auto tone = calloutToneNamed(attributes.value(QStringLiteral("data-tone")));
        kind = ListKind::callout(tone.value_or(CalloutTone::info));
        record.calloutLevel = true;
    }
    lists.push_back(ListFrame{ListLevel(kind, ID::make(), 1, JSONValue())});
}

// Begins an item on the innermost level, making a level first if that one cannot hold items.
void Builder::listItem(const Attributes &attributes, const QHash<QString, QString> &style, Open &record)
{
    flush();
    // An "li" outside a list, or directly inside a quote, gets a bullet level of its own.
    // synthetic makes close remove it with the item, so two such items in a row form two separate
    // lists.
    if (lists.empty() || !lists.back().level.kind.hasItems()) {
        if (lists.size() >= maxLevels) {
            record.structural = false;
            return;
        }
        lists.push_back(ListFrame{ListLevel(ListKind::bullet(), ID::make(), 1, JSONValue())});
        record.synthetic = true;
    }
    ListFrame &frame = lists.back();
    frame.itemOpen = true;
    frame.itemHasBlock = false;
    // Assigned for every item, so a tick on the previous item does not carry over.
    frame.checked = is(attribute(attributes, "data-checked"), "true") || is(attribute(attributes, "aria-checked"), "true")
        || style.value(QStringLiteral("--en-checked")) == QLatin1String("true");
    // The kind belongs to the level, not the item: one marked item makes the level a task list,
    // and a later unmarked item does not turn it back.
    if (is(attribute(attributes, "data-type"), "taskItem") || is(attribute(attributes, "role"), "checkbox")
        || attributes.value(QStringLiteral("class")).contains(QLatin1String("task-list-item")))
        frame.level.kind = ListKind::task();
}

void Builder::tableCell(const QString &name, const Attributes &attributes)
{
    flush();
    // HTML lets "td" and "th" omit their end tags, so a new cell also ends the one before it. The
    // flush above has to come first, while the old cell can still receive its text.
    finishCell();
    TableCell cell;
    cell.header = name == QLatin1String("th");
    cell.colspan = span(attribute(attributes, "colspan"));
    cell.rowspan = span(attribute(attributes, "rowspan"));
    cell.paragraphs.clear();
    // data-formula takes precedence even when it is unusable; data-sheets-formula is then not
    // consulted.
    if (const auto formula = attribute(attributes, "data-formula")) {
        if (Formulas::isUsableImported(*formula))
            cell.formula = *formula;
    } else if (const auto sheets = attribute(attributes, "data-sheets-formula")) {
        // The position is taken from what is already stored: with two finished rows and one
        // finished cell in the current row, the formula is recorded at row 2, index 1. A cell
        // without a row counts as index 0.
        table->sheetsFormulas.push_back(
            SheetsFormula{int(table->rows.size()), table->row ? int(table->row->size()) : 0, *sheets});
    }
    table->cell = std::move(cell);
    // Remembers the list depth around the cell, so that levels opened inside it can be told from
    // those the table itself sits in.
    table->cellListBase = lists.size();
}

// Chooses one branch per element, and the order decides: special cases such as a diagram's "ol"
// and "li" must be tested before the general lists and items.
void Builder::start(const QString &name, const Attributes &attributes)
{
    // Beyond 512 open elements a start tag has no effect, which bounds the stack on deeply nested
    // input. The text inside is still read, under the elements already open.
    if (stack.size() >= maxOpen)
        return;
    const QHash<QString, QString> style = HTMLImport::style(attributes.value(QStringLiteral("style")));
    Inherited inherited = adjusted(name, attributes, style);
    // Inside a process diagram these spans are hidden, so their content does not become part of a
    // step.
    if (name == QLatin1String("span") && process && is(attribute(attributes, "data-type"), "process-flow"))
        inherited.displayNone = true;
    Open record{name, inherited};
    // Copies the record as it is at the moment of the call, so changes to it must come before. The
    // stack and openCounts have to change together, as end tags are matched through the counts.
    const auto push = [&] {
        stack.push_back(record);
        openCounts[name] += 1;
    };
    // A hidden element goes on the stack only so that its end tag finds a partner. structural is
    // still false, so it opens nothing and close undoes nothing.
    if (inherited.hidden()) {
        push();
        return;
    }
    // Assumed true from here on; branches that leave nothing to end set it back to false.
    record.structural = true;
    if (name == QLatin1String("img") && fileImages && attributes.contains(QStringLiteral("src"))) {
        record.structural = false;
        // The resolver's answer counts only for atoms.
        if (auto resolved = fileImages(attributes.value(QStringLiteral("src"))); resolved && resolved->isAtom()) {
            // The return below skips the push at the end of the function, so the record is pushed
            // here. A picture the resolver does not supply as an atom takes the common push and
            // leaves no block.
            push();
            placeImage(std::move(*resolved));
            return;
        }
    } else if (name == QLatin1String("img") && pastedImages) {
        record.structural = false;
        // An image without usable attributes falls through to the common push and leaves nothing
        // in the note.
        if (const auto image = PastedImage::fromAttributes(attributes)) {
            const PastedImage::Outcome outcome = pastedImages(*image);
            push();
            // Three results are possible: an atom is placed as a block, a link becomes linked
            // text, and any other outcome drops the picture.
            if (outcome.kind == PastedImage::Outcome::Kind::block && outcome.block && outcome.block->isAtom())
                placeImage(*outcome.block);
            else if (outcome.kind == PastedImage::Outcome::Kind::link)
                linkedPicture(outcome.href, outcome.text);
            return;
        }
    } else if (enml && handleENML(name, attributes, style, record)) {
    } else if ((name == QLatin1String("div") || name == QLatin1String("p")) && enCodeDepth > 0) {
        // Inside an Evernote code block "div" and "p" are lines of code, not paragraphs; the
        // general branch would split the code into separate blocks.
        codeLine(record);
    } else if (const auto level = headingLevel(name)) {
        // The flush must precede the new kind, otherwise the text before the heading would itself
        // become the heading.
        flush();
        kind = BlockKind::heading(*level);
        blockAlign = inherited.align;
    } else if (name == QLatin1String("pre")) {
        flush();
        ++preDepth;
        kind = BlockKind::codeBlock(HTMLImport::language(attributes));
    } else if (name == QLatin1String("code") && preDepth > 0 && kind && kind->isCodeBlock() && !kind->codeLanguage()
               && HTMLImport::language(attributes)) {
        // Covers a language given on the "code" inside a "pre". It applies only while none is set,
        // so the language on the "pre", or the first one found, wins.
        kind = BlockKind::codeBlock(HTMLImport::language(attributes));
    } else if (name == QLatin1String("ol") && is(attribute(attributes, "data-type"), "process-diagram") && !process
               && !table) {
        beginProcess(attributes);
    } else if (name == QLatin1String("li") && process) {
        beginStep(attributes);
    } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
        listLevel(name, attributes, style, record);
    } else if (name == QLatin1String("blockquote") || name == QLatin1String("details")
               || (name == QLatin1String("aside") && is(attribute(attributes, "data-type"), "callout"))) {
        containerLevel(name, attributes, record);
    } else if (name == QLatin1String("li")) {
        listItem(attributes, style, record);
    } else if (name == QLatin1String("input") && attributes.value(QStringLiteral("type")).toLower() == QLatin1String("checkbox")
               && !lists.empty() && lists.back().level.kind.hasItems() && lists.back().itemOpen) {
        // A checkbox turns the whole level into a task list, and its checked attribute replaces
        // whatever the "li" said.
        lists.back().level.kind = ListKind::task();
        lists.back().checked = attributes.contains(QStringLiteral("checked"));
    } else if (name == QLatin1String("br")) {
        if (enCodeDepth > 0)
            codeBreak();
        else
            appendBreak();
    } else if (name == QLatin1String("table")) {
        // Only the outermost table is built. Inner ones are counted, so that their rows and cells
        // are not taken for the outer table's.
        flush();
        if (table)
            ++table->nested;
        else
            table.emplace();
    } else if (name == QLatin1String("tr") && table && table->nested == 0) {
        // Ends a row that had no end tag. The order runs inside out: text into the cell, cell into
        // the row, row into the table.
        flush();
        finishCell();
        finishRow();
        table->row.emplace();
    } else if ((name == QLatin1String("td") || name == QLatin1String("th")) && table && table->nested == 0) {
        tableCell(name, attributes);
    } else if (table && table->nested > 0 && name == QLatin1String("tr")) {
        // A table inside a cell becomes the cell's text: a line per row, cells apart.
        flush();
    } else if (table && table->nested > 0 && (name == QLatin1String("td") || name == QLatin1String("th"))) {
        appendText(QStringLiteral(" "));
    } else if (name == QLatin1String("hr")) {
        flush();
        appendDivider();
    } else if (name == QLatin1String("figcaption") && !table && !process && openCounts.value(QStringLiteral("figure")) > 0
               && !blocks.empty() && blocks.back().kind.isImage() && sameListIDs(blocks.back())) {
        // Reached only in an open figure, directly after an image with the same list levels. Any
        // other "figcaption" is treated as an ordinary block.
        flush();
        kind = BlockKind::caption();
    } else if (blockElements().contains(name)) {
        flush();
        if (name == QLatin1String("p"))
            if (const auto mso = style.constFind(QStringLiteral("mso-list")); mso != style.constEnd())
                if (auto list = HTMLImport::wordList(*mso)) {
                    // Word writes list items as paragraphs with an mso-list style. The marker text
                    // of an earlier paragraph is cleared so that it does not run into this one.
                    wordList = std::move(list);
                    wordMarker.clear();
                }
    } else {
        record.structural = false;
    }
    push();
}

// Compares identifiers, not kinds, from the outermost level inwards. Outside lists both sides are
// empty and match.
bool Builder::sameListIDs(const Block &block) const
{
    const std::vector<ListLevel> &levels = block.levels();
    if (levels.size() != lists.size())
        return false;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i].listID != lists[i].level.listID)
            return false;
    return true;
}

// Reverses what start did for one element. The caller has already taken the record off the stack,
// and the branches must pick the same meaning for a name as start did.
void Builder::close(const Open &record)
{
    const QString &name = record.name;
    // Done for every record, even hidden ones, because start counted them all.
    if (auto it = openCounts.find(name); it != openCounts.end() && --*it <= 0)
        openCounts.erase(it);
    // Stands before the structural test so that the line ends whatever that flag says.
    if (record.enCodeLine)
        codeLineOpen = false;
    if (!record.structural)
        return;
    // Pops only a level without items, so a list level is never removed in place of a quote,
    // toggle or callout.
    const auto removeContainer = [this] {
        if (!lists.empty() && !lists.back().level.kind.hasItems())
            lists.pop_back();
    };
    if (name == QLatin1String("blockquote") || name == QLatin1String("details") || record.calloutLevel) {
        // Text in progress still belongs inside the container and must become a block before the
        // level goes.
        flush();
        removeContainer();
    } else if (name == QLatin1String("table")) {
        flush();
        if (table && table->nested > 0)
            --table->nested;
        else
            finishTable();
    } else if ((name == QLatin1String("td") || name == QLatin1String("th")) && table && table->nested == 0) {
        flush();
        finishCell();
    } else if (name == QLatin1String("tr") && table && table->nested == 0) {
        flush();
        finishCell();
        finishRow();
    } else if (name == QLatin1String("pre") || name == QLatin1String("en-crypt") || record.enCode) {
        // "pre", "en-crypt" and Evernote code blocks share preDepth, and the last also counts in
        // enCodeDepth. The floor at 0 keeps an unmatched end from making a depth negative.
        flush();
        preDepth = std::max(0, preDepth - 1);
        if (record.enCode)
            enCodeDepth = std::max(0, enCodeDepth - 1);
    } else if (name == QLatin1String("li") && process) {
        takeStep();
    } else if (name == QLatin1String("ol") && process) {
        // The last step may have had no end tag, so it is taken before the diagram is finished.
        takeStep();
        finishProcess();
    } else if (name == QLatin1String("li")) {
        // Flushed while the item is still open; only then is it marked closed and a level made
        // just for it removed.
        flush();
        if (!lists.empty())
            lists.back().itemOpen = false;
        if (record.synthetic && !lists.empty())
            lists.pop_back();
    } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
        flush();
        if (!lists.empty() && lists.back().level.kind.hasItems())
            lists.pop_back();
    } else if (headingLevel(name) || blockElements().contains(name)) {
        flush();
    }
}

} // namespace htmlimport

namespace {

// Throws MarkupImportError past a limit.
std::vector<Block> run(const QString &html, htmlimport::Builder builder, std::optional<std::size_t> limit)
{
    using htmlimport::Builder;
    // Tested before any token is read, so oversized input costs no parsing.
    if (html.size() > HTMLImport::maxInputLength)
        throw MarkupImportError(HTMLImport::maxInputLength, MarkupImportError::Unit::characters);
    const auto tooMany = [&] { return MarkupImportError(qsizetype(*limit), MarkupImportError::Unit::paragraphs); };
    HTMLTokenizer tokenizer(html);
    const auto endTag = [&builder](const QString &name) {
        // An end tag closes everything opened since its partner, innermost first: in "<b><i>x</b>"
        // the "i" ends before the "b". Without an open partner it is ignored, except that a stray
        // "</p>" or "</br>" still ends the current block.
        if (builder.openCounts.value(name) > 0) {
            while (!builder.stack.empty()) {
                // Moved out before the pop, since a reference into the vector would dangle while
                // close runs.
                const htmlimport::Open record = std::move(builder.stack.back());
                builder.stack.pop_back();
                builder.close(record);
                if (record.name == name)
                    break;
            }
        } else if (name == QLatin1String("p") || name == QLatin1String("br")) {
            builder.flush();
        }
    };
    while (auto token = tokenizer.next()) {
        switch (token->kind) {
        case HTMLToken::Kind::text:
            builder.appendText(token->textValue());
            // Cleared after the text rather than before, so the flag still holds while appendText
            // runs.
            builder.justOpenedPre = false;
            break;
        case HTMLToken::Kind::startTag: {
            const QString &name = token->name;
            // A "code" directly after "pre" keeps the flag alive, so "<pre><code>" treats its
            // first text like a plain "pre".
            const bool codeAfterPre = builder.justOpenedPre && name == QLatin1String("code");
            builder.justOpenedPre = false;
            builder.start(name, token->attributes);
            builder.justOpenedPre = name == QLatin1String("pre") || codeAfterPre;
            if (token->selfClosing || htmlimport::voidElements().contains(name)) {
                const bool keep = builder.justOpenedPre;
                endTag(name);
                builder.justOpenedPre = keep;
            }
            break;
        }
        case HTMLToken::Kind::endTag:
            builder.justOpenedPre = false;
            endTag(token->name);
            break;
        }
        // Checked after every token, so a long import stops early. Exactly 50000 blocks pass a
        // limit of 50000; one more throws.
        if (limit && builder.blocks.size() > *limit)
            throw tooMany();
    }
    // Elements left open at the end of the input are closed as if their end tags had come,
    // innermost first.
    while (!builder.stack.empty()) {
        const htmlimport::Open record = std::move(builder.stack.back());
        builder.stack.pop_back();
        builder.close(record);
    }
    // The flush has to come before finishTable so that the last text can still reach its cell.
    builder.takeStep();
    builder.finishProcess();
    builder.flush();
    builder.finishTable();
    // Closing the remaining elements can add blocks after the last check in the loop.
    if (limit && builder.blocks.size() > *limit)
        throw tooMany();
    std::vector<Block> &blocks = builder.blocks;
    auto first = blocks.begin();
    // Only the ends are trimmed; blank paragraphs between other blocks stay. If all are blank,
    // first reaches the end, the second loop does not run and the result is empty.
    while (first != blocks.end() && HTMLImport::isBlankParagraph(*first))
        ++first;
    auto last = blocks.end();
    while (last != first && HTMLImport::isBlankParagraph(*(last - 1)))
        --last;
    return Blocks::canonicalize(std::vector<Block>(std::make_move_iterator(first), std::make_move_iterator(last)));
}

} // namespace

std::vector<Block> HTMLImport::read(const QString &html, const std::optional<ENML> &enml, bool continuingLongTables,
                                    const ImagePolicy &images)
{
    htmlimport::Builder builder;
    builder.enml = enml;
    builder.continuesLongTables = continuingLongTables;
    builder.pastedImages = images;
    // With enml there is no limit on blocks, so a long note body is not refused; the limit on
    // input length still applies.
    return run(html, std::move(builder), enml ? std::nullopt : std::optional<std::size_t>(maxBlocks));
}

std::vector<Block> HTMLImport::blocks(const QString &html, const std::optional<ENML> &enml, bool continuingLongTables,
                                      const ImagePolicy &images)
{
    try {
        return read(html, enml, continuingLongTables, images);
    } catch (const MarkupImportError &) {
        // Input with nothing to read also gives an empty result; a caller that must tell the two
        // apart uses read. Other exceptions pass through.
        return {};
    }
}

std::vector<Block> HTMLImport::blocksFromClip(const QString &html,
                                              const std::function<std::optional<BlockKind>(const Attributes &)> &media)
{
    htmlimport::Builder builder;
    // taskGroup stays empty, and calling an empty std::function throws, so mediaOnly has to
    // accompany this setting.
    builder.enml = ENML{media, {}};
    builder.mediaOnly = true;
    try {
        return run(html, std::move(builder), std::nullopt);
    } catch (const MarkupImportError &) {
        return {};
    }
}

std::vector<Block> HTMLImport::readFile(const QString &html,
                                        const std::function<std::optional<BlockKind>(const QString &)> &images,
                                        const std::function<std::optional<QString>(const QString &)> &links)
{
    htmlimport::Builder builder;
    // A missing resolver is replaced by one that finds nothing, so fileImages is set for every
    // file import and start takes its file branch for an "img" with a source.
    builder.fileImages = images ? images : [](const QString &) { return std::optional<BlockKind>(); };
    builder.fileLinks = links;
    return run(html, std::move(builder), std::nullopt);
}

std::vector<Block> HTMLImport::blocksFromFile(const QString &html,
                                              const std::function<std::optional<BlockKind>(const QString &)> &images,
                                              const std::function<std::optional<QString>(const QString &)> &links)
{
    try {
        return readFile(html, images, links);
    } catch (const MarkupImportError &) {
        return {};
    }
}

// Searches the whole text, not just the head, so a page that merely mentions the phrase also
// matches.
bool HTMLImport::isCocoaHTML(const QString &html) { return html.contains(QLatin1String("Cocoa HTML Writer"), Qt::CaseInsensitive); }

bool HTMLImport::isBlankParagraph(const Block &block)
{
    if (!block.kind.isParagraph() || block.list)
        return false;
    // A paragraph without runs is blank. A hard break or any other character, a tab included,
    // makes it count as content and stops the trimming.
    for (const Inline &run : block.inlines) {
        if (run.isHardBreak())
            return false;
        for (const QChar c : run.text)
            if (c != QLatin1Char(' ') && c != QChar(0xA0))
                return false;
    }
    return true;
}

} // namespace tovra
