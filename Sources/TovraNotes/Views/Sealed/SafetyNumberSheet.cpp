/*
 * Shows the safety number shared with one person and lets the user mark it as compared. The
 * constructor draws a waiting state and starts the fetch, and the end of the fetch sets m_loaded
 * and draws again. rebuild() alone makes the changing part of the sheet, from m_number, m_loaded
 * and m_marked, so whoever changes one of these sets it first and then calls rebuild(). Marking
 * goes to the account's sealing directory and comes back through a callback that does not need the
 * sheet.
 */
#include "TovraNotes/Views/Sealed/SafetyNumberSheet.h"

#include "TovraAuth/Sealing/SafetyNumber.h"
#include "TovraAuth/Sealing/SealingDirectory.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Views/Sealed/SealedSendParts.h"
#include "TovraPlatform/Continuation.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

using Tint = SealedMark::Tint;
using SealedSendParts::clearLayout;
using SealedSendParts::fitHeight;
using SealedSendParts::markedLine;
using SealedSendParts::showAdded;
using SealedSendParts::textLabel;

} // namespace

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
    // Holds everything below the title, the buttons included. rebuild() empties and refills it, so
    // nothing lasting may be put in here.
    m_body = new QVBoxLayout();
    m_body->setSpacing(14);
    column->addLayout(m_body);
    // Neither a number nor m_loaded is set yet, so this first pass shows the progress bar.
    rebuild();
    // Tied to the sheet: a late answer finds it gone and is dropped.
    whenFinished(this, account.safetyNumber(m_email), [this](QFuture<std::optional<QString>> fetched) {
        // A cancelled fetch or one without a result leaves m_number empty, and so does a result
        // that is itself nullopt. All three end at the text that asks for a note to be exchanged
        // first.
        if (!fetched.isCanceled() && fetched.resultCount() > 0)
            m_number = resultOf(fetched);
        m_loaded = true;
        rebuild();
    });
}

std::pair<int, int> SafetyNumberSheet::cell(int group)
{
    // Fills row by row: group 7 goes to row 1, column 3, and group 11 to row 2, column 3, the last
    // cell.
    return {group / 4, group % 4};
}

QString SafetyNumberSheet::accessibleNumber(const QString &number)
{
    return QStringLiteral("Safety number ") + SafetyNumber::groups(number).join(QStringLiteral(", "));
}

void SafetyNumberSheet::markCompared()
{
    QPointer<SafetyNumberSheet> self(this);
    // Captures a weak pointer to the sheet but a copy of the callback, so `compared` can still run
    // when the sheet has been deleted and only the redraw is left out.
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
        // The bound of 12 keeps the labels inside the 3 × 4 grid; with fewer groups the last cells
        // stay empty.
        for (int g = 0; g < groups.size() && g < 12; ++g) {
            auto *label = new QLabel(groups[g], grid);
            label->setObjectName(QStringLiteral("group%1").arg(g));
            label->setFont(digits);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            const auto [r, c] = cell(g);
            cells->addWidget(label, r, c, Qt::AlignCenter);
        }
        // Names the grid as a whole, so that the number can be read out in one piece, its groups
        // parted by commas.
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
        // A range of 0 to 0 makes the bar run without end, as the length of the wait is not known.
        busy->setRange(0, 0);
        busy->setMaximumWidth(60);
        m_body->addWidget(busy, 0, Qt::AlignHCenter);
    }
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    if (m_number && !m_marked) {
        auto *mark = new QPushButton(QStringLiteral("Mark as Compared"), this);
        mark->setObjectName(QStringLiteral("markCompared"));
        // Otherwise this button would become the default while it has the focus, and Return would
        // mark the number instead of pressing "Done".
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
    // Comes last, so that the height is fitted to the widgets of this pass and not to those just
    // cleared.
    fitHeight(this, 0);
}

} // namespace tovra
