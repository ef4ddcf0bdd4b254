#include "TovraNotes/Views/Signatures/SignPDFView.h"
#include "TovraNotes/Views/Common/SchemeTint.h"

#include "TovraNotes/Services/SignatureService.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/Signatures/SignatureCaptureView.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/SignatureWriter.h"

#include <QtCore/QException>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

namespace tovra {

namespace {

QFrame *signPDFDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// ---- PDFSigningWindow ----

QString PDFSigningWindow::failureText(PDFSignerError::Failure failure)
{
    switch (failure) {
    case PDFSignerError::Failure::unreadable:
        return QStringLiteral("This PDF can't be signed: TovraNotes couldn't read it.");
    case PDFSignerError::Failure::encrypted:
        return QStringLiteral(
            "This PDF is password-protected. Remove its password in another app, then attach it again to sign it.");
    case PDFSignerError::Failure::noSuchPage:
    case PDFSignerError::Failure::invalidPlacement:
    case PDFSignerError::Failure::missingImage:
    case PDFSignerError::Failure::invalidImage: break;
    }
    return QStringLiteral("Couldn't sign the PDF.");
}

QString PDFSigningWindow::failureSymbol(PDFSignerError::Failure failure)
{
    return failure == PDFSignerError::Failure::encrypted ? QStringLiteral("lock.doc")
                                                         : QStringLiteral("doc.questionmark");
}

PDFSigningWindow *PDFSigningWindow::present(PDFSigningSession *session, SignatureService &service, QWidget *parent,
                                            Save save, std::function<void(std::optional<QString>)> completion)
{
    QWidget *owner = parent ? parent->window() : nullptr;
    auto *window = new PDFSigningWindow(session, service, std::move(save), owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->m_completion = std::move(completion);
    if (owner) {
        window->setWindowModality(Qt::WindowModal);
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

PDFSigningWindow::PDFSigningWindow(PDFSigningSession *session, SignatureService &service, Save save, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_service(service)
    , m_save(std::move(save))
{
    session->setParent(this);
    setWindowTitle(QStringLiteral("Sign \u201C") + session->filename() + QStringLiteral("\u201D"));
    setMinimumSize(620, 480);
    resize(860, 720);
    capture = [this](std::function<void(std::optional<Signature>)> done) {
        SignatureCaptureWindow::present(m_service, SignatureCaptureModel::Purpose::use(), this, std::move(done));
    };
    showMenu = [](QMenu *menu) { menu->popup(QCursor::pos()); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(session->openFailure() ? buildFailure(*session->openFailure()) : buildEditor());
    if (!session->openFailure()) {
        // The window has no menu bar: its own actions carry the keys.
        QAction *undo = session->undoStack()->createUndoAction(this);
        undo->setObjectName(QStringLiteral("undo"));
        undo->setShortcuts(QKeySequence::Undo);
        QAction *redo = session->undoStack()->createRedoAction(this);
        redo->setObjectName(QStringLiteral("redo"));
        QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
        if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)))
            redoKeys.prepend(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        redo->setShortcuts(redoKeys);
        addActions({undo, redo});
    }
    m_outside += connect(session, &PDFSigningSession::placementsChanged, this, &PDFSigningWindow::sync);
    m_outside += connect(session, &PDFSigningSession::selectionChanged, this, &PDFSigningWindow::sync);
    m_outside += connect(session, &PDFSigningSession::savingChanged, this, &PDFSigningWindow::sync);
    m_outside += connect(session, &PDFSigningSession::errorMessageChanged, this, &PDFSigningWindow::sync);
    sync();
}

QWidget *PDFSigningWindow::buildEditor()
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 10, 16, 10);
    toolbar->setSpacing(10);
    auto *add = new QPushButton(paneSymbol(QStringLiteral("signature"), this), QStringLiteral("Add Signature"), content);
    add->setObjectName(QStringLiteral("addSignature"));
    add->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    add->setToolTip(QStringLiteral("Place your signature in the middle of the page shown"));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &PDFSigningWindow::addSignature);
    m_remove = new QPushButton(QStringLiteral("Remove"), content);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_remove->setToolTip(QStringLiteral("Remove the selected signature (Delete)"));
    m_remove->setAutoDefault(false);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (const auto selected = m_session->selected())
            m_session->remove(selected->id);
    });
    m_hint = new QLabel(content);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    toolbar->addWidget(add);
    toolbar->addWidget(m_remove);
    toolbar->addStretch(1);
    toolbar->addWidget(m_hint);
    column->addLayout(toolbar);
    column->addWidget(signPDFDivider(content));

