/*
 * Recognises to-dos in freshly pasted text and turns them into task rows or checklist items. After
 * a paste, afterPaste reads the new paragraphs back and looks for items; depending on the stored
 * choice it does nothing, converts at once, or keeps an offer and shows a popup. The answer
 * reaches choose, which converts only if the range still holds the pasted text. Items refer to
 * paragraphs by index, so detection and conversion both use pastedParagraphs. The popup and the
 * offer are given up together, and callbacks test the view's lifetime before touching it.
 */
#include "TovraEditor/PastedTodoEditing.h"

#include "TovraEditor/TaskEditing.h"

#include "TovraEditor/NoteLinkEditing.h"
#include "TovraEditor/Popover.h"
#include "TovraEditor/StructureEditing.h"
#include "TovraEditor/TovraTextView.h"
#include "TovraTasks/TaskRecord.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

#include <map>

namespace tovra {

namespace {

// Space, tab, no-break space and ideographic space count as blank; a line separator does not, so
// trimming a title stops there.
bool isPastedTodoBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == 0x00A0 || u == 0x3000;
}

// The levels around an item: those before its first bullet, ordered or task level.
std::vector<ListLevel> outerLevels(const Block &block)
{
    // With a level that has no items around a bullet and a nested bullet, only that first level is
    // returned. An item level in front gives an empty result.
    const std::vector<ListLevel> &levels = block.levels();
    std::vector<ListLevel> outer;
    for (const ListLevel &level : levels) {
        if (level.kind.hasItems())
            return outer;
        outer.push_back(level);
    }
    return outer;
}

// Compares IDs only, not kinds or other data. The four-iterator std::equal also makes lists of
// different depth unequal.
bool sameListIDs(const std::vector<ListLevel> &a, const std::vector<ListLevel> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ListLevel &x, const ListLevel &y) { return x.listID == y.listID; });
}

} // namespace

// ---------------------------------------------------------------------------
// The popup

PastedTodoOfferPopup::PastedTodoOfferPopup(const PastedTodoOffer &offer, std::function<void(PastedTodoAction)> choose,
                                           QWidget *parent)
    : QWidget(parent, Qt::Popup), m_choose(std::move(choose))
{
    setObjectName(QStringLiteral("pastedTodoOffer"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The offer itself holds the keys as it opens, so typing goes on in the text (keyPressEvent)
    // and Space or Return press a button only once Tab has reached it, as in a dialog.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::PopupFocusReason);
    Popover::install(this, offer.title());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16, 16));
    layout->addWidget(icon);
    auto *title = new QLabel(offer.title(), this);
    title->setObjectName(QStringLiteral("pastedTodos.title"));
    layout->addWidget(title);
    layout->addSpacing(8);
    // Adds a button that reports its action. autoDefault is set because a push button outside a
    // dialog otherwise ignores Return.
    const auto button = [&](const QString &text, const char *name, PastedTodoAction action) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(true);
        connect(b, &QPushButton::clicked, this, [this, action] {
            // The answer may close this popup; keep the callback while it runs.
            const auto choose = m_choose;
            if (choose)
                choose(action);
        });
        layout->addWidget(b);
    };
    if (offer.canMakeTasks)
        button(QStringLiteral("Make Tasks"), "pastedTodos.makeTasks", PastedTodoAction::makeTasks);
    if (offer.canMakeChecklist)
        button(QStringLiteral("Checklist"), "pastedTodos.checklist", PastedTodoAction::checklist);
    button(QStringLiteral("Keep as Text"), "pastedTodos.keep", PastedTodoAction::keepAsText);
}

void PastedTodoOfferPopup::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The callback is taken out before it runs, so it fires at most once, whichever way the popup
    // goes away.
    if (auto closed = std::exchange(onClose, nullptr))
        closed();
}

// Typing goes on in the text: the popup closes and hands the key to the editor under it.
void PastedTodoOfferPopup::keyPressEvent(QKeyEvent *event)
{
    QPointer<QWidget> editor = parentWidget();
    // Closing first lets hideEvent give up the offer before the key changes the text. The editor
    // is held in a QPointer in case it goes away meanwhile.
    close();
    if (editor && event->key() != Qt::Key_Escape) {
        // The event being handled belongs to this popup's delivery, so a copy is sent. sendEvent
        // delivers at once, which lets the copy live on the stack. Escape closes and sends
        // nothing.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       ushort(event->count()));
        QCoreApplication::sendEvent(editor, &copy);
    }
}

// ---------------------------------------------------------------------------
// The offer

PastedTodoEditing::~PastedTodoEditing()
{
    if (m_popup) {
        // The callback reaches back into this object through the view, so it is removed before the
        // popup closes.
        m_popup->onClose = nullptr;
        m_popup->close();
    }
}

