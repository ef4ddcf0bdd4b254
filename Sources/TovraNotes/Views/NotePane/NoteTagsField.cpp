#include "TovraNotes/Views/NotePane/NoteTagsField.h"

#include "TovraFoundation/UserText.h"

#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SearchController.h"
#include "TovraStore/NoteStore.h"
#include "TovraNotes/Support/TextTrim.h"
#include "TovraNotes/Views/List/ListSymbols.h"
#include "TovraNotes/Views/List/TagChips.h"
#include "TovraNotes/Views/Common/SideScrollStrip.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QStringListModel>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <memory>

namespace tovra {

namespace {

constexpr std::size_t maxTagSuggestions = 8;

QFont calloutFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    return font;
}

// Adds the names to the note one after another, then runs `finished`. Runs on while the
// organisation controller lives, whatever happens to the field that started it.
void addTagsInTurn(QPointer<OrganizationController> organization, QString noteID,
                   std::shared_ptr<const std::vector<QString>> names, std::size_t next, std::function<void()> finished)
{
    if (!organization || next == names->size()) {
        finished();
        return;
    }
    whenFinished(organization.data(), organization->addTag((*names)[next], {noteID}),
                 [organization, noteID, names, next, finished] {
                     addTagsInTurn(organization, noteID, names, next + 1, finished);
                 });
}

// The tag symbol before the chips, drawn in the secondary colour of the scheme shown.
class TagSymbol : public QLabel {
public:
    TagSymbol(int side, QWidget *parent) : QLabel(parent), m_side(side)
    {
        setObjectName(QStringLiteral("tagSymbol"));
        draw();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            draw();
    }

private:
    void draw()
    {
        setPixmap(listSymbolIcon(QStringLiteral("tag"), palette().color(QPalette::PlaceholderText), m_side).pixmap(m_side, m_side));
    }

    int m_side;
};

// The field for a new tag asks its row only for its least width, so the chips keep their room
// before they scroll; the field's usual width is asked for by the whole field (`sizeHint`), and
// given to the text first.
class TagText : public QLineEdit {
public:
    explicit TagText(QWidget *parent) : QLineEdit(parent) {}
    QSize sizeHint() const override { return {minimumWidth(), QLineEdit::sizeHint().height()}; }
    int usualWidth() const { return std::clamp(QLineEdit::sizeHint().width(), minimumWidth(), maximumWidth()); }
};

} // namespace

NoteTagsField::NoteTagsField(Parts parts, const QString &noteID, QWidget *parent)
    : QWidget(parent), m_store(&parts.store), m_organization(&parts.organization), m_list(&parts.list),
      m_noteID(noteID)
{
    setObjectName(QStringLiteral("tagsField"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto *symbol = new TagSymbol(QFontMetrics(calloutFont(this)).height(), this);
    row->addWidget(symbol);
    // The chips never widen the pane and squeeze its other columns: past the room they scroll.
    auto *strip = new SideScrollStrip(QStringLiteral("tags"), 8, this);
    strip->setObjectName(QStringLiteral("tagChips"));
    auto *chips = new QWidget(strip);
    m_chips = new QHBoxLayout(chips);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(5);
    strip->setWidget(chips);
    chips->setAutoFillBackground(false); // after setWidget, which fills it
    m_strip = strip;
    row->addWidget(strip);

    m_text = new TagText(this);
    m_text->setObjectName(QStringLiteral("tagText"));
    m_text->setFrame(false);
    m_text->setFont(calloutFont(this));
    m_text->setMinimumWidth(60);
    m_text->setMaximumWidth(160);
    m_text->setAccessibleName(QStringLiteral("Add a tag"));
    QPalette clear = m_text->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_text->setPalette(clear);
    row->addWidget(m_text);

    m_suggestions = new QStringListModel(this);
    m_completer = new QCompleter(m_suggestions, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(int(maxTagSuggestions));
    // Bound by hand: the list is ours, and only a chosen entry goes into the field.
    m_completer->setWidget(m_text);
    m_completer->popup()->setObjectName(QStringLiteral("tagSuggestions"));
    // Ahead of the completer's own filter, which hands Return to the field first.
    m_completer->popup()->installEventFilter(this);
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), m_text, &QLineEdit::setText);
    connect(m_text, &QLineEdit::textEdited, this, &NoteTagsField::offerSuggestions);
    // A comma ends a name at once, typed or pasted.
    connect(m_text, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.contains(u','))
            commit();
    });
    connect(m_text, &QLineEdit::returnPressed, this, &NoteTagsField::commit);

    m_outside += connect(&parts.organization, &OrganizationController::tagsChanged, this, &NoteTagsField::rebuildChips);
    m_outside += connect(&NoteItem::changes(), &NoteItemChanges::changed, this, &NoteTagsField::followRow);
    m_outside += connect(&parts.list, &NoteListController::itemsChanged, this, &NoteTagsField::followRow);
    m_outside += connect(&parts.search, &SearchController::searchItemsChanged, this, &NoteTagsField::followRow);
    // Each raise of the request asks once; its value at start is not one.
    m_outside += connect(&parts.presentation, &PresentationController::tagFieldFocusRequestChanged, this, [this] {
        if (!m_readOnly)
            m_text->setFocus(Qt::ShortcutFocusReason);
    });

    rebuildChips();
    m_key = rowKey();
    load();
}

