// Evernote's note markup (media, check boxes, encrypted text, code blocks, task groups) and
// process diagrams written by the program's own HTML export.
#include "TovraFoundation/JSONValue.h"
#include "TovraMarkup/HTMLImportBuilder.h"
#include "TovraCore/TextSanitizer.h"

namespace tovra::htmlimport {

namespace {

// Keeps a missing attribute apart from an empty one. takeStep relies on this: a step with an empty
// data-note still has a note and is kept, while a step without the attribute has none.
std::optional<QString> enmlAttribute(const Attributes &attributes, const char *name)
{
    const auto it = attributes.constFind(QLatin1String(name));
    if (it == attributes.constEnd())
        return std::nullopt;
    return *it;
}

// Returns null when the text is absent, nested too deeply, not valid JSON or not an array. Bad
// elements are skipped one by one, so [{"to":"a"},{"label":"x"}] gives one link. An empty array
// gives an empty list, which is not the same as null.
std::optional<std::vector<ProcessLink>> links(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    // The depth is measured before decoding, so text nested more than 192 levels never reaches the
    // decoder.
    if (JSONValue::nestingDepth(bytes) > 192)
        return std::nullopt;
    std::optional<JSONValue> value;
    try {
        value = JSONValue::decode(bytes);
    } catch (const AppError &) {
        return std::nullopt;
    }
    if (!value || !value->arrayValue())
        return std::nullopt;
    std::vector<ProcessLink> out;
    for (const JSONValue &element : *value->arrayValue()) {
        const JSONValue *to = element.objectValue() ? element.find(QStringLiteral("to")) : nullptr;
        if (!to || !to->isString())
            continue;
        const JSONValue *label = element.find(QStringLiteral("label"));
        out.push_back(ProcessLink{*to->stringValue(), label && label->isString() ? label->stringValue() : std::nullopt});
    }
    return out;
}

} // namespace

// Returns true when the element was dealt with here and false when it matches none of the cases.
// The media and task group cases read enml, so it must be set before such an element arrives.
bool Builder::handleENML(const QString &name, const Attributes &attributes, const QHash<QString, QString> &style,
                         Open &record)
{
    if (mediaOnly && name != QLatin1String("en-media"))
        return false;
    if (name == QLatin1String("en-media")) {
        // Text gathered so far has to go out first, or the media would land ahead of the words
        // that precede it.
        flush();
        if (enml->media)
            if (auto resolved = enml->media(attributes); resolved && resolved->isAtom())
                appendAtom(std::move(*resolved));
        record.structural = false;
        return true;
    }
    if (name == QLatin1String("en-todo")) {
        const bool checked = attributes.value(QStringLiteral("checked")).toLower() == QLatin1String("true");
        record.structural = false;
        // A box at the very start of an open list item turns that list level into a task list. If
        // a block, tail or run already stands in the item, the box is treated as a loose one
        // below.
        if (!lists.empty() && lists.back().level.kind.hasItems() && lists.back().itemOpen && !lists.back().itemHasBlock
            && !tail && runs.empty()) {
            // This changes the frame itself, so blocks that later copy their levels from it are
            // tasks as well.
            lists.back().level.kind = ListKind::task();
            lists.back().checked = checked;
            return true;
        }
        // A second box on the same line ends the first one's text. The flush must come before
        // pendingTodo is overwritten, while it still holds the first box's state.
        if (pendingTodo && (tail || !runs.empty()))
            flush();
        pendingTodo = checked;
        pendingTodoDepth = stack.size();
        return true;
    }
    if (name == QLatin1String("en-crypt")) {
        flush();
        QString notice = QStringLiteral("Encrypted text from Evernote (decrypt it in Evernote to read it)");
        if (const auto hint = enmlAttribute(attributes, "hint"); hint && !hint->isEmpty())
            notice += QStringLiteral(". Hint: ") + *hint;
        Block block;
        // The notice becomes an italic block of its own, in the current list. The element's
        // content then follows as preformatted code, through the raised preDepth and the new kind.
        block.inlines.push_back(Inline::run(notice, MarkSet::italic));
        block.list = currentListContext();
        blocks.push_back(std::move(block));
        ++preDepth;
        kind = BlockKind::codeBlock();
        return true;
    }
    if (name == QLatin1String("div")
        && (style.value(QStringLiteral("--en-codeblock")) == QLatin1String("true")
            || style.value(QStringLiteral("-en-codeblock")) == QLatin1String("true"))) {
        flush();
        ++preDepth;
        ++enCodeDepth;
        // Tells codeLine that nothing has been written yet, so the first line gets no newline in
        // front.
        codeLineEmpty = true;
        kind = BlockKind::codeBlock();
        record.enCode = true;
        return true;
    }
    // A task group without an id cannot be looked up, so such a div is left to the other handling.
    // Whatever the lookup returns that is not an atom is dropped.
    if (name == QLatin1String("div") && style.value(QStringLiteral("--en-task-group")) == QLatin1String("true")
        && style.contains(QStringLiteral("--en-id"))) {
        flush();
        if (enml->taskGroup)
            for (BlockKind &kind : enml->taskGroup(style.value(QStringLiteral("--en-id"))))
                if (kind.isAtom())
                    appendAtom(std::move(kind));
        record.structural = false;
        return true;
    }
    return false;
}

// Starts a line inside a code block by ending the one before it. With the lines "a", "" and "b",
// the first adds nothing and the other two each add a newline because runs is no longer empty,
// which keeps the blank line.
void Builder::codeLine(Open &record)
{
    if (!codeLineEmpty || tail || !runs.empty())
        appendRaw(QStringLiteral("\n"), Format{});
    codeLineEmpty = true;
    codeLineOpen = true;
    codeBreaks = 0;
    record.structural = false;
    record.enCodeLine = true;
}

// Breaks count only once the line has content. codeLine has already made room for an empty line,
// so a break in it adds no second one.
void Builder::codeBreak()
{
    if (!codeLineEmpty)
        ++codeBreaks;
}

void Builder::beginProcess(const Attributes &attributes)
{
    // Without this, text standing before the diagram would still be in runs, and takeStep would
    // read it as the first step.
    flush();
    process = ProcessRead{};
    // A missing or unknown direction reads as right.
    process->direction =
        attributes.value(QStringLiteral("data-direction")) == QLatin1String("down") ? ProcessDirection::down : ProcessDirection::right;
}

void Builder::beginStep(const Attributes &attributes)
{
    // Closes the step before this one, so its text is collected before the new step's attributes
    // replace process->item.
    takeStep();
    if (!process)
        return;
    ProcessStep step;
    step.color = processColorNamed(attributes.value(QStringLiteral("data-color")));
    step.filled = attributes.value(QStringLiteral("data-filled")) == QLatin1String("true");
    step.id = enmlAttribute(attributes, "data-id");
    if (const auto shape = enmlAttribute(attributes, "data-shape"))
        step.shape = ProcessShape(*shape);
    step.links = links(enmlAttribute(attributes, "data-links"));
    step.note = enmlAttribute(attributes, "data-note");
    // The step waits here without text until takeStep joins it to the runs gathered in the
    // meantime.
    process->item = std::move(step);
}

// Turns the gathered runs into the text of the waiting step and clears them for the next one. Text
// with no waiting step still becomes a step, with default properties.
void Builder::takeStep()
{
    if (!process)
        return;
    pendingSpace.reset();
    sealTail();
    // Drops a single hard break at the end.
    if (!runs.empty() && runs.back().isHardBreak())
        runs.pop_back();
    QString text = plainText(runs);
    kind.reset();
    blockAlign.reset();
    runs.clear();
    text = TextSanitizer::sanitize(text).trimmed();
    std::optional<ProcessStep> item = std::move(process->item);
    // A moved-from optional still counts as holding a value, so without the reset the next call
    // would find a stale step here.
    process->item.reset();
    if (text.isEmpty()) {
        // A step without text survives if it has an id, a shape other than "process", links or a
        // note. Colour and fill alone do not keep it.
        const bool keeps = item
            && (item->id || item->shape.rawValue != QLatin1String("process") || item->links || item->note);
        if (!keeps)
            return;
    }
    ProcessStep step = item.value_or(ProcessStep{});
    step.text = text;
    process->steps.push_back(std::move(step));
}

// Looks only at the steps already collected, so the last one must have gone through takeStep
// before this call. A diagram with no steps leaves no block.
void Builder::finishProcess()
{
    if (!process)
        return;
    ProcessRead read = std::move(*process);
    process.reset();
    if (read.steps.empty())
        return;
    appendAtom(BlockKind::process(ProcessDiagram{std::move(read.steps), read.direction}.normalized()));
}

} // namespace tovra::htmlimport