PastedTodoChoice PastedTodoEditing::choice() const
{
    return PastedTodoChoices::fromStored(m_view.delegate().storedPastedTodoChoice());
}

void PastedTodoEditing::insertOfferingTodos(const FragmentCodec::Fragment &fragment, const QString &actionName,
                                            bool ownFragment, const std::map<QString, TaskRecord> *taskSnapshots)
{
    const PastedTodoChoice answer = choice();
    // The view's own fragments, a single block and a standing "keep as text" are plain pastes
    // without detection.
    if (ownFragment || fragment.blocks.size() < 2 || answer == PastedTodoChoice::keepAsText) {
        m_view.insertFragment(fragment, actionName, false, false, taskSnapshots);
        return;
    }
    const TextRange sel = m_view.selection().selectedRange();
    // The length outside the selection, which the paste leaves alone. With 100 units and (10, 5)
    // selected, 95 are kept; a length of 125 afterwards means the paste fills (10, 30). Measuring
    // this way needs no knowledge of how the fragment was laid out as text.
    const qsizetype kept = m_view.length() - sel.length;
    const bool grouped = answer == PastedTodoChoice::makeTasks;
    // Only a standing "make tasks" converts during the paste itself, and grouping makes both edits
    // one undo step. The other case converts later, on an answer, as a step of its own.
    if (grouped)
        m_view.undoManager().beginGroup();
    m_view.insertFragment(fragment, actionName, false, false, taskSnapshots);
    afterPaste(TextRange(sel.location, std::max<qsizetype>(0, m_view.length() - kept)));
    if (grouped) {
        m_view.undoManager().endGroup();
        // Set after the group closes, so the whole step bears the paste's name.
        m_view.undoManager().setActionName(actionName);
    }
}

// Turns the paragraphs wholly inside the range into blocks for detection. The position in the
// result is the index that items use, so the same text has to give the same list again at
// conversion.
std::vector<PastedTodoEditing::PastedParagraph> PastedTodoEditing::pastedParagraphs(TextRange range) const
{
    std::vector<PastedParagraph> pasted;
    if (range.isEmpty() || range.end() > m_view.length())
        return pasted;
    const QString &s = m_view.string();
    for (const Projection::Paragraph &p : m_view.structure().paragraphs(range)) {
        // A paste into the middle of a line leaves a paragraph that began before the range; it is
        // not wholly pasted and is left out.
        if (p.content.location < range.location || p.content.end() > range.end())
            continue;
        // One paragraph beyond the maximum gives up the whole paste instead of handling a part of
        // it.
        if (pasted.size() == std::size_t(PastedTodos::maximumBlocks))
            return {};
        const BlockAttribute::Pointer attribute = m_view.structure().block(p.content.location);
        Block block;
        block.kind = attribute->kind();
        block.list = attribute->list();
        // Line separators become hard breaks, and empty parts add no run: "a", two separators and
        // "b" give run, break, break, run.
        const QStringList parts = s.mid(p.content.location, p.content.length).split(QChar(Projection::lineSeparator));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                block.inlines.push_back(Inline::hardBreak());
            if (!parts[i].isEmpty())
                block.inlines.push_back(Inline::run(parts[i]));
        }
        pasted.push_back({p, std::move(block)});
    }
    return pasted;
}

void PastedTodoEditing::afterPaste(TextRange range)
{
    // A new paste ends the previous offer even when it leads to none itself.
    dismiss();
    const PastedTodoChoice answer = choice();
    if (answer == PastedTodoChoice::keepAsText || !m_view.isEditable())
        return;
    std::vector<Block> blocks;
    for (PastedParagraph &p : pastedParagraphs(range))
        blocks.push_back(std::move(p.block));
    auto items = PastedTodos::detect(blocks, PastedTodos::Source::external);
    if (!items)
        return;
    PastedTodoOffer made;
    made.range = range;
    made.text = m_view.string().mid(range.location, range.length);
    // A task record needs a provider to take it and a note to belong to.
    made.canMakeTasks = m_view.taskProvider() && m_view.noteID();
    // Checklist items with no marker left in their title would come out of convert unchanged, so
    // at least one item has to differ from that.
    made.canMakeChecklist = std::any_of(items->begin(), items->end(), [](const PastedTodos::Item &i) {
        return !i.isChecklistItem || i.titleOffset > 0;
    });
    // Moved only now, as the test above still reads the items.
    made.items = std::move(*items);
    if (answer == PastedTodoChoice::makeTasks) {
        // Nobody is asked here. When tasks can't be made, the text stays as pasted.
        if (made.canMakeTasks)
            convert(made, PastedTodoAction::makeTasks, QStringLiteral("Paste"));
        return;
    }
    // Stored before it is presented, because choose ignores an answer when no offer is held.
    m_offer = made;
    if (presentOffer)
        presentOffer(made);
    else
        showPopup(made);
}

