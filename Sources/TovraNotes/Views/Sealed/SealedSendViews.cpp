#include "TovraNotes/Views/Sealed/SealedSendViews.h"
#include "TovraNotes/Views/Sealed/SealedNoteViews.h"

#include "TovraAuth/Sealing/SafetyNumber.h"
#include "TovraAuth/Sealing/SealingDirectory.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/SealedPerson.h"
#include "TovraNotes/Services/SealedLookups.h"
#include "TovraPlatform/Continuation.h"

#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {

using Tint = SealedMark::Tint;
using SendStageKind = SealedSending::Stage::Kind;

QColor tintColor(Tint tint, const QWidget *widget)
{
    switch (tint) {
    case Tint::accent:
        return widget->palette().color(QPalette::Highlight);
    case Tint::secondary:
        return widget->palette().color(QPalette::PlaceholderText);
    case Tint::orange:
        return QColor(0xE0, 0x82, 0x0C);
    case Tint::green:
        return QColor(0x2E, 0x9E, 0x4F);
    case Tint::red:
        return QColor(0xD9, 0x30, 0x25);
    }
    return widget->palette().color(QPalette::WindowText);
}

// The glyph drawn inside a symbol's disc.
QString glyphOf(const QString &symbol)
{
    if (symbol.startsWith(u"paperplane"))
        return QStringLiteral("\u27A4");
    if (symbol.startsWith(u"checkmark"))
        return QStringLiteral("\u2713");
    if (symbol.startsWith(u"exclamationmark"))
        return QStringLiteral("!");
    if (symbol.endsWith(u"badge.xmark"))
        return QStringLiteral("\u2715");
    if (symbol.startsWith(u"clock"))
        return QStringLiteral("\u231A");
    if (symbol.startsWith(u"laptopcomputer"))
        return QStringLiteral("\u25AD");
    return QStringLiteral("\u25CF");
}

// A small disc in the tint with the symbol's glyph; the label keeps the symbol and tint names.
QLabel *markLabel(const SealedMark &mark, QWidget *parent, int side = 16)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("mark"));
    label->setFixedSize(18, side + 2);
    label->setAlignment(Qt::AlignCenter);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = tintColor(mark.tint, label);
        const QRectF disc(0.5, 0.5, side - 1, side - 1);
        if (mark.symbol.endsWith(u".fill") || mark.symbol.startsWith(u"checkmark.seal")) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(disc);
            painter.setPen(Qt::white);
        } else {
            painter.setPen(QPen(color, 1.4));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(disc.adjusted(0.7, 0.7, -0.7, -0.7));
            painter.setPen(color);
        }
        QFont font = label->font();
        font.setPixelSize(side * 2 / 3);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(disc, Qt::AlignCenter, glyphOf(mark.symbol));
    }
    label->setPixmap(pixmap);
    label->setProperty("symbol", mark.symbol);
    label->setProperty("tint", int(mark.tint));
    return label;
}

QLabel *textLabel(const QString &text, QWidget *parent, const char *name, double scale = 1.0, bool bold = false,
                  bool secondary = false)
{
    return sealedViewsLabel(text, parent, name, scale, bold, secondary);
}

void tintText(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A mark beside a wrapping text, top-aligned.
QWidget *markedLine(const SealedMark &mark, const QString &text, QWidget *parent, const char *name, double scale = 1.0)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(markLabel(mark, row, 14), 0, Qt::AlignTop);
    layout->addWidget(textLabel(text, row, "text", scale), 1);
    return row;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Gone from sight at once; deleted once whatever it is handling is done.
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

// Shows at once the children a rebuild added to a shown widget (a layout would show them a
// turn later), leaving alone those hidden on purpose.
void showAdded(QWidget *parent)
{
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->show();
}

// A dialog of fixed width as tall as its wrapped texts need, and at least `least`.
void fitHeight(QDialog *dialog, int least)
{
    QLayout *layout = dialog->layout();
    layout->invalidate();
    layout->activate();
    const int height = std::max(least, layout->totalHeightForWidth(dialog->width()));
    if (dialog->height() != height)
        dialog->setFixedHeight(height);
}

const double caption = 0.85;
const double callout = 0.95;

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
    connect(minus, &QToolButton::clicked, this, [remove = std::move(remove)] {
        if (remove)
            remove();
    });
    row->addWidget(minus);
    connect(&person, &SealedPerson::changed, this, &SealedPersonRow::refresh);
    refresh();
}

