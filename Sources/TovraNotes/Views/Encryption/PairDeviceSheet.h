// Adding a phone or tablet to the unlocked library: Show Code adds a pairing key that works for
// 600 s, syncs so the key slot reaches the storage place, and shows the key's pairing code as a
// QR picture. The sheet closes by itself when the code stops working, and however it closes it
// ends the pairing. Main thread.
#pragma once

#include "TovraFoundation/Instant.h"

#include <QtCore/QFuture>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace tovra {

class VaultSession;

// Would keep its window out of screen captures. Neither X11 nor Wayland lets a window refuse
// capture, so here it is only the marker, drawing nothing and taking no input.
class PrivateWindow : public QWidget {
    Q_OBJECT
public:
    explicit PrivateWindow(QWidget *parent = nullptr);
};

class PairDeviceSheet : public QDialog {
    Q_OBJECT
public:
    // What the sheet asks of the sync service.
    struct Sync {
        std::function<QFuture<void>()> syncNow; // a forced sync; none: nothing to wait for
        std::function<bool()> failed;           // the sync service is in its error state
        std::optional<QString> place;           // the primary storage place's name
    };
    PairDeviceSheet(VaultSession *session, Sync sync, QWidget *parent = nullptr);
    ~PairDeviceSheet() override;

    // The QR code of `text`'s UTF-8 bytes, level M, 8 pixels a module and a quiet zone of 4
    // modules, black on white; null when it can't be made.
    static QImage qrImage(const QString &text);

    // The wall clock the pairing starts and ends by.
    std::function<Instant()> clock = [] { return Instant::now(); };

    QPushButton *primaryButton() const;
    bool working() const { return m_working; }
    const QImage &code() const { return m_code; }
    const std::optional<double> &ends() const { return m_ends; }
    const std::optional<QString> &error() const { return m_error; }
    // Milliseconds until the sheet closes by itself; -1 when it won't.
    int closesIn() const;

    // Show Code.
    void showCode();
    // The code stopped working: the sheet closes.
    void expire();

signals:
    void changed();

public slots:
    void done(int result) override;

private:
    void refresh();
    void present(const QString &codeText);

    VaultSession *m_session;
    Sync m_sync;
    bool m_working = false;
    bool m_ended = false;
    QImage m_code;
    std::optional<double> m_ends;
    std::optional<QString> m_error;

    QLabel *m_picture = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_until = nullptr;
    QWidget *m_shown = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_show = nullptr;
    QPushButton *m_done = nullptr;
    QTimer *m_expiry = nullptr;
};

} // namespace tovra
