/*
 * Finds, sets, removes, opens and copies links, which are kept as a string attribute on runs of
 * the text. A position comes from the caret or, through characterIndex, from a mouse point, and is
 * turned into a Link with its range. Typed addresses pass through applyLink; it and autolinkWord
 * hand existing text to setLink, which holds the rules on what may carry a link. Menu, caret and
 * Ctrl-click openings meet in open. Text changes ask shouldChangeText first and call didChangeText
 * before the undo step is named.
 */
#include "TovraEditor/LinkEditing.h"

#include "TovraEditor/EditorCanvas.h"
#include "TovraEditor/EditorRoute.h"
#include "TovraEditor/NoteLinkEditing.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/EditorStyle.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace LinkEditing {

namespace {

// Characters that setLink leaves out of a link. A line separator is not among them, so a link on a
// selection may run across one, though autolinkWord ends its word there.
bool isLinkBoundary(QChar c)
{
    return c == QChar(Projection::terminator) || c == QChar(Projection::attachmentCharacter);
}

// Blocks whose text takes no link. setLink skips their runs, while applyLink tests this before
// inserting an address and autolinkWord before looking for a word.
bool refusesLinks(const BlockKind &kind)
{
    return kind.isCodeBlock() || kind.isAtom();
}

// Null when the view has no host or the host is not a widget; addLink then opens its sheet without
// a parent.
QWidget *hostWidget(const TovraTextView &view)
{
    return dynamic_cast<QWidget *>(view.host());
}

// The link value at an index, with the characters around it that carry it.
std::optional<Link> linkAtIndex(const TovraTextView &view, qsizetype index)
{
    // link passes index - 1, which is -1 at the start of the text, and a caret at the end passes
    // the length itself, so both bounds are tested here.
    if (index < 0 || index >= view.length())
        return std::nullopt;
    TextRange range;
    const AttributeValue *v = view.textStorage().text().attribute(AttributeKey::Link, index, &range);
    if (!v || !v->asString())
        return std::nullopt;
    // Neighbouring paragraphs can carry the same address, so the attribute's run is cut to the
    // paragraph that holds the index.
    return Link{range.intersection(view.structure().paragraph(index).full()), *v->asString()};
}

} // namespace

std::optional<Link> link(const TovraTextView &view, qsizetype index)
{
    // The character at the index wins, so between two touching links the right-hand one is found.
    // The second look makes a caret just behind a link count as on it: for a link on characters 4
    // to 8, index 9 finds nothing but index 8 does.
    if (auto l = linkAtIndex(view, index))
        return l;
    return linkAtIndex(view, index - 1);
}

void setLink(TovraTextView &view, const std::optional<QString> &href, TextRange range, const QString &actionName)
{
    // The sheet passes a range taken when it opened, so the range is cut to the present length
    // before use. An empty result leaves nothing to link.
    range = range.clamped(view.length());
    if (range.isEmpty())
        return;
    const auto remembered = view.selection().selectedRanges();
    // There is no replacement text because only attributes change. A refusal returns before
    // anything is altered.
    if (!view.shouldChangeText(range, std::nullopt))
        return;
    view.rewriteAttributes(range, [&](TextStorage &storage) {
        // Removal needs no splitting into runs: the attribute goes from the whole range, whatever
        // blocks it crosses.
        if (!href) {
            storage.removeAttribute(AttributeKey::Link, range);
            return;
        }
        // The runs are gathered first and changed afterwards, so that the attributes added below
        // do not alter the text while it is being enumerated.
        std::vector<std::pair<TextRange, MarkSet>> runs;
        storage.text().enumerateRuns(range, [&](TextRange run, const AttributeSet &a) {
            if (refusesLinks(TextAttributes::blockAttribute(a.value(AttributeKey::Block))->kind()))
                return;
            runs.emplace_back(run, TextAttributes::marks(a.value(AttributeKey::Marks)));
        });
        const QString &s = storage.string();
        for (const auto &[run, marks] : runs) {
            // Linked text carries no inline code; the run's other marks stay.
            if (marks.contains(MarkSet::code))
                storage.addAttribute(AttributeKey::Marks, TextAttributes::marksValue(marks.subtracting(MarkSet::code)),
                                     run);
            qsizetype start = run.location;
            // Links each stretch between boundary characters. The loop goes one past the last
            // character so that the end of the run closes the last stretch. With a run on 10 to 14
            // and a terminator at 12, it links 10 to 11, restarts at 13, and at i = 15 links 13 to
            // 14. Two boundaries in a row give no empty link, because i must exceed start.
            for (qsizetype i = run.location; i <= run.end(); ++i) {
                if (i < run.end() && !isLinkBoundary(s.at(i)))
                    continue;
                if (i > start)
                    storage.addAttribute(AttributeKey::Link, *href, TextRange(start, i - start));
                start = i + 1;
            }
        }
    });
    view.didChangeText();
    view.undoManager().setActionName(actionName);
    view.selection().setSelectedRanges(remembered);
}