SealedMark SealedPersonRow::mark(const SealedPerson &person, bool sent)
{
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
    if (person.lookingUp()) {
        m_symbol->setPixmap({});
        m_symbol->setText(QStringLiteral("\u22EF"));
        m_symbol->setProperty("symbol", QStringLiteral("progress"));
    } else {
        QLabel *drawn = markLabel(mark(person, m_sent), this);
        m_symbol->setText(QString());
        m_symbol->setPixmap(drawn->pixmap());
        m_symbol->setProperty("symbol", drawn->property("symbol"));
        m_symbol->setProperty("tint", drawn->property("tint"));
        delete drawn;
    }
    m_title->setText(person.title());
    m_status->setText(statusLine(person, m_sent));
    m_status->setMaximumHeight(m_status->fontMetrics().lineSpacing() * 2 + 2);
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
    connect(&person, &SealedPerson::changed, this, &SealedPersonDetails::rebuild);
    rebuild();
}

void SealedPersonDetails::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    rebuild();
}

SealedMark SealedPersonDetails::warningMark(const SealedPerson &person)
{
    const SealedRecipient *found = person.recipient();
    const bool severe =
        found && (found->change.isReplaced() || (found->found && found->found->heldBack));
    return severe ? SealedMark{QStringLiteral("exclamationmark.octagon.fill"), Tint::red}
                  : SealedMark{QStringLiteral("exclamationmark.triangle"), Tint::orange};
}

QString SealedPersonDetails::sendByLine(const SealedPerson &person)
{
    const SealedRecipient *found = person.recipient();
    if (person.sendsByMail())
        return QStringLiteral("Mail to ") + (found ? found->email : person.email()) + QStringLiteral(".");
    return QStringLiteral("You choose when it's sent: Mail, or Save As\u2026 to hand the file over yourself.");
}

