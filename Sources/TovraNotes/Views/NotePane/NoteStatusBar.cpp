/*
 * Builds the row at the foot of a note's pane and keeps it in step with the editor session.
 * Session signals lead to refreshMenus, which refills the two note menus, and for a text note also
 * to two lambdas in the constructor that update the word count and the save indicator. The static
 * functions indicator and wordsText turn session values into wording, apart from any widget. A
 * menu that is open isn't refilled; its closing queues another refreshMenus, which picks up what
 * changed meanwhile. The session and the note controller are held weakly and checked before use.
 */
#include "TovraNotes/Views/NotePane/NoteStatusBar.h"

#include "TovraFoundation/UserText.h"

#include "TovraNotes/Library/NoteController.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <functional>

namespace tovra {

namespace {

// The fixed texts of one menu button. They are read through QLatin1String, so a character outside
// Latin-1 would come out wrong.
struct MenuTexts {
    const char *objectName;
    const char *one;   // label for one note
    const char *many;  // appended to the count
    const char *symbol;
    const char *help;
    const char *header;
};

constexpr MenuTexts relatedTexts{"relatedMenu",
                                 "1 related",
                                 " related",
                                 "sparkles",
                                 "Notes about the same things, found by their most distinctive words",
                                 "About the Same Things"};
constexpr MenuTexts backlinksTexts{"backlinksMenu",  "1 backlink", " backlinks", "arrow.turn.up.left",
                                   "Notes that link to this note", "Linked From"};

// The widget's font at 85 percent, so 10 points become 8.5. The font must be sized in points:
// pointSizeF is -1 for one sized in pixels.
QFont captionFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QToolButton *menuButton(const MenuTexts &texts, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(texts.objectName));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(captionFont(parent));
    button->setToolTip(QLatin1String(texts.help));
    button->setIcon(paneSymbol(QLatin1String(texts.symbol), button));
    button->setProperty("symbol", QLatin1String(texts.symbol));
    // setMenu doesn't take ownership; the menu is deleted with the button because the button is
    // its parent.
    button->setMenu(new QMenu(button));
    // The arrow of a menu button isn't part of this row's look.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    return button;
}

// The width a menu needs to show `heading` whole: as an item of that text, in bold, with the
// menu's frame and margins on both sides.
int headingWidth(const QMenu &menu, const QString &heading)
{
    QFont bold = menu.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = heading;
    // initFrom filled in the metrics of the menu's regular font, so the bold font and its metrics
    // are set after it.
    option.font = bold;
    option.fontMetrics = metrics;
    const QStyle *style = menu.style();
    const QSize item = style->sizeFromContents(QStyle::CT_MenuItem, &option,
                                               QSize(metrics.horizontalAdvance(heading), metrics.height()), &menu);
    // What the menu adds on one side. With an item 150 wide, a panel of 1 and a margin of 2, the
    // result is 150 + 2 * 3 = 156.
    const int frame = style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu)
        + style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &menu);
    return item.width() + 2 * frame;
}

// Fills the menu from `notes`; hidden while there are none. An open menu is left as it is, under
// the user's pointer: it is filled when it closes.
void fill(QToolButton *button, const MenuTexts &texts, const std::vector<NoteSummary> &notes,
          const std::function<void(const QString &)> &open)
{
    QMenu *menu = button->menu();
    // Leaving here also keeps the button's count and visibility, so they go on matching the items
    // in the open menu.
    if (menu->isVisible())
        return;
    // Deletes the old items, which the menu owns, and their connections with them.
    menu->clear();
    button->setVisible(!notes.empty());
    if (notes.empty())
        return;
    button->setText(notes.size() == 1 ? QLatin1String(texts.one)
                                      : QString::number(notes.size()) + QLatin1String(texts.many));
    menu->addSection(QLatin1String(texts.header));
    for (const NoteSummary &note : notes) {
        QAction *action = menu->addAction(note.title.isEmpty() ? QStringLiteral("Untitled") : asMenuText(note.title));
        // The ID and `open` are captured by copy: the caller's list and function may be gone by
        // the time an item is chosen.
        QObject::connect(action, &QAction::triggered, button, [open, id = note.id] { open(id); });
    }
    // A menu is as wide as its items, not its heading: short titles would cut the heading.
    menu->setMinimumWidth(headingWidth(*menu, QLatin1String(texts.header)));
}

} // namespace