void PastedTodoEditing::showPopup(const PastedTodoOffer &offer)
{
    auto *host = dynamic_cast<QWidget *>(m_view.host());
    if (!host || !host->isVisible())
        return;
    const std::weak_ptr<const int> alive = m_view.lifetime();
    TovraTextView *view = &m_view;
    auto *popup = new PastedTodoOfferPopup(
        offer,
        [alive, view](PastedTodoAction action) {
            if (!alive.expired())
                view->pastedTodos().choose(action);
        },
        host);
    QPointer<PastedTodoOfferPopup> shown(popup);
    popup->onClose = [alive, view, shown] {
        if (alive.expired())
            return;
        PastedTodoEditing &editing = view->pastedTodos();
        // A popup that has been superseded must not clear the newer one's offer, so it acts only
        // if it is the current popup or none is recorded.
        if (editing.m_popup == shown || !editing.m_popup) {
            editing.m_popup = nullptr;
            editing.m_offer.reset();
        }
    };
    m_popup = popup;
    // The range's end is exclusive: (10, 30) ends at 40, which may already be the next paragraph,
    // so 39 is looked up. The max keeps an empty range at its own start.
    const qsizetype last = std::max(offer.range.location, offer.range.end() - 1);
    const qsizetype anchor = m_view.structure().paragraph(last).content.location;
    if (const auto at = NoteLinkEditing::popupPoint(m_view, anchor))
        popup->move(*at);
    popup->show();
}

// Drops the offer and its popup without an answer. m_popup is emptied and onClose removed before
// close(), so the closing popup has nothing left to call back.
void PastedTodoEditing::dismiss()
{
    m_offer.reset();
    if (QPointer<PastedTodoOfferPopup> popup = std::exchange(m_popup, nullptr)) {
        popup->onClose = nullptr;
        popup->close();
    }
}

void PastedTodoEditing::choose(PastedTodoAction action)
{
    if (!m_offer)
        return;
    // A copy, since dismiss clears m_offer and the answer still needs its range, text and items.
    const PastedTodoOffer taken = *m_offer;
    dismiss();
    if (action == PastedTodoAction::keepAsText)
        return;
    // Any edit that shifted or changed the pasted text makes the stored range meaningless, and the
    // answer is dropped.
    if (m_view.length() < taken.range.end() || m_view.string().mid(taken.range.location, taken.range.length) != taken.text)
        return;
    // Answers can come from a presenter other than the popup, so an action that wasn't offered is
    // refused here as well.
    if ((action == PastedTodoAction::makeTasks && !taken.canMakeTasks)
        || (action == PastedTodoAction::checklist && !taken.canMakeChecklist))
        return;
    m_view.becomeFirstResponder();
    convert(taken, action,
            action == PastedTodoAction::makeTasks ? QStringLiteral("Make Tasks") : QStringLiteral("Make Checklist"));
}