TextRange linkTarget(const TovraTextView &view)
{
    // A caret on a link, or just behind it, stands for the whole link. Otherwise the selection is
    // returned as it is, possibly empty, which applyLink takes as a place to insert and setLink as
    // nothing to do.
    const TextRange sel = view.selection().selectedRange();
    if (sel.isEmpty())
        if (const auto l = link(view, sel.location))
            return l->range;
    return sel;
}

void addLink(TovraTextView &view)
{
    const TextRange range = linkTarget(view);
    const auto existing = link(view, range.location);
    // An existing address is offered for editing; the paste board is consulted only for a new
    // link.
    const QString address = existing ? existing->href : linkFromPasteboard().value_or(QString());
    QWidget *parent = hostWidget(view);
    auto *sheet = new LinkSheet(existing.has_value(), address, parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The view may be gone when the sheet closes.
    QPointer<QWidget> alive = parent;
    // A null pointer alone can't tell a host that was destroyed from one that was never there.
    // Only the first case must stop the link from being applied, hence the separate flag.
    const bool hadHost = parent != nullptr;
    TovraTextView *target = &view;
    QObject::connect(sheet, &QDialog::accepted, sheet, [sheet, alive, hadHost, target, range] {
        if (hadHost && !alive)
            return;
        applyLink(*target, sheet->address(), range);
    });
    // Returns at once; the link is applied later from the accepted handler, on the range found
    // above.
    sheet->open();
}

void applyLink(TovraTextView &view, const QString &typed, TextRange range)
{
    QString text = typed.trimmed();
    if (!text.isEmpty() && !text.contains(QLatin1Char(':')) && text.contains(QLatin1Char('@')))
        text.prepend(QStringLiteral("mailto:"));
    if (!text.isEmpty() && !text.contains(QLatin1Char(':')) && text.contains(QLatin1Char('.')))
        text.prepend(QStringLiteral("https://"));
    const auto href = LinkPolicy::sanitize(text);
    if (!href) {
        EditorCommands::beep(view);
        return;
    }
    // Existing text keeps its wording and only gains the link. From here on the range is empty and
    // the address itself has to be inserted.
    if (range.length >= 1) {
        setLink(view, *href, range, QStringLiteral("Add Link"));
        return;
    }
    const auto block = view.structure().block(range.location);
    if (refusesLinks(block->kind())) {
        EditorCommands::beep(view);
        return;
    }
    // The reader sees a bare mail address while the link keeps its scheme; 7 is the length of
    // "mailto:".
    QString shown = *href;
    if (shown.startsWith(QLatin1String("mailto:")))
        shown.remove(0, 7);
    // The new text takes the marks that typing would have, less inline code, to match what setLink
    // does with existing text.
    const AttributeSet attributes = view.style().typingAttributes(
        block, view.selection().typingMarks().subtracting(MarkSet::code), *href, TextColors::none());
    view.pipeline().markStructural();
    if (!view.shouldChangeText(range, shown))
        return;
    view.replaceCharacters(range, AttributedText(shown, attributes));
    view.didChangeText();
    view.undoManager().setActionName(QStringLiteral("Add Link"));
    // The caret goes behind the inserted address, counted in the shown text and not in the longer
    // address of a mail link.
    view.selection().setSelectedRange(TextRange(range.location + shown.size(), 0));
}

void removeLink(TovraTextView &view)
{
    setLink(view, std::nullopt, linkTarget(view), QStringLiteral("Remove Link"));
}

void openLink(TovraTextView &view, const CommandSender &sender)
{
    // An address carried by the menu item comes before the caret, so the context menu opens the
    // link that was clicked. With neither, open gets no address and beeps.
    if (const auto address = sender.menuString()) {
        open(view, *address);
        return;
    }
    const auto l = link(view, view.selection().selectedRange().location);
    open(view, l ? std::optional<QString>(l->href) : std::nullopt);
}

void open(TovraTextView &view, const std::optional<QString> &href)
{
    if (!href) {
        EditorCommands::beep(view);
        return;
    }
    // Note links are taken out first, since they are opened inside the editor and do not go
    // through the policy test or the system.
    if (const auto note = NoteLink::fromHref(*href)) {
        NoteLinkEditing::openNoteLink(view, *note);
        return;
    }
    // Strict parsing makes a malformed address invalid where the default mode would try to correct
    // it, so it ends in a beep.
    const QUrl url(*href, QUrl::StrictMode);
    if (!LinkPolicy::isAllowed(*href) || !url.isValid()) {
        EditorCommands::beep(view);
        return;
    }
    const bool opened = view.delegate().openURL(url);
    if (!opened)
        EditorCommands::beep(view);
}

void copyLink(const CommandSender &sender)
{
    // Copies only an address that the sender brings along; the caret is not looked at.
    const auto address = sender.menuString();
    if (!address)
        return;
    AppPasteboard::copy([&](QMimeData &data) {
        data.setText(*address);
        return true;
    });
}

std::optional<qsizetype> characterIndex(const TovraTextView &view, QPointF point)
{
    if (!view.host())
        return std::nullopt;
    // The host may answer with the position behind the character under the point. If the point
    // lies left of that position's caret on the same line, the character before it is meant: with
    // index 5 drawn at x = 40, a point at x = 36 gives 4. A null caret rectangle skips this step.
    auto index = view.host()->characterIndex(point);
    if (!index)
        return std::nullopt;
    const QRectF caret = view.host()->caretRect(*index);
    if (!caret.isNull() && point.y() >= caret.top() && point.y() < caret.bottom() && point.x() < caret.left()) {
        // Left of a line's first character lies outside the text: the character before it
        // (if any) ends another line.
        if (*index == 0)
            return std::nullopt;
        const QRectF before = view.host()->caretRect(*index - 1);
        if (!before.isNull() && (before.bottom() <= caret.top() || before.top() >= caret.bottom()))
            return std::nullopt;
        --*index;
    }
    // The position behind the last character is a valid caret but holds no character, so it gives
    // no index.
    if (*index < 0 || *index >= view.length())
        return std::nullopt;
    return index;
}

void autolinkWord(TovraTextView &view, qsizetype end)
{
    // Marked text is still being composed by an input method and must not be changed yet. A word
    // needs at least four characters, so an end of 3 or less can't close one.
    if (!view.isEditable() || view.selection().hasMarkedText() || end <= 3 || end > view.length())
        return;
    if (refusesLinks(view.structure().block(end - 1)->kind()))
        return;
    const AttributedText &s = view.textStorage().text();
    const qsizetype paragraphStart = view.structure().paragraph(end - 1).content.location;
    // Walks back from the end to the nearest blank, separator or attachment, and no further than
    // the paragraph's start.
    qsizetype start = end;
    while (start > paragraphStart) {
        const QChar c = s.characterAt(start - 1);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(Projection::terminator)
            || c == QChar(Projection::attachmentCharacter) || c == QChar(Projection::lineSeparator))
            break;
        --start;
    }
    const QString word = s.substring(TextRange(start, end - start));
    const QString lower = word.toLower();
    if (word.size() <= 3
        || !(word.contains(QLatin1String("://")) || lower.contains(QLatin1String("www.")) || word.contains(QLatin1Char('@'))
             || word.contains(QLatin1Char(':'))))
        return;
    const auto found = LinkPolicy::detectLinks(word);
    if (found.empty())
        return;
    // The detector's location counts from the start of the word, so it is shifted into the text.
    // For a word at 20 that opens with a bracket, a match at 1 with length 15 becomes 21 to 35.
    const TextRange range(start + found.front().location, found.front().length);
    // Text that is already linked keeps its address. Only the character itself is tested, so a
    // link ending just before the word doesn't block it.
    if (linkAtIndex(view, range.location))
        return;
    setLink(view, found.front().href, range, QStringLiteral("Add Link"));
}

