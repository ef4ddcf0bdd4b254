#include "TovraNotes/Views/Account/AccountLibraryPrompts.h"
#include "TovraNotes/Views/Common/UnaskedDialogs.h"

#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/AccountHost.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/Storage/ChangeStorageView.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tovra {

QString AccountLibraryPrompts::title(const LibraryQuestion &question)
{
    if (question.kind == LibraryQuestion::Kind::offer)
        return QStringLiteral("Open your notes from ") + providerName(question.account.provider) + QLatin1Char('?');
    return QStringLiteral("Your account's notes are somewhere else");
}

QString AccountLibraryPrompts::message(const LibraryQuestion &question)
{
    const QString open = QStringLiteral("open your account's library here: this computer's notes are added to it, "
                                        "and nothing is deleted.");
    if (question.kind == LibraryQuestion::Kind::offer)
        return QStringLiteral("Your TovraNotes account says your notes are in ") + libraryTitle(question.account)
            + QStringLiteral(". This computer keeps its notes on this computer only. Open your account's library here: "
                             "this computer's notes are added to it, and nothing is deleted.");
    const bool samePlace = question.device.provider == question.account.provider
        && question.device.path == question.account.path;
    const QString accountPart =
        samePlace ? QStringLiteral("another TovraNotes library in ") + libraryTitle(question.account)
                  : libraryTitle(question.account);
    return QStringLiteral("This computer keeps its notes in ") + libraryTitle(question.device)
        + QStringLiteral(". Your TovraNotes account says your notes are in ") + accountPart
        + QStringLiteral(". Keep using this computer's library and make it your account's, or ") + open;
}

AccountLibraryPrompts::AccountLibraryPrompts(AccountService &account, QWidget *window)
    : QObject(window), m_account(account), m_window(window)
{
    setObjectName(QStringLiteral("accountLibraryPrompts"));
    m_outside += connect(&m_account, &AccountService::libraryQuestionChanged, this, &AccountLibraryPrompts::showQuestion);
    m_outside += connect(&m_account, &AccountService::openingLibraryChanged, this, &AccountLibraryPrompts::showRequest);
    showQuestion();
    showRequest();
}

void AccountLibraryPrompts::showQuestion()
{
    const std::optional<LibraryQuestion> question = m_account.libraryQuestion();
    // An alert already answered, or showing another question, goes without answering again.
    if (QMessageBox *old = m_alert) {
        m_alert = nullptr;
        old->disconnect(this);
        old->close();
    }
    if (!question)
        return;
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("TovraNotes"), title(*question),
                                QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("libraryQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message(*question));
    QPushButton *keep = nullptr;
    QPushButton *decline = nullptr;
    if (question->kind == LibraryQuestion::Kind::differ)
        keep = box->addButton(QStringLiteral("Keep This Computer's Library"), QMessageBox::AcceptRole);
    QPushButton *open = box->addButton(QStringLiteral("Open Your Account's Library…"), QMessageBox::AcceptRole);
    if (question->kind == LibraryQuestion::Kind::offer)
        decline = box->addButton(QStringLiteral("Keep Notes on This Computer"), QMessageBox::DestructiveRole);
    QPushButton *later = box->addButton(QStringLiteral("Decide Later"), QMessageBox::RejectRole);
    box->setEscapeButton(later);
    connect(box, &QMessageBox::buttonClicked, this, [this, keep, open, decline](QAbstractButton *clicked) {
        if (clicked && clicked == keep)
            m_account.keepThisLibrary();
        else if (clicked == open)
            m_account.openAccountsLibrary();
        else if (clicked && clicked == decline)
            m_account.declineAccountsLibrary();
        else
            m_account.decideLater();
    });
    m_alert = box;
    openWithoutTakingTheKeys(box);
}

void AccountLibraryPrompts::showRequest()
{
    const std::optional<AccountLibraryRequest> request = m_account.openingLibrary();
    if (m_sheet && (!request || m_sheet->property("request").toUuid() != request->id)) {
        QDialog *old = m_sheet;
        m_sheet = nullptr;
        old->close();
    }
    if (!request || m_sheet)
        return;
    AccountHost *library = m_account.host();
    if (!library) {
        // No library is open to move: nothing can be opened here.
        m_account.setOpeningLibrary(std::nullopt);
        return;
    }
    auto *sheet = new ChangeStorageView(library->storage(), m_window, request->library);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setProperty("request", request->id);
    const QUuid id = request->id;
    connect(sheet, &QDialog::finished, this, [this, id] {
        if (m_account.openingLibrary() && m_account.openingLibrary()->id == id)
            m_account.setOpeningLibrary(std::nullopt);
    });
    m_sheet = sheet;
    sheet->open();
}

AccountLibraryPrompts::~AccountLibraryPrompts() { m_outside.cut(); }

} // namespace tovra