void SealedPersonDetails::rebuild()
{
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
            confirm->setAutoDefault(false);
            confirm->setEnabled(!m_working);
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
        button->setChecked(person.sendsByMail() == choice.byMail);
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

// --- The safety number ---

SafetyNumberSheet::SafetyNumberSheet(AccountService &account, QString email, QString firstName,
                                     std::function<void()> compared, QWidget *parent)
    : QDialog(parent), m_account(&account), m_email(std::move(email)), m_firstName(std::move(firstName)),
      m_compared(std::move(compared))
{
    setObjectName(QStringLiteral("safetyNumberSheet"));
    setWindowTitle(QStringLiteral("Safety Number"));
    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(textLabel(QStringLiteral("Safety Number"), this, "title", 1.4, true));
    m_body = new QVBoxLayout();
    m_body->setSpacing(14);
    column->addLayout(m_body);
    rebuild();
    // Tied to the sheet: a late answer finds it gone and is dropped.
    whenFinished(this, account.safetyNumber(m_email), [this](QFuture<std::optional<QString>> fetched) {
        if (!fetched.isCanceled() && fetched.resultCount() > 0)
            m_number = fetched.result();
        m_loaded = true;
        rebuild();
    });
}

std::pair<int, int> SafetyNumberSheet::cell(int group)
{
    return {group / 4, group % 4};
}

QString SafetyNumberSheet::accessibleNumber(const QString &number)
{
    return QStringLiteral("Safety number ") + SafetyNumber::groups(number).join(QStringLiteral(", "));
}

void SafetyNumberSheet::markCompared()
{
    QPointer<SafetyNumberSheet> self(this);
    const auto after = [self, compared = m_compared] {
        if (self) {
            self->m_marked = true;
            self->rebuild();
        }
        if (compared)
            compared();
    };
    SealingDirectory *directory = m_account ? m_account->sealingDirectory() : nullptr;
    if (!directory) {
        after();
        return;
    }
    // Not tied to the sheet: "Done" right after still records it and tells the flow.
    whenFinished(QCoreApplication::instance(), directory->markCompared(m_email, true), [after](QFuture<void>) { after(); });
}

void SafetyNumberSheet::rebuild()
{
    clearLayout(m_body);
    if (m_number) {
        m_body->addWidget(textLabel(QStringLiteral("Compare these numbers with ") + m_firstName
                                        + QStringLiteral(", in person or on a call. If they match, your notes go only "
                                                         "to their devices, and theirs come from yours."),
                                    this, "explanation"));
        auto *grid = new QWidget(this);
        grid->setObjectName(QStringLiteral("grid"));
        auto *cells = new QGridLayout(grid);
        cells->setHorizontalSpacing(18);
        cells->setVerticalSpacing(8);
        const QStringList groups = SafetyNumber::groups(*m_number);
        QFont digits = font();
        digits.setPointSizeF(digits.pointSizeF() * 1.25);
        digits.setStyleHint(QFont::Monospace);
        digits.setFamily(QStringLiteral("monospace"));
        for (int g = 0; g < groups.size() && g < 12; ++g) {
            auto *label = new QLabel(groups[g], grid);
            label->setObjectName(QStringLiteral("group%1").arg(g));
            label->setFont(digits);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            const auto [r, c] = cell(g);
            cells->addWidget(label, r, c, Qt::AlignCenter);
        }
        grid->setAccessibleName(accessibleNumber(*m_number));
        m_body->addWidget(grid, 0, Qt::AlignHCenter);
        if (m_marked)
            m_body->addWidget(markedLine({QStringLiteral("checkmark.shield"), Tint::green}, QStringLiteral("Compared"),
                                         this, "comparedLabel"));
    } else if (m_loaded) {
        m_body->addWidget(textLabel(QStringLiteral("Send them a note first, or open one from them."), this, "none"));
    } else {
        auto *busy = new QProgressBar(this);
        busy->setObjectName(QStringLiteral("progress"));
        busy->setRange(0, 0);
        busy->setMaximumWidth(60);
        m_body->addWidget(busy, 0, Qt::AlignHCenter);
    }
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    if (m_number && !m_marked) {
        auto *mark = new QPushButton(QStringLiteral("Mark as Compared"), this);
        mark->setObjectName(QStringLiteral("markCompared"));
        mark->setAutoDefault(false);
        connect(mark, &QPushButton::clicked, this, &SafetyNumberSheet::markCompared);
        buttons->addWidget(mark);
    }
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    m_body->addLayout(buttons);
    showAdded(this);
    fitHeight(this, 0);
}

// --- The send sheet ---

SendSealedNoteSheet::SendSealedNoteSheet(std::shared_ptr<SealedSending> sending, AppModel &model,
                                         AccountService *account, std::shared_ptr<SealedDeliveryServices> services,
                                         QWidget *parent)
    : QDialog(parent), m_sending(std::move(sending)), m_model(&model), m_account(account),
      m_services(services ? std::move(services) : SealedDeliveryServices::desktop())
{
    setObjectName(QStringLiteral("sealedSend"));
    setWindowTitle(QStringLiteral("Send Encrypted"));
    setFixedWidth(540 + 48);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto *header = new QVBoxLayout();
    header->setSpacing(4);
    header->addWidget(textLabel(QStringLiteral("Send Encrypted"), this, "title", 1.4, true));
    header->addWidget(textLabel(QStringLiteral("Each person gets a message of their own, sealed to their own devices, "
                                               "and a PIN you choose."),
                                this, "subtitle", 1.0, false, true));
    column->addLayout(header);
    m_body = new QVBoxLayout();
    column->addLayout(m_body);
    column->addStretch(1);
    auto *bar = new QHBoxLayout();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_sending->stage().kind != SendStageKind::sealing)
            done(QDialog::Rejected);
    });
    bar->addWidget(m_cancel);
    bar->addStretch(1);
    m_send = new SharingButton(this);
    m_send->setObjectName(QStringLiteral("send"));
    bar->addWidget(m_send);
    column->addLayout(bar);

    connect(m_sending.get(), &SealedSending::changed, this, &SendSealedNoteSheet::refresh);
    if (m_account) {
        for (auto signal : {&AccountService::profileChanged, &AccountService::signingInChanged,
                            &AccountService::signInErrorChanged})
            connect(m_account.data(), signal, this, &SendSealedNoteSheet::refresh);
    }
    refresh();
}

