// The Signatures pane of the Settings window: the saved signatures with their pictures, names
// and sizes, rename, replace and delete (with an offer to undo the delete), the service's last
// error, and the empty state that adds the first signature. Everything shown is read from the
// signature service; the list is read again whenever the pane shows. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCore/Signatures.h"

#include <QtWidgets/QWidget>

class QVBoxLayout;

namespace tovra {

class SignatureService;

class SignatureSettingsView : public QWidget {
    Q_OBJECT
public:
    // `service` outlives the pane.
    explicit SignatureSettingsView(SignatureService &service, QWidget *parent = nullptr);
    ~SignatureSettingsView() override;

    // The picture a row shows: the dark variant in a dark appearance when there is one, else
    // the picture; none (a spinner) without a picture.
    static const QImage *chosenPicture(const QImage *picture, const QImage *darkPicture, bool dark);
    // "600 × 200 pixels".
    static QString sizeText(const Signature &signature);

    void add();
    void replace(const Signature &signature);
    void rename(const Signature &signature);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    SignatureService &m_service;
    QVBoxLayout *m_list;
    QWidget *m_deleted;
    QWidget *m_error;
    OutsideConnections m_outside;
};

} // namespace tovra
