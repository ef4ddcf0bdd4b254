// The "New Signature" window: a title naming the capture's stage over the step of that stage
// (where the photo comes from, the corners on the photo, the ink on light and dark with its
// name, or why no ink was found), all drawn from the capture model and changing it only through
// its operations. Main thread only.
#pragma once

#include "TovraNotes/Services/SignatureCapture.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPainter;
class QPushButton;
class QStackedWidget;

namespace tovra {

class SignatureService;

// A pen stroke standing for a signature, fitted into `box`.
void paintSignatureGlyph(QPainter &painter, const QRectF &box, const QColor &color, double width);

class SignatureCaptureWindow : public QDialog {
    Q_OBJECT
public:
    // Opens the window, window-modal over `parent` or centred on the screen without one.
    // `completion` gets the saved signature, or none after Cancel or Escape; never twice, and
    // never after the close button.
    static SignatureCaptureWindow *present(SignatureService &service, SignatureCaptureModel::Purpose purpose,
                                           QWidget *parent,
                                           std::function<void(std::optional<Signature>)> completion);

    SignatureCaptureWindow(SignatureService &service, SignatureCaptureModel::Purpose purpose, QWidget *parent);
    SignatureCaptureModel &model() { return *m_model; }
    // The heading of each stage.
    static QString title(const SignatureCaptureModel::Stage &stage);
    // What the failure step says, and the symbol it shows.
    static QString failureMessage(InkError::Failure failure);
    static QString failureSymbol(InkError::Failure failure);
    // The system beep; tests count it instead.
    std::function<void()> beep;
    // Paste: in the source and failure steps the clipboard is loaded; elsewhere, or with nothing
    // usable on it, a beep.
    void paste();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void stageChanged();
    QWidget *sourceStep();
    QWidget *cropStep();
    QWidget *previewStep();
    QWidget *failureStep();
    void chooseFile();

    SignatureCaptureModel *m_model;
    QLabel *m_title;
    QStackedWidget *m_steps;
    QWidget *m_source, *m_crop, *m_preview, *m_failure;
    QPushButton *m_defaults[4] = {}; // by step, in the stack's order
};

} // namespace tovra