    std::vector<QSizeF> sizes;
    for (const SignaturePageGeometry &page : m_session->pages())
        sizes.emplace_back(page.width, page.height);
    m_pageView = new PDFPageView(m_session->document(), std::move(sizes), content);
    m_pageView->setFrameShape(QFrame::NoFrame);
    m_pageView->setAccessibleName(QStringLiteral("Pages of \u201C") + m_session->filename() + QStringLiteral("\u201D"));
    QPointer<SignatureService> service(&m_service);
    m_overlay = new SignaturePlacementOverlay(
        *m_session, *m_pageView,
        [service](const QString &id) -> std::optional<QImage> {
            if (!service)
                return std::nullopt;
            const auto it = service->pictures().find(id);
            return it == service->pictures().end() ? std::nullopt : std::optional<QImage>(it->second);
        },
        m_pageView->viewport());
    m_overlay->names = [service] {
        std::map<QString, QString> out;
        if (service)
            for (const Signature &s : service->signatures())
                out[s.id] = s.name;
        return out;
    };
    m_overlay->setGeometry(m_pageView->viewport()->rect());
    connect(m_pageView, &PDFPageView::geometryChanged, m_overlay,
            [this] { m_overlay->setGeometry(m_pageView->viewport()->rect()); });
    column->addWidget(m_pageView, 1);
    column->addWidget(signPDFDivider(content));

    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(8);
    m_errorRow = new QWidget(content);
    m_errorRow->setObjectName(QStringLiteral("errorRow"));
    auto *errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    auto *warning = new QLabel(m_errorRow);
    warning->setObjectName(QStringLiteral("errorSymbol"));
    showSymbol(warning, QStringLiteral("exclamationmark.triangle"));
    errorLine->addWidget(warning, 0, Qt::AlignTop);
    m_error = new QLabel(m_errorRow);
    m_error->setObjectName(QStringLiteral("error"));
    showInTint(m_error, TextTint::red);
    m_error->setWordWrap(true);
    errorLine->addWidget(m_error, 1);
    footer->addWidget(m_errorRow);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *note = new QLabel(QStringLiteral("The signed copy is a new file; the original stays as it was. This adds a "
                                           "picture of your signature, not a digital signature."),
                            content);
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = note->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note->setFont(caption);
    row->addWidget(note, 1);
    row->addSpacing(16);
    m_busy = new QProgressBar(content);
    m_busy->setRange(0, 0);
    m_busy->setFixedWidth(60);
    m_busy->setTextVisible(false);
    row->addWidget(m_busy);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), content);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &PDFSigningWindow::reject);
    m_saveButton = new QPushButton(QStringLiteral("Save Signed Copy"), content);
    m_saveButton->setObjectName(QStringLiteral("save"));
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &PDFSigningWindow::saveCopy);
    row->addWidget(m_cancel);
    row->addWidget(m_saveButton);
    footer->addLayout(row);
    column->addLayout(footer);
    return content;
}

QWidget *PDFSigningWindow::buildFailure(PDFSignerError::Failure failure)
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addStretch(1);
    auto *symbol = new QLabel(content);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setProperty("symbol", failureSymbol(failure));
    symbol->setPixmap(paneSymbol(failureSymbol(failure), symbol).pixmap(40, 40));
    column->addWidget(symbol);
    auto *text = new QLabel(failureText(failure), content);
    text->setObjectName(QStringLiteral("failure"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QFont title = text->font();
    title.setPointSizeF(title.pointSizeF() * 1.25);
    text->setFont(title);
    text->setFixedWidth(440); // wrapped lines need a width to measure their height
    text->setMinimumHeight(text->heightForWidth(440));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), content);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    row->addWidget(ok);
    column->addLayout(row);
    return content;
}

void PDFSigningWindow::sync()
{
    if (!m_session || !m_saveButton)
        return;
    const bool saving = m_session->saving();
    m_remove->setEnabled(m_session->selected().has_value());
    m_hint->setText(m_session->placements().empty()
                        ? QStringLiteral("Add a signature, then drag it where it goes.")
                        : QStringLiteral("Drag to move. Drag the corner to resize; Shift changes its proportions."));
    m_errorRow->setVisible(m_session->errorMessage().has_value());
    m_error->setText(m_session->errorMessage().value_or(QString()));
    m_busy->setVisible(saving);
    m_saveButton->setEnabled(!m_session->placements().empty() && !saving);
}