// Builds the replacement for everything from the first item's paragraph to the last one's, then
// swaps it in with a single edit. Nothing is written before that edit, so each earlier return
// leaves the text as it was. Relies on the items being in ascending index order, since the front
// and back ones give the bounds.
void PastedTodoEditing::convert(const PastedTodoOffer &offer, PastedTodoAction action, const QString &actionName)
{
    using namespace StructureEditing;
    if (action == PastedTodoAction::keepAsText)
        return;
    const std::vector<PastedParagraph> paragraphs = pastedParagraphs(offer.range);
    // The paragraphs are read anew from the text; an index beyond them means the offer no longer
    // fits.
    if (offer.items.empty() || offer.items.back().index >= qsizetype(paragraphs.size()))
        return;
    // The pointers refer into offer.items, which the caller keeps alive during the call.
    std::map<qsizetype, const PastedTodos::Item *> byIndex;
    for (const PastedTodos::Item &item : offer.items)
        byIndex.emplace(item.index, &item);
    const qsizetype first = offer.items.front().index;
    const qsizetype last = offer.items.back().index;

    struct ChecklistRun {
        std::vector<ListLevel> outer;
        ListLevel level;
    };
    // The checklist being built. Neighbouring items share its level, and with it one list ID, so
    // they form one list and not one each.
    std::optional<ChecklistRun> run;
    std::vector<TaskRecord> records;
    AttributedText replacement;
    const AttributedText &text = m_view.textStorage().text();
    const QString &s = m_view.string();
    for (qsizetype i = first; i <= last; ++i) {
        const PastedParagraph &p = paragraphs[std::size_t(i)];
        const auto found = byIndex.find(i);
        if (found == byIndex.end()) {
            replacement.append(text.attributedSubstring(p.para.full()));
            const QString plain = p.block.plainText();
            // Paragraphs between items are copied with their attributes. An empty or blank one
            // lets the list go on behind it; one with text ends it, and the next item gets a new
            // list ID.
            if (!std::all_of(plain.begin(), plain.end(), [](QChar c) { return c.isSpace(); }))
                run.reset();
            continue;
        }
        const PastedTodos::Item &item = *found->second;
        const std::vector<ListLevel> outer = outerLevels(p.block);
        if (action == PastedTodoAction::makeTasks) {
            if (!m_view.noteID())
                return;
            // The same two IDs go into the row and its record, which ties the two together.
            const TaskBlock task{m_view.delegate().makeID(), m_view.delegate().makeID()};
            std::optional<ListContext> list;
            // The levels around the item are kept and its own bullet or number level is dropped,
            // so the row stays in its surroundings.
            if (!outer.empty())
                list = ListContext{outer, false, false};
            const auto row = std::make_shared<const BlockAttribute>(BlockKind::taskRef(task), std::nullopt, false,
                                                                    list, std::nullopt);
            replacement.append(blockText(m_view, QString(QChar(Projection::attachmentCharacter)) + newline, row));
            const Instant now = Instant::now();
            // Only collected here; the records are handed over after the text has accepted the
            // rows.
            records.emplace_back(task.taskID, *m_view.noteID(), task.blockID, item.title, std::nullopt,
                                 item.checked ? TaskStatus::completed : TaskStatus::open, std::nullopt, false,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, now, now, 1, 0);
            continue;
        }
        // Already a checklist item with nothing to strip: copied as it is, with its own list. The
        // run ends so that items behind it don't join a list on its other side.
        if (item.isChecklistItem && item.titleOffset == 0) {
            replacement.append(text.attributedSubstring(p.para.full()));
            run.reset();
            continue;
        }
        // A change in the surrounding levels starts a new list as well, since one list can't span
        // two containers.
        if (!run || !sameListIDs(run->outer, outer))
            run = ChecklistRun{outer, ListLevel(ListKind::task(), m_view.delegate().makeID(), 1, JSONValue())};
        // For "- [ ] Milk" at 20 and a titleOffset of 6, the title starts at 26.
        qsizetype start = p.para.content.location + item.titleOffset;
        qsizetype end = p.para.content.end();
        while (start < end && isPastedTodoBlank(s.at(start)))
            ++start;
        // Stops at start, so a title of blanks alone gives an empty range and never a negative
        // length.
        while (end > start && isPastedTodoBlank(s.at(end - 1)))
            --end;
        // One checklist level replaces all of the item's own levels, so an item under two nested
        // bullets comes out at a single depth.
        std::vector<ListLevel> levels = outer;
        levels.push_back(run->level);
        const BlockAttribute::Pointer checklist = plainBlock(ListContext{levels, false, item.checked});
        // The title is taken from the text's own range instead of item.title, and only its block
        // is changed; the newline gets the same block attribute.
        replacement.append(retagged(m_view, TextRange(start, end - start), checklist));
        replacement.append(blockText(m_view, newline, checklist));
    }
    const Projection::Paragraph &lastParagraph = paragraphs[std::size_t(last)].para;
    // Runs to the end of the last paragraph's full range, matching the replacement, in which
    // converted items end with a newline.
    const TextRange replaced(paragraphs[std::size_t(first)].para.content.location,
                             lastParagraph.full().end() - paragraphs[std::size_t(first)].para.content.location);
    // When the text ended without a newline, the one added behind the last item would leave an
    // extra empty paragraph, so it is cut. Task rows keep theirs.
    if (replaced.end() == m_view.length() && !s.endsWith(newline) && action != PastedTodoAction::makeTasks
        && replacement.string().endsWith(newline))
        replacement = replacement.attributedSubstring(TextRange(0, replacement.length() - 1));
    const qsizetype before = m_view.length();
    // Behind the replacement, but not beyond the old length: 44 units replacing (60, 40) in a text
    // of 100 would give 104 and are held at 100.
    const TextRange caret(std::min(replaced.location + replacement.length(), before), 0);
    // A refused edit returns before any record is created, so no task exists without its row. For
    // a checklist the list of records is empty.
    if (!m_view.replaceStructure(replaced, replacement, actionName, caret))
        return;
    // One createMany, each at its row's block index.
    TaskEditing::createTasks(m_view, std::move(records));
}

} // namespace tovra