SendSealedNoteSheet::~SendSealedNoteSheet() = default;

bool SendSealedNoteSheet::working() const
{
    const SendStageKind kind = m_sending->stage().kind;
    return kind == SendStageKind::sealing || kind == SendStageKind::delivering;
}

SealedPerson *SendSealedNoteSheet::selectedPerson() const
{
    if (!m_selected)
        return nullptr;
    for (SealedPerson *person : m_sending->people())
        if (person->id() == *m_selected)
            return person;
    return nullptr;
}

QString SendSealedNoteSheet::hint(const SealedSending &sending)
{
    if (sending.people().empty())
        return QStringLiteral("People with a TovraNotes account. It goes by Mail, or as a file you save and hand over.");
    const std::vector<SealedPerson *> going = sending.going();
    if (std::any_of(going.begin(), going.end(), [](const SealedPerson *p) { return p->needsConfirming(); }))
        return QStringLiteral("Someone's devices changed since you last sent to them: select them to check and confirm.");
    return QString();
}

int SendSealedNoteSheet::listHeight(std::size_t people)
{
    return 40 * int(std::min<std::size_t>(people, 4)) + 8;
}

void SendSealedNoteSheet::add(SealedPerson *person)
{
    if (!person)
        return;
    m_selected = person->id();
    refresh();
    if (m_account)
        person->lookUp(*m_account, false);
}

void SendSealedNoteSheet::remove(SealedPerson *person)
{
    if (!person)
        return;
    if (m_selected == person->id())
        m_selected.reset();
    m_sending->remove(person);
    refresh();
}

void SendSealedNoteSheet::press(QWidget *from)
{
    if (!m_model || !m_account)
        return;
    QPointer<QWidget> view(from);
    QPointer<SendSealedNoteSheet> self(this);
    m_sending->send(*m_model, *m_account, [self, view](SealedPerson &person, const QString &file) {
        if (!self)
            return QtFuture::makeReadyFuture(SealedSending::Delivery::notSent);
        return self->deliver(person, file, view);
    });
}

QFuture<SealedSending::Delivery> SendSealedNoteSheet::deliver(SealedPerson &person, const QString &file, QWidget *from)
{
    const SealedRecipient *found = person.recipient();
    auto *sharing = new SealedSharing(file, found ? std::optional(found->email) : std::nullopt, person.sendsByMail(),
                                      m_services, this);
    const QString title = person.title();
    std::weak_ptr<SealedSending> flow = m_sending;
    sharing->failed = [flow, title] {
        if (const auto sending = flow.lock())
            sending->setFailure(QStringLiteral("It wasn't sent to ") + title
                                + QStringLiteral(". Send tries again; or choose Save As for them."));
    };
    QPointer<SealedSharing> held(sharing);
    m_sending->setSharing([held] {
        if (held)
            held->finish(SealedSending::Delivery::notSent);
    });
    auto promise = std::make_shared<QPromise<SealedSending::Delivery>>();
    promise->start();
    QFuture<SealedSending::Delivery> future = promise->future();
    sharing->start(from, [promise, held](SealedSending::Delivery how) {
        promise->addResult(how);
        promise->finish();
        if (held)
            held->deleteLater();
    });
    return future;
}