bool PDFSigningWindow::shownPageHasRoom()
{
    const auto centre = m_pageView->visibleCenter();
    const int page = centre ? centre->first : 0;
    if (page < 0 || page >= int(m_session->pages().size()) || m_session->pages()[std::size_t(page)].hasRoom())
        return true;
    m_session->setErrorMessage(noRoomText);
    return false;
}

void PDFSigningWindow::place(const Signature &signature)
{
    if (!m_session || !m_pageView || !shownPageHasRoom())
        return;
    const auto centre = m_pageView->visibleCenter();
    m_session->add(signature, centre ? centre->first : 0, centre ? std::optional<QPointF>(centre->second) : std::nullopt);
    m_overlay->focusPlacements();
}

void PDFSigningWindow::addSignature()
{
    if (!m_session || m_session->openFailure() || !m_pageView || !shownPageHasRoom())
        return;
    QPointer<PDFSigningWindow> self(this);
    const auto placeOrCapture = [self](std::optional<Signature> chosen) {
        if (!self)
            return;
        if (chosen) {
            self->place(*chosen);
            return;
        }
        self->capture([self](std::optional<Signature> captured) {
            if (self && captured)
                self->place(*captured);
        });
    };
    whenFinished(this, m_service.refresh(), [this, placeOrCapture](QFuture<void>) {
        const std::vector<Signature> &signatures = m_service.signatures();
        if (signatures.size() == 1) {
            place(signatures.front());
        } else if (signatures.empty()) {
            placeOrCapture(std::nullopt);
        } else {
            QMenu *menu = m_service.pickerMenu(placeOrCapture, this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            showMenu(menu);
        }
    });
}

void PDFSigningWindow::saveCopy()
{
    if (!m_session || m_session->saving() || m_session->placements().empty())
        return;
    m_session->setSaving(true);
    m_session->setErrorMessage(std::nullopt);
    m_saving = m_save();
    whenFinished(this, m_saving, [this](QFuture<QString> done) {
        // Cancelled: the window has ended already.
        if (!m_session || m_finished)
            return;
        std::optional<QString> message;
        try {
            const QString name = resultOf(done);
            m_session->setSaving(false);
            finish(name);
            return;
        } catch (const PDFSignerError &error) {
            message = failureText(error.failure());
        } catch (const SignatureService::SigningError &) {
            message = goneText;
        } catch (const AppError &) {
            qCCritical(logApp, "Saving a signed PDF failed");
            message = QStringLiteral("Couldn't sign the PDF.");
        } catch (const SignatureError &) {
            qCCritical(logApp, "Saving a signed PDF failed");
            message = QStringLiteral("Couldn't sign the PDF.");
        } catch (const QException &) {
            qCCritical(logApp, "Saving a signed PDF failed");
            message = QStringLiteral("Couldn't sign the PDF.");
        }
        m_session->setSaving(false);
        m_session->setErrorMessage(message);
    });
}

void PDFSigningWindow::reject()
{
    // Cancel, Escape and the close button stop a save that hasn't put its copy into the note;
    // one that has (its answer not yet read) ends as saved, so the user is told where it went.
    if (m_session && m_session->saving()) {
        if (m_saving.isFinished() && !m_saving.isCanceled() && m_saving.resultCount() > 0) {
            finish(resultOf(m_saving));
            return;
        }
        m_saving.cancel();
    }
    finish(std::nullopt);
}

void PDFSigningWindow::finish(std::optional<QString> name)
{
    if (m_finished)
        return;
    m_finished = true;
    hide();
    deleteLater();
    if (m_completion)
        m_completion(std::move(name));
}

void installSignatureWindows()
{
    SignatureWindows windows;
    windows.capture = [](SignatureService &service, QWidget *parent,
                         std::function<void(std::optional<Signature>)> done) {
        SignatureCaptureWindow::present(service, SignatureCaptureModel::Purpose::use(), parent, std::move(done));
    };
    windows.sign = [](PDFSigningSession *session, SignatureService &service, QWidget *parent,
                      std::function<QFuture<QString>()> save, std::function<void(std::optional<QString>)> completion) {
        PDFSigningWindow::present(session, service, parent, std::move(save), std::move(completion));
    };
    SignatureWindows::install(std::move(windows));
}

PDFSigningWindow::~PDFSigningWindow() { m_outside.cut(); }

} // namespace tovra