bool isOverLink(const TovraTextView &view, QPointF point)
{
    const auto index = characterIndex(view, point);
    if (!index || !linkAtIndex(view, *index))
        return false;
    // characterIndex has returned a value, so there is a host. The height test drops points above
    // or below the line, for which the host may still name a character.
    const QRectF caret = view.host()->caretRect(*index);
    return caret.isNull() || (point.y() >= caret.top() && point.y() <= caret.bottom());
}

QString toolTipAt(const TovraTextView &view, QPointF point)
{
    // The display attribute may carry a tip on text without a link, so the link test comes first.
    if (!isOverLink(view, point))
        return {};
    const auto index = characterIndex(view, point);
    const AttributeValue *v = index ? view.textStorage().text().attribute(AttributeKey::Display, *index) : nullptr;
    const auto *display = v ? v->as<DisplayAttributes>() : nullptr;
    return display ? display->toolTip : QString();
}

bool handleLinkClick(TovraTextView &view, const TovraTextView::MouseEvent &event)
{
    // The second press of a double click has a count of 2 and is left to the view, so the link is
    // not opened twice.
    if (!(event.modifiers & Qt::ControlModifier) || event.clickCount != 1)
        return false;
    const auto index = characterIndex(view, event.point);
    const auto l = index ? linkAtIndex(view, *index) : std::nullopt;
    if (!l)
        return false;
    // The click counts as taken even when open refuses the address and beeps.
    open(view, l->href);
    return true;
}