void SendSealedNoteSheet::compare(SealedPerson *person)
{
    if (!person || !person->recipient() || !m_account || m_comparing)
        return;
    QPointer<SealedPerson> p(person);
    QPointer<AccountService> account = m_account;
    auto *sheet = new SafetyNumberSheet(*m_account, person->recipient()->email, person->firstName(),
                                        [p, account] {
                                            if (p && account)
                                                p->lookUp(*account, true);
                                        },
                                        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_comparing = sheet;
    sheet->open();
}

void SendSealedNoteSheet::reject()
{
    // While sealing nothing closes the sheet: the files being made would have no owner.
    if (m_sending->stage().kind == SendStageKind::sealing)
        return;
    QDialog::reject();
}

QWidget *SendSealedNoteSheet::signedOutPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("signedOut"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(textLabel(QStringLiteral("Sending a sealed note needs your TovraNotes account: it signs the note, "
                                               "so they can check it's from you."),
                                panel, "signInNeeded"));
    auto *buttons = new QHBoxLayout();
    m_signInButton = new QPushButton(QStringLiteral("Sign In\u2026"), panel);
    m_signInButton->setObjectName(QStringLiteral("signIn"));
    m_createButton = new QPushButton(QStringLiteral("Create Account\u2026"), panel);
    m_createButton->setObjectName(QStringLiteral("createAccount"));
    m_cancelSignIn = new QPushButton(QStringLiteral("Cancel"), panel);
    m_cancelSignIn->setObjectName(QStringLiteral("cancelSignIn"));
    for (QPushButton *button : {m_signInButton, m_createButton, m_cancelSignIn}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    connect(m_signInButton, &QPushButton::clicked, this, [this] {
        if (m_account)
            m_signIn = m_account->signIn(false);
    });
    connect(m_createButton, &QPushButton::clicked, this, [this] {
        if (m_account)
            m_signIn = m_account->signIn(true);
    });
    connect(m_cancelSignIn, &QPushButton::clicked, this, [this] {
        if (m_account && m_signIn)
            m_account->cancelSignIn(m_signIn);
    });
    column->addLayout(buttons);
    m_signInError = textLabel(QString(), panel, "signInError");
    tintText(m_signInError, tintColor(Tint::orange, panel));
    column->addWidget(m_signInError);
    return panel;
}

QWidget *SendSealedNoteSheet::form()
{
    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("form"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *to = new QHBoxLayout();
    to->setSpacing(8);
    auto *toLabel = textLabel(QStringLiteral("To:"), form, "toLabel");
    toLabel->setFixedWidth(34);
    toLabel->setContentsMargins(0, 4, 0, 0);
    to->addWidget(toLabel, 0, Qt::AlignTop);
    auto *recipients = new QVBoxLayout();
    recipients->setSpacing(6);
    m_list = new QListWidget(form);
    m_list->setObjectName(QStringLiteral("people"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAlternatingRowColors(false);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto &people = m_sending->people();
        if (row >= 0 && std::size_t(row) < people.size() && m_selected != people[std::size_t(row)]->id()) {
            m_selected = people[std::size_t(row)]->id();
            rebuildDetails();
        }
    });
    m_list->installEventFilter(this);
    recipients->addWidget(m_list);
    auto *addRow = new QHBoxLayout();
    addRow->setSpacing(8);
    m_typed = new QLineEdit(form);
    m_typed->setObjectName(QStringLiteral("typed"));
    m_typed->setPlaceholderText(QStringLiteral("Add by email address"));
    m_typed->setAccessibleName(QStringLiteral("Add a recipient by email address"));
    m_typed->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    m_typed->installEventFilter(this);
    connect(m_typed, &QLineEdit::textEdited, this, [this](const QString &text) { m_sending->setTyped(text); });
    addRow->addWidget(m_typed, 1);
    m_addButton = new QToolButton(form);
    m_addButton->setObjectName(QStringLiteral("add"));
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setAccessibleName(QStringLiteral("Add"));
    m_addButton->setToolTip(QStringLiteral("Add this address"));
    connect(m_addButton, &QToolButton::clicked, this, [this] { add(m_sending->addTyped()); });
    addRow->addWidget(m_addButton);
    recipients->addLayout(addRow);
    m_hint = textLabel(QString(), form, "hint", caption, false, true);
    recipients->addWidget(m_hint);
    to->addLayout(recipients, 1);
    column->addLayout(to);

    m_detailsSlot = new QWidget(form);
    m_detailsSlot->setObjectName(QStringLiteral("detailsSlot"));
    auto *slot = new QVBoxLayout(m_detailsSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_detailsSlot);
    m_details = nullptr;

    auto *pinSection = new QVBoxLayout();
    pinSection->setSpacing(6);
    auto *pinRow = new QHBoxLayout();
    pinRow->setSpacing(8);
    auto *pinLabel = textLabel(QStringLiteral("PIN:"), form, "pinLabel");
    pinLabel->setFixedWidth(34);
    pinRow->addWidget(pinLabel);
    m_pin = new QLineEdit(form);
    m_pin->setObjectName(QStringLiteral("pin"));
    m_pin->setPlaceholderText(QStringLiteral("4 to 8 digits"));
    m_pin->setAccessibleName(QStringLiteral("PIN, 4 to 8 digits"));
    m_pin->setFixedWidth(160);
    m_pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    connect(m_pin, &QLineEdit::textEdited, this, [this](const QString &text) { m_sending->setPIN(text); });
    pinRow->addWidget(m_pin);
    m_eye = new QToolButton(form);
    m_eye->setObjectName(QStringLiteral("showPIN"));
    m_eye->setAutoRaise(true);
    connect(m_eye, &QToolButton::clicked, this, [this] { m_sending->setShowsPIN(!m_sending->showsPIN()); });
    pinRow->addWidget(m_eye);
    pinRow->addStretch(1);
    pinSection->addLayout(pinRow);
    m_pinFooter = textLabel(QString(), form, "pinFooter", callout, false, true);
    QLabel *explanation = textLabel(pinExplanation, form, "pinExplanation", caption, false, true);
    QLabel *sender = textLabel(senderExplanation, form, "senderExplanation", caption, false, true);
    for (QLabel *label : {m_pinFooter, explanation, sender}) {
        label->setContentsMargins(42, 0, 0, 0);
        pinSection->addWidget(label);
    }
    column->addLayout(pinSection);

    m_stageLine = textLabel(QString(), form, "stageLine", 1.0, false, true);
    column->addWidget(m_stageLine);
    m_failure = textLabel(QString(), form, "failure");
    tintText(m_failure, tintColor(Tint::red, form));
    column->addWidget(m_failure);
    m_shownPeople.clear();
    return form;
}

bool SendSealedNoteSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the address field adds the address and stops there: it never also sends.
    if (watched == m_typed && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !m_sending->typed().isEmpty()) {
            if (!working())
                add(m_sending->addTyped());
            return true;
        }
    }
    // Delete in the list removes the selected person.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace) {
            if (!working())
                remove(selectedPerson());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SendSealedNoteSheet::rebuildPeople()
{
    std::vector<QUuid> ids;
    for (const SealedPerson *person : m_sending->people())
        ids.push_back(person->id());
    if (ids != m_shownPeople) {
        m_shownPeople = ids;
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (SealedPerson *person : m_sending->people()) {
            auto *item = new QListWidgetItem(m_list);
            item->setSizeHint(QSize(0, 40));
            item->setData(Qt::UserRole, person->id());
            QPointer<SealedPerson> p(person);
            // The row goes with the list's rebuild: the removal waits until its button is done.
            auto *row = new SealedPersonRow(*person, m_sending->sentTo().contains(person->id()), [this, p] {
                QTimer::singleShot(0, this, [this, p] { remove(p.data()); });
            }, m_list);
            m_list->setItemWidget(item, row);
        }
    }
    m_list->setVisible(!ids.empty());
    m_list->setFixedHeight(listHeight(ids.size()));
    const QSignalBlocker quiet(m_list);
    int selectedRow = -1;
    for (int i = 0; i < m_list->count(); ++i) {
        const QUuid id = m_list->item(i)->data(Qt::UserRole).toUuid();
        if (auto *row = qobject_cast<SealedPersonRow *>(m_list->itemWidget(m_list->item(i))))
            row->setSent(m_sending->sentTo().contains(id));
        if (m_selected == id)
            selectedRow = i;
    }
    m_list->setCurrentRow(selectedRow);
}

void SendSealedNoteSheet::rebuildDetails()
{
    SealedPerson *person = selectedPerson();
    if (m_details && person && m_details->property("person").toUuid() == person->id()) {
        m_details->setWorking(working());
        return;
    }
    delete m_details;
    m_details = nullptr;
    if (!person) {
        m_detailsSlot->setVisible(false);
        return;
    }
    QPointer<SealedPerson> p(person);
    m_details = new SealedPersonDetails(*person, working(), [this, p] { compare(p.data()); },
                                        m_services->mailAvailable(), m_detailsSlot);
    m_details->setProperty("person", person->id());
    m_detailsSlot->layout()->addWidget(m_details);
    m_detailsSlot->setVisible(true);
}

void SendSealedNoteSheet::rebuildForm()
{
    const bool signedIn = m_account && m_account->profile();
    if (m_shownSignedIn == signedIn)
        return;
    m_shownSignedIn = signedIn;
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_list = nullptr;
    m_typed = nullptr;
    m_details = nullptr;
    m_signInError = nullptr;
    m_content = signedIn ? form() : signedOutPanel();
    m_body->addWidget(m_content);
}

void SendSealedNoteSheet::refresh()
{
    rebuildForm();
    const SealedSending &sending = *m_sending;
    const bool busy = working();
    const SendStageKind kind = sending.stage().kind;
    if (m_shownSignedIn == false) {
        const bool signingIn = m_account && m_account->signingIn();
        m_signInButton->setText(signingIn ? QStringLiteral("Signing In\u2026") : QStringLiteral("Sign In\u2026"));
        m_signInButton->setEnabled(!signingIn);
        m_createButton->setEnabled(!signingIn);
        m_cancelSignIn->setVisible(signingIn);
        const auto error = m_account ? m_account->signInError() : std::nullopt;
        m_signInError->setText(error.value_or(QString()));
        m_signInError->setVisible(error.has_value());
    } else {
        rebuildPeople();
        m_list->setEnabled(!busy);
        if (m_typed->text() != sending.typed())
            m_typed->setText(sending.typed());
        const bool addable = !busy && sending.canAdd();
        m_typed->setEnabled(addable);
        m_addButton->setEnabled(addable && SealedSending::looksLikeEmail(sending.typed()));
        const QString hinted = hint(sending);
        m_hint->setText(hinted);
        m_hint->setVisible(!hinted.isEmpty());
        rebuildDetails();
        m_pin->setEchoMode(sending.showsPIN() ? QLineEdit::Normal : QLineEdit::Password);
        if (m_pin->text() != sending.pin())
            m_pin->setText(sending.pin());
        m_pin->setEnabled(!busy);
        const QString eyeText = sending.showsPIN() ? QStringLiteral("Hide the PIN") : QStringLiteral("Show the PIN");
        m_eye->setText(sending.showsPIN() ? QStringLiteral("\u25C9") : QStringLiteral("\u25CE"));
        m_eye->setProperty("symbol", sending.showsPIN() ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
        m_eye->setToolTip(eyeText);
        m_eye->setAccessibleName(eyeText);
        m_pinFooter->setText(sending.pinFooter());
        switch (kind) {
        case SendStageKind::composing:
            m_stageLine->setText(QString());
            break;
        case SendStageKind::sealing:
            m_stageLine->setText(QStringLiteral("Sealing the note\u2026"));
            break;
        case SendStageKind::delivering:
            m_stageLine->setText(sending.deliveryLine() ? QStringLiteral("\u27A4 ") + *sending.deliveryLine() : QString());
            break;
        case SendStageKind::sent:
            m_stageLine->setText(QStringLiteral("\u2713 Sent. Remember to tell them the PIN."));
            break;
        }
        m_stageLine->setVisible(!m_stageLine->text().isEmpty());
        m_failure->setText(sending.failure().value_or(QString()));
        m_failure->setVisible(sending.failure().has_value());
    }
    m_cancel->setText(kind == SendStageKind::sent ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    m_cancel->setEnabled(kind != SendStageKind::sealing);
    const bool signedIn = m_shownSignedIn.value_or(false);
    m_send->setVisible(signedIn);
    QPointer<SendSealedNoteSheet> self(this);
    m_send->update(sending.sendTitle(), sending.canSend(), sending.typed().isEmpty(), [self](QWidget *from) {
        if (self)
            self->press(from);
    });
    fitHeight(this, 360 + 48);
    // Again once the person's details have followed the same change.
    QTimer::singleShot(0, this, [this] { fitHeight(this, 360 + 48); });
    // Everyone was reached: the sheet closes itself, once.
    if (kind == SendStageKind::sent && !m_closing) {
        m_closing = true;
        QTimer::singleShot(0, this, [this] { done(QDialog::Accepted); });
    }
}

} // namespace tovra
