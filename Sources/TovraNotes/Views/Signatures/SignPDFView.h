// Views/Signatures/ holds the signatures' screens: capturing one, keeping them, and signing a PDF with one.
// The PDF signing window: the pages in one continuous column (`PDFPageView`), the placements
// drawn and edited above them (`SignaturePlacementOverlay`), the toolbar, the footer with the
// save, and the failure screen for a file that can't be signed. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCore/Signatures.h"
#include "TovraInk/PDFSigner.h"
#include "TovraNotes/Services/PDFSigningSession.h"
#include "TovraNotes/Views/Signatures/PDFPageView.h"
#include "TovraNotes/Views/Signatures/SignaturePlacementOverlay.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tovra {

class SignatureService;

class PDFSigningWindow : public QDialog {
    Q_OBJECT
public:
    // The name of the saved copy; fails with PDFSignerError, SignatureService::SigningError or
    // another error. Cancelled when the user cancels meanwhile: a save that stops then puts no
    // copy into the note.
    using Save = std::function<QFuture<QString>()>;

    // Window-modal over `parent`'s window, else centred. `completion` gets the saved copy's
    // name or none (Cancel, Escape, the close button, OK); never twice.
    static PDFSigningWindow *present(PDFSigningSession *session, SignatureService &service, QWidget *parent, Save save,
                                     std::function<void(std::optional<QString>)> completion);

    PDFSigningWindow(PDFSigningSession *session, SignatureService &service, Save save, QWidget *parent);
    ~PDFSigningWindow() override;

    static QString failureText(PDFSignerError::Failure failure);
    static QString failureSymbol(PDFSignerError::Failure failure);
    static inline const QString goneText =
        QStringLiteral("The PDF is no longer in this note, so the signed copy wasn't added.");
    static inline const QString noRoomText = QStringLiteral("This page has no room for a signature.");

    PDFSigningSession &session() { return *m_session; }
    PDFPageView *pageView() const { return m_pageView; }
    SignaturePlacementOverlay *overlay() const { return m_overlay; }

    // Places the signature at the visible centre and focuses the placements; on a page without
    // room, says so instead.
    void place(const Signature &signature);
    // Add Signature: none saved opens the capture, one is placed, more show the menu; nothing
    // but the reason on a page without room.
    void addSignature();
    void saveCopy();

    // Seams for tests: the capture window and where the picker menu shows.
    std::function<void(std::function<void(std::optional<Signature>)>)> capture;
    std::function<void(QMenu *)> showMenu;

public slots:
    void reject() override;

private:
    QWidget *buildEditor();
    QWidget *buildFailure(PDFSignerError::Failure failure);
    void finish(std::optional<QString> name);
    void sync();
    // Whether the page shown can take a signature; says why not where it can't.
    bool shownPageHasRoom();

    QPointer<PDFSigningSession> m_session;
    SignatureService &m_service;
    Save m_save;
    QFuture<QString> m_saving; // the save running, or the last one
    std::function<void(std::optional<QString>)> m_completion;
    bool m_finished = false;
    PDFPageView *m_pageView = nullptr;
    SignaturePlacementOverlay *m_overlay = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_error = nullptr;
    QProgressBar *m_busy = nullptr;
    OutsideConnections m_outside;
};

// Gives the signature service its windows (capture and signing); once, at start.
void installSignatureWindows();

} // namespace tovra