QSize NoteTagsField::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    if (!m_text->isHidden())
        hint.rwidth() += static_cast<const TagText *>(m_text)->usualWidth() - m_text->minimumWidth();
    return hint;
}

void NoteTagsField::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    if (readOnly)
        m_completer->popup()->hide();
    m_text->setVisible(!readOnly);
    for (QToolButton *button : removeButtons())
        button->setVisible(!readOnly);
}

std::vector<Tag> NoteTagsField::sortedTags() const
{
    OrganizationController *organization = m_organization.data();
    if (!organization)
        return {};
    return tovra::sortedTags(m_tagIDs, [organization](const QString &id) { return organization->tag(id); });
}

std::vector<Tag> NoteTagsField::suggestions(const QString &text, const std::vector<Tag> &tags,
                                            const std::vector<QString> &tagIDs)
{
    const QString query = trimSpaces(text).toLower();
    std::vector<Tag> found;
    if (query.isEmpty())
        return found;
    for (const Tag &tag : tags) {
        if (found.size() == maxTagSuggestions)
            break;
        if (tag.name.toLower().startsWith(query) && std::find(tagIDs.begin(), tagIDs.end(), tag.id) == tagIDs.end())
            found.push_back(tag);
    }
    return found;
}

std::vector<QString> NoteTagsField::names(const QString &text)
{
    std::vector<QString> names;
    for (const QString &segment : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = trimSpaces(segment);
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

std::vector<QToolButton *> NoteTagsField::removeButtons() const
{
    std::vector<QToolButton *> buttons;
    for (int i = 0; i < m_chips->count(); ++i)
        if (QWidget *chip = m_chips->itemAt(i)->widget())
            if (auto *button = chip->findChild<QToolButton *>(QStringLiteral("removeTag")))
                buttons.push_back(button);
    return buttons;
}

void NoteTagsField::load()
{
    // The store outlives the controllers.
    if (!m_organization)
        return;
    // Only the read started last applies.
    const int generation = ++m_loadGeneration;
    whenFinished(this, m_store->notes().summary(m_noteID), [this, generation](QFuture<NoteSummary> read) {
        if (generation != m_loadGeneration)
            return;
        try {
            std::vector<QString> ids = resultOf(read).tagIDs;
            if (ids != m_tagIDs) {
                m_tagIDs = std::move(ids);
                rebuildChips();
            }
        } catch (const AppError &) {
            // The chips keep what they showed.
        }
        emit loaded();
    });
}

bool NoteTagsField::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the open list takes the highlighted tag, or else the typed text; never both.
    QAbstractItemView *popup = m_completer->popup();
    if (watched == popup && event->type() == QEvent::KeyPress && popup->isVisible()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QModelIndexList highlighted = popup->selectionModel()->selectedIndexes();
            if (!highlighted.isEmpty())
                m_text->setText(highlighted.first().data().toString());
            commit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteTagsField::commit()
{
    auto typed = std::make_shared<const std::vector<QString>>(names(m_text->text()));
    // Not clear(), which the field could undo: the names went in as tags, and Ctrl+Z would
    // bring them back as typed text with the suggestions over it.
    m_text->setText(QString());
    m_completer->popup()->hide();
    OrganizationController *organization = m_organization.data();
    if (typed->empty() || !organization)
        return;
    ++m_committing;
    QPointer<NoteTagsField> field(this);
    addTagsInTurn(organization, m_noteID, typed, 0, [field] {
        if (!field)
            return;
        // Commits that overlap read the tags once, when the last is in.
        if (--field->m_committing == 0)
            field->load();
    });
}

void NoteTagsField::remove(const QString &tagID)
{
    if (!m_organization)
        return;
    // Read again whatever the row shows: a row that already showed the tag gone (a newer answer
    // came first) doesn't change, and would leave the chip.
    whenFinished(this, m_organization->removeTag(tagID, {m_noteID}), [this] { load(); });
}

void NoteTagsField::rebuildChips()
{
    // Later: the chip whose button was pressed may still be on the stack.
    while (QLayoutItem *item = m_chips->takeAt(0)) {
        if (QWidget *chip = item->widget()) {
            chip->hide();
            chip->setParent(nullptr);
            chip->deleteLater();
        }
        delete item;
    }
    for (const Tag &tag : sortedTags()) {
        auto *chip = new TagChipFrame(tag.color, 0.14, m_chips->parentWidget());
        chip->setObjectName(QStringLiteral("tagChip"));
        chip->setProperty("tagID", tag.id);
        auto *inside = new QHBoxLayout(chip);
        inside->setContentsMargins(7, 2, 7, 2);
        inside->setSpacing(3);
        auto *name = new QLabel(tag.name, chip);
        name->setTextFormat(Qt::PlainText);
        name->setFont(calloutFont(this));
        inside->addWidget(name);
        auto *remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("removeTag"));
        remove->setAutoRaise(true);
        remove->setText(QStringLiteral("\u00d7"));
        // Caption 2, bold: smaller than the name beside it.
        QFont bold = font();
        bold.setPointSizeF(bold.pointSizeF() * 0.8);
        bold.setBold(true);
        remove->setFont(bold);
        remove->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
        remove->setAccessibleName(QStringLiteral("Remove tag ") + tag.name);
        remove->setToolTip(asPlainToolTip(QStringLiteral("Remove tag ") + tag.name));
        remove->setVisible(!m_readOnly);
        connect(remove, &QToolButton::clicked, this, [this, id = tag.id] { this->remove(id); });
        inside->addWidget(remove);
        m_chips->addWidget(chip);
        // Shown now: a layout would show it on a later turn, and one asked for before then
        // leaves it out of the strip's size.
        chip->show();
    }
    m_strip->setVisible(m_chips->count() > 0);
    m_strip->updateGeometry();
    // Laid out now, not on a later turn: until then the strip may have no height and a click
    // finds buttons of no size. Inner layouts first, each telling the one around it.
    m_chips->activate();
    for (QWidget *around = this; around && around->isVisible() && around->layout(); around = around->parentWidget()) {
        around->layout()->activate();
        if (around->isWindow())
            break;
    }
    QEvent fit(QEvent::LayoutRequest); // the strip sizes the chips' row to its own
    QCoreApplication::sendEvent(m_strip, &fit);
    m_text->setPlaceholderText(m_tagIDs.empty() ? QStringLiteral("Add tags") : QStringLiteral("Add"));
}

void NoteTagsField::offerSuggestions()
{
    QStringList entries;
    if (m_organization)
        for (const Tag &tag : suggestions(m_text->text(), m_organization->tags(), m_tagIDs))
            entries << tag.name;
    m_suggestions->setStringList(entries);
    if (entries.isEmpty() || m_readOnly)
        m_completer->popup()->hide();
    else
        m_completer->complete();
}

std::optional<std::vector<QString>> NoteTagsField::rowKey() const
{
    if (!m_list)
        return std::nullopt;
    if (const NoteItemPtr row = m_list->item(m_noteID))
        return row->tagIDs();
    return std::nullopt;
}

void NoteTagsField::followRow()
{
    std::optional<std::vector<QString>> key = rowKey();
    if (key == m_key)
        return;
    m_key = std::move(key);
    // A commit on its way reads the tags once when its last name is in.
    if (m_committing != 0)
        return;
    // The row catching up with tags already read and shown needs no second read.
    if (m_key) {
        std::vector<QString> rowIDs = *m_key;
        std::vector<QString> shown = m_tagIDs;
        std::sort(rowIDs.begin(), rowIDs.end());
        std::sort(shown.begin(), shown.end());
        if (rowIDs == shown && m_loadGeneration > 0)
            return;
    }
    load();
}

NoteTagsField::~NoteTagsField() { m_outside.cut(); }

} // namespace tovra