QList<QAction *> linkMenuItems(TovraTextView &view, QPointF point, QObject *parent)
{
    const auto index = characterIndex(view, point);
    const auto l = index ? linkAtIndex(view, *index) : std::nullopt;
    if (!l)
        return {};
    // "Edit Link…" and "Remove Link" act on the selection or the link at the caret, as from the
    // menu bar; a right click moves no caret, so the clicked link becomes the selection unless
    // the selection already reaches it.
    const TextRange sel = view.selection().selectedRange();
    const auto atCaret = sel.isEmpty() ? link(view, sel.location) : std::nullopt;
    // A caret reaches the link only if the link found there has the same range, while a selection
    // reaches it by sharing one character.
    const bool reached = sel.isEmpty() ? atCaret && atCaret->range == l->range : sel.intersection(l->range).length > 0;
    if (!reached)
        view.selection().setSelectedRange(l->range);
    // Open and Copy read the address from this sender; Edit and Remove work from the selection set
    // above.
    const CommandSender sender = CommandSender::menuItem(0, l->href);
    QList<QAction *> items;
    const auto item = [&](const QString &title, EditorCommand command) {
        auto *action = new QAction(title, parent);
        action->setObjectName(selectorName(command));
        action->setData(l->href);
        // The handler keeps a reference to the view, so the view must live as long as the actions
        // do.
        QObject::connect(action, &QAction::triggered, action,
                         [&view, command, sender] { EditorRoute::send(view, command, sender); });
        items << action;
    };
    item(QStringLiteral("Open Link"), EditorCommand::tovraOpenLink);
    item(QStringLiteral("Copy Link"), EditorCommand::tovraCopyLink);
    item(QStringLiteral("Edit Link…"), EditorCommand::tovraAddLink);
    item(QStringLiteral("Remove Link"), EditorCommand::tovraRemoveLink);
    auto *separator = new QAction(parent);
    separator->setSeparator(true);
    items << separator;
    return items;
}

std::optional<QString> linkFromPasteboard()
{
    const QMimeData *data = AppPasteboard::forPaste();
    if (!data || !data->hasText())
        return std::nullopt;
    const QString text = data->text().trimmed();
    // The text has to pass the policy as it stands, without the prefixes applyLink would add. A
    // space rules out ordinary sentences.
    if (text.size() > LinkPolicy::maxLength || text.contains(QLatin1Char(' ')) || !LinkPolicy::sanitize(text))
        return std::nullopt;
    return text;
}

} // namespace LinkEditing

LinkSheet::LinkSheet(bool existing, const QString &address, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("linkSheet"));
    setWindowTitle(existing ? QStringLiteral("Edit Link") : QStringLiteral("Add Link"));
    // Window modality needs a parent window to block; without one the whole application is
    // blocked.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(windowTitle(), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *info = new QLabel(QStringLiteral("Web (https://…), email (mailto:…) and phone (tel:…) links. To link a note, "
                                           "use Format → Link → Link to Note… (Ctrl+Alt+K)."),
                            this);
    info->setWordWrap(true);
    layout->addWidget(info);
    m_field = new QLineEdit(address, this);
    m_field->setObjectName(QStringLiteral("linkField"));
    m_field->setPlaceholderText(QStringLiteral("https://example.com"));
    m_field->setFixedSize(320, 24);
    layout->addWidget(m_field);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(existing ? QStringLiteral("Save") : QStringLiteral("Add"),
                                         QDialogButtonBox::AcceptRole);
    // Return in the field presses this button.
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Accepting does no checking of its own; addLink listens for it and applyLink judges the
    // address.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_field->setFocus();
}

QString LinkSheet::address() const
{
    return m_field->text();
}

} // namespace tovra