TabularLabel::TabularLabel(QWidget *parent) : QWidget(parent)
{
    // Fixed across, so a layout gives the label exactly the width that sizeHint reports.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void TabularLabel::setText(const QString &text)
{
    // An unchanged text costs no new layout and no repaint.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

namespace {

// Measured over all ten digits, as they may differ in a proportional font: if "1" is 5 wide and
// "8" is 7, each cell is 7.
int digitWidth(const QFontMetrics &metrics)
{
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

// The width of one character's cell. sizeHint and paintEvent both use it, so the room asked for is
// the room painted; a change made in just one of them would cut the text or leave a gap.
int advance(const QFontMetrics &metrics, QChar c, int digits)
{
    return c.isDigit() ? digits : metrics.horizontalAdvance(c);
}

} // namespace

QSize TabularLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int digits = digitWidth(metrics);
    int width = 0;
    for (QChar c : m_text)
        width += advance(metrics, c, digits);
    return {width, metrics.height()};
}

void TabularLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A widget that paints itself must pick its own colour; going through foregroundRole makes
    // setForegroundRole work on this label.
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics = fontMetrics();
    const int digits = digitWidth(metrics);
    // drawText takes the baseline, not the top. In a height of 20 with a font 14 high and an
    // ascent of 11, that is 3 + 11 = 14.
    const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    int x = 0;
    for (QChar c : m_text) {
        const int width = advance(metrics, c, digits);
        // A digit sits in the middle of its cell.
        const int inset = c.isDigit() ? (width - metrics.horizontalAdvance(c)) / 2 : 0;
        painter.drawText(x + inset, baseline, QString(c));
        // Moves on by the whole cell, not by the glyph and its inset, so the characters after a
        // digit stay put when it changes.
        x += width;
    }
}

NoteStatusBar::NoteStatusBar(NoteController &notes, EditorSession &session, Kind kind, QWidget *parent)
    : QFrame(parent), m_notes(&notes), m_session(&session)
{
    setObjectName(QStringLiteral("statusBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 5, 14, 5);
    row->setSpacing(12);
    const QFont caption = captionFont(this);

    auto *saveBox = new QWidget(this);
    saveBox->setObjectName(QStringLiteral("saveIndicator"));
    auto *indicatorRow = new QHBoxLayout(saveBox);
    indicatorRow->setContentsMargins(0, 0, 0, 0);
    indicatorRow->setSpacing(4);
    m_saveSymbol = new QLabel(saveBox);
    m_saveSymbol->setObjectName(QStringLiteral("saveSymbol"));
    m_saveSymbol->setFont(caption);
    m_saveText = new QLabel(saveBox);
    m_saveText->setObjectName(QStringLiteral("saveText"));
    m_saveText->setFont(caption);
    indicatorRow->addWidget(m_saveSymbol);
    indicatorRow->addWidget(m_saveText);
    row->addWidget(saveBox);
    row->addStretch();

    m_related = menuButton(relatedTexts, this);
    row->addWidget(m_related);
    m_backlinks = menuButton(backlinksTexts, this);
    row->addWidget(m_backlinks);

    // Queued: a chosen item is triggered after its menu hides, and must still be there.
    for (QToolButton *button : {m_related, m_backlinks})
        connect(button->menu(), &QMenu::aboutToHide, this, &NoteStatusBar::refreshMenus, Qt::QueuedConnection);
    m_outside += connect(&session, &EditorSession::relatedChanged, this, &NoteStatusBar::refreshMenus);
    m_outside += connect(&session, &EditorSession::backlinksChanged, this, &NoteStatusBar::refreshMenus);
    // The signals tell of changes, not of what the session already holds, so the first fill is
    // made by hand.
    refreshMenus();

    // A paper note's bar ends here: m_words stays null, and no session signal touches the save
    // indicator, which is blank until showSave is called.
    if (kind == Kind::paper)
        return;
    m_words = new TabularLabel(this);
    m_words->setObjectName(QStringLiteral("wordCount"));
    m_words->setFont(caption);
    m_words->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_words);
    const auto words = [this] {
        if (!m_session)
            return;
        const std::optional<std::int64_t> count = m_session->wordCount();
        m_words->setText(wordsText(count));
        // An unknown count hides the label, whereas a count of 0 is shown as "0 words".
        m_words->setVisible(count.has_value());
    };
    const auto save = [this] {
        if (m_session)
            showSave(indicator(m_session->saveState()));
    };
    m_outside += connect(&session, &EditorSession::wordCountChanged, this, words);
    m_outside += connect(&session, &EditorSession::saveStateChanged, this, save);
    words();
    save();
}

NoteStatusBar::SaveIndicator NoteStatusBar::indicator(NoteAutosaver::State state)
{
    switch (state) {
    case NoteAutosaver::State::saved: return {QStringLiteral("Saved"), QStringLiteral("checkmark.circle")};
    case NoteAutosaver::State::editing: return {QStringLiteral("Editing"), QStringLiteral("pencil.circle")};
    case NoteAutosaver::State::saving:
        return {QStringLiteral("Saving\u2026"), QStringLiteral("arrow.triangle.2.circlepath")};
    case NoteAutosaver::State::failed:
        return {QStringLiteral("Not saved \u2014 will retry"), QStringLiteral("exclamationmark.triangle.fill"), true};
    }
    // Reached only for a value that is no enumerator. The switch has no default, so compilers can
    // warn when a new state is left out.
    return {};
}

QString NoteStatusBar::wordsText(std::optional<std::int64_t> count)
{
    if (!count)
        return {};
    // QString::number adds no group separators: 1234 gives "1234 words".
    return *count == 1 ? QStringLiteral("1 word") : QString::number(*count) + QStringLiteral(" words");
}

void NoteStatusBar::showSave(const SaveIndicator &indicator)
{
    m_shown = indicator;
    m_saveText->setText(indicator.text);
    showSymbol(m_saveSymbol, indicator.symbol);
    // Red for a failure, else the row's secondary role, which follows a change of scheme.
    QPalette alert;
    if (indicator.alert)
        alert.setColor(QPalette::WindowText, Qt::red);
    // Set in both cases: without an alert the palette is empty, which takes off the red of an
    // earlier failure.
    m_saveText->setPalette(alert);
    m_saveText->setForegroundRole(indicator.alert ? QPalette::WindowText : QPalette::PlaceholderText);
}

void NoteStatusBar::refreshMenus()
{
    if (!m_session)
        return;
    // The menu items keep `open` long after this call, so it carries its own weak pointer and does
    // nothing once the controller is gone.
    QPointer<NoteController> notes = m_notes;
    const auto open = [notes](const QString &id) {
        if (notes)
            notes->openNoteLink(NoteLink{id, std::nullopt});
    };
    fill(m_related, relatedTexts, m_session->related(), open);
    fill(m_backlinks, backlinksTexts, m_session->backlinks(), open);
}

// Cut in the body, while the members that the connected slots use still exist.
NoteStatusBar::~NoteStatusBar() { m_outside.cut(); }

} // namespace tovra
