/*
 * Shows one person a sealed note goes to, as a short row and as a column of details. Both widgets
 * read the same SealedPerson and listen to its changed signal: the row refreshes its labels in
 * place, while the details clear their column and build it again from the person's current state.
 * The buttons in the details write the user's choices back to the person, and removing or showing
 * the safety number goes out through callbacks. Whether the note was sent and whether work is
 * under way come from the owner, through setSent and setWorking.
 */
#include "TovraNotes/Views/Sealed/SealedPersonViews.h"

#include "TovraAuth/Sealing/SafetyNumber.h"
#include "TovraNotes/Library/SealedPerson.h"
#include "TovraNotes/Views/Sealed/SealedSendParts.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

using Tint = SealedMark::Tint;
using SealedSendParts::callout;
using SealedSendParts::caption;
using SealedSendParts::clearLayout;
using SealedSendParts::markLabel;
using SealedSendParts::markedLine;
using SealedSendParts::showAdded;
using SealedSendParts::textLabel;

} // namespace

// --- The row ---

SealedPersonRow::SealedPersonRow(SealedPerson &person, bool sent, std::function<void()> remove, QWidget *parent)
    : QWidget(parent), m_person(&person), m_sent(sent)
{
    setObjectName(QStringLiteral("sealedPersonRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    m_symbol->setFixedWidth(18);
    row->addWidget(m_symbol);
    auto *lines = new QVBoxLayout();
    lines->setSpacing(1);
    m_title = textLabel(QString(), this, "title");
    m_title->setWordWrap(false);
    m_status = textLabel(QString(), this, "status", caption, false, true);
    lines->addWidget(m_title);
    lines->addWidget(m_status);
    row->addLayout(lines, 1);
    row->addSpacing(4);
    auto *minus = new QToolButton(this);
    minus->setObjectName(QStringLiteral("remove"));
    minus->setText(QStringLiteral("\u2212"));
    minus->setAutoRaise(true);
    minus->setToolTip(QStringLiteral("Remove"));
    // The callback moves into the connection, which owns it from here on. An empty one is allowed
    // and makes the click do nothing.
    connect(minus, &QToolButton::clicked, this, [remove = std::move(remove)] {
        if (remove)
            remove();
    });
    row->addWidget(minus);
    m_outside += connect(&person, &SealedPerson::changed, this, &SealedPersonRow::refresh);
    // Comes last, because refresh uses the labels and looks up the remove button by name without a
    // null check.
    refresh();
}

SealedMark SealedPersonRow::mark(const SealedPerson &person, bool sent)
{
    // The order of the cases decides. Sent wins over whatever the lookup says, and a needed
    // confirmation is tested before the keys: a recipient with two keys that needs confirming gets
    // the orange triangle, not the green seal. The last case takes a lookup that gave no recipient
    // as well as a recipient without keys.
    if (sent)
        return {QStringLiteral("paperplane.fill"), Tint::accent};
    if (!person.lookup())
        return {QStringLiteral("person.crop.circle"), Tint::secondary};
    const SealedRecipient *found = person.recipient();
    if (found && person.needsConfirming())
        return {QStringLiteral("exclamationmark.triangle.fill"), Tint::orange};
    if (found && !found->keys.empty())
        return {QStringLiteral("checkmark.seal.fill"), Tint::green};
    return {QStringLiteral("person.crop.circle.badge.xmark"), Tint::secondary};
}

QString SealedPersonRow::statusLine(const SealedPerson &person, bool sent)
{
    QString line = person.status(sent);
    // The suffix tells how the note will go, so it's dropped once sent: a status "X" reads "X · by
    // Mail" before sending and "X" after.
    if (person.sendsByMail() && !sent)
        line += QStringLiteral(" \u00B7 by Mail");
    return line;
}

void SealedPersonRow::setSent(bool sent)
{
    if (m_sent == sent)
        return;
    m_sent = sent;
    refresh();
}

void SealedPersonRow::refresh()
{
    if (!m_person)
        return;
    const SealedPerson &person = *m_person;
    // A running lookup is tested ahead of mark(), so the dots show even on a row already marked as
    // sent.
    if (person.lookingUp()) {
        m_symbol->setPixmap({});
        m_symbol->setText(QStringLiteral("\u22EF"));
        m_symbol->setProperty("symbol", QStringLiteral("progress"));
    } else {
        // This label is made just to have the symbol drawn, then its pixmap and properties are
        // copied over. It's a child of the row, so without the delete below each refresh would
        // leave one more behind.
        QLabel *drawn = markLabel(mark(person, m_sent), this);
        m_symbol->setText(QString());
        // A QLabel holds either text or a pixmap, and setting one drops the other, so the pixmap
        // has to come after the text is emptied.
        m_symbol->setPixmap(drawn->pixmap());
        m_symbol->setProperty("symbol", drawn->property("symbol"));
        m_symbol->setProperty("tint", drawn->property("tint"));
        delete drawn;
    }
    m_title->setText(person.title());
    m_status->setText(statusLine(person, m_sent));
    // The status wraps, and this keeps it to two lines: with a line spacing of 16 the limit is 16
    // × 2 + 2 = 34. It's worked out at each refresh from the label's font at that moment.
    m_status->setMaximumHeight(m_status->fontMetrics().lineSpacing() * 2 + 2);
    // The title in the name lets a screen reader tell the remove buttons of several rows apart.
    // The lookup depends on the object name given in the constructor.
    findChild<QToolButton *>(QStringLiteral("remove"))->setAccessibleName(QStringLiteral("Remove ") + person.title());
}

// --- The details ---

SealedPersonDetails::SealedPersonDetails(SealedPerson &person, bool working, std::function<void()> showSafetyNumber,
                                         bool mailAvailable, QWidget *parent)
    : QWidget(parent), m_person(&person), m_working(working), m_showSafetyNumber(std::move(showSafetyNumber)),
      m_mailAvailable(mailAvailable)
{
    setObjectName(QStringLiteral("sealedPersonDetails"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(42, 0, 0, 0);
    m_column->setSpacing(6);
    m_outside += connect(&person, &SealedPerson::changed, this, &SealedPersonDetails::rebuild);
    rebuild();
}

void SealedPersonDetails::setWorking(bool working)
{
    if (m_working == working)
        return;
    // The flag has no display of its own; rebuild reads it to switch off the confirm button and
    // the two sending choices. The safety number stays available during work.
    m_working = working;
    rebuild();
}

SealedMark SealedPersonDetails::warningMark(const SealedPerson &person)
{
    const SealedRecipient *found = person.recipient();
    // Replaced keys or a held-back result count as severe and give the red octagon. The rest, a
    // person without a recipient included, gets the orange triangle. Both pointers are tested
    // before use, as either can be null.
    const bool severe =
        found && (found->change.isReplaced() || (found->found && found->found->heldBack));
    return severe ? SealedMark{QStringLiteral("exclamationmark.octagon.fill"), Tint::red}
                  : SealedMark{QStringLiteral("exclamationmark.triangle"), Tint::orange};
}

QString SealedPersonDetails::sendByLine(const SealedPerson &person)
{
    const SealedRecipient *found = person.recipient();
    // The address the lookup returned goes before the one the person was entered with, which
    // serves while there's no recipient.
    if (person.sendsByMail())
        return QStringLiteral("Mail to ") + (found ? found->email : person.email()) + QStringLiteral(".");
    return QStringLiteral("You choose when it's sent: Mail, or Save As\u2026 to hand the file over yourself.");
}

void SealedPersonDetails::rebuild()
{
    // Cleared before the person is tested, so when the person is gone the column ends up empty
    // instead of showing old details.
    clearLayout(m_column);
    if (!m_person)
        return;
    SealedPerson &person = *m_person;
    const SealedRecipient *found = person.recipient();
    if (const auto line = person.lookupLine()) {
        const SealedMark mark = found && !found->keys.empty()
            ? SealedMark{QStringLiteral("checkmark.seal"), Tint::green}
            : SealedMark{QStringLiteral("exclamationmark.circle"), Tint::orange};
        m_column->addWidget(markedLine(mark, *line, this, "lookupLine", callout));
    }
    const QStringList devices = person.deviceLines();
    if (!devices.isEmpty()) {
        auto *box = new QWidget(this);
        box->setObjectName(QStringLiteral("devices"));
        auto *list = new QVBoxLayout(box);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(2);
        for (const QString &device : devices)
            list->addWidget(markedLine({QStringLiteral("laptopcomputer.and.iphone"), Tint::secondary}, device, box,
                                       "device", caption));
        list->addWidget(textLabel(QStringLiteral("Check these are theirs: a device they don't know of could be someone "
                                                 "else's."),
                                  box, "checkTheirs", caption, false, true));
        box->setAccessibleName(devices.join(QStringLiteral(", ")));
        m_column->addWidget(box);
    }
    // Without a recipient there's nothing to trust or send to, so the column ends after the lookup
    // line and devices. showAdded is called on this way out too: rebuild also runs while the
    // widget is on screen, and Qt keeps children added to a visible parent hidden until they're
    // shown.
    if (!found) {
        showAdded(this);
        return;
    }

    // The trust section.
    const std::optional<QString> warning = person.changeWarning() ? person.changeWarning() : person.heldBackWarning();
    if (warning) {
        m_column->addWidget(markedLine(warningMark(person), *warning, this, "warning", caption));
        if (person.confirmedChange()) {
            m_column->addWidget(markedLine({QStringLiteral("checkmark"), Tint::secondary},
                                           QStringLiteral("Confirmed: sent to these devices."), this, "confirmed",
                                           caption));
        } else {
            auto *confirm = new QPushButton(QStringLiteral("Confirm These Devices"), this);
            confirm->setObjectName(QStringLiteral("confirm"));
            // In a dialog a push button is auto-default, and Return could press it. Confirming
            // devices should take a deliberate click.
            confirm->setAutoDefault(false);
            confirm->setEnabled(!m_working);
            // The click handler holds a guarded pointer, because the button doesn't keep the
            // person alive and may still be clicked after it's gone.
            QPointer<SealedPerson> p(&person);
            connect(confirm, &QPushButton::clicked, this, [p] {
                if (p)
                    p->setConfirmedChange(true);
            });
            m_column->addWidget(confirm, 0, Qt::AlignLeft);
        }
    } else if (const auto first = person.firstUseLine()) {
        m_column->addWidget(textLabel(*first, this, "firstUse", caption, false, true));
    }
    // These lines don't depend on the warning above and can appear beside it or without it.
    for (const QString &line : person.holdAndFreshness())
        m_column->addWidget(markedLine({QStringLiteral("clock.badge.exclamationmark"), Tint::orange}, line, this,
                                       "holdLine", caption));
    auto *safety = new QHBoxLayout();
    safety->setSpacing(10);
    if (found->compared)
        safety->addWidget(markedLine({QStringLiteral("checkmark.shield"), Tint::green},
                                     QStringLiteral("Safety number compared"), this, "compared", caption));
    auto *link = new QPushButton(QStringLiteral("Safety Number\u2026"), this);
    link->setObjectName(QStringLiteral("safetyNumber"));
    link->setFlat(true);
    link->setAutoDefault(false);
    link->setCursor(Qt::PointingHandCursor);
    // palette() gives a copy, so the link colour takes effect when it's set back on the button.
    QPalette palette = link->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    link->setPalette(palette);
    connect(link, &QPushButton::clicked, this, [this] {
        if (m_showSafetyNumber)
            m_showSafetyNumber();
    });
    safety->addWidget(link);
    safety->addStretch(1);
    m_column->addLayout(safety);

    // How it goes.
    m_column->addSpacing(2);
    auto *sendBy = new QHBoxLayout();
    sendBy->setSpacing(4);
    sendBy->addWidget(textLabel(QStringLiteral("Send By:"), this, "sendByLabel"));
    // A button group is exclusive by default, so checking one choice unchecks the other.
    auto *group = new QButtonGroup(this);
    const struct {
        const char *title;
        bool byMail;
    } choices[] = {{"Ask Each Time", false}, {"Mail", true}};
    for (const auto &choice : choices) {
        auto *button = new QToolButton(this);
        button->setObjectName(choice.byMail ? QStringLiteral("byMail") : QStringLiteral("byChoice"));
        button->setText(QString::fromLatin1(choice.title));
        button->setCheckable(true);
        // Setting the check mark here doesn't emit clicked, so building the column never writes a
        // choice back to the person.
        button->setChecked(person.sendsByMail() == choice.byMail);
        // With no work under way and Mail unavailable, a person on Ask Each Time gets Mail greyed
        // out, while one already on Mail keeps it enabled as the current choice. Ask Each Time
        // needs nothing but that no work is running.
        button->setEnabled(!m_working && (!choice.byMail || m_mailAvailable || person.sendsByMail()));
        group->addButton(button);
        QPointer<SealedPerson> p(&person);
        const bool byMail = choice.byMail;
        connect(button, &QToolButton::clicked, this, [p, byMail] {
            if (p)
                p->setSendsByMail(byMail);
        });
        sendBy->addWidget(button);
    }
    sendBy->addStretch(1);
    m_column->addLayout(sendBy);
    m_column->addWidget(textLabel(sendByLine(person), this, "sendByLine", caption, false, true));
    showAdded(this);
}

// Cut first, while the widget is whole: the base destructor deletes the children, and a change
// arriving during that would run rebuild on a half-destroyed object.
SealedPersonDetails::~SealedPersonDetails() { m_outside.cut(); }

// The same order matters for the row, whose refresh writes to child labels.
SealedPersonRow::~SealedPersonRow() { m_outside.cut(); }

} // namespace tovra
