/*
 * Shows a pairing code as a QR picture for a limited time and ends the pairing when the sheet goes
 * away. showCode() starts the pairing in the session and runs a sync, present() then draws the
 * code and starts the timer, and expire() closes the sheet when time is up. Accepting, rejecting
 * and expiry all pass through done(), which ends the pairing; the destructor covers a sheet
 * destroyed without it. m_ended keeps that to one call and tells a late present() to stop.
 * refresh() sets the widgets from m_code, m_ends, m_error and m_working.
 */
#include "TovraNotes/Views/Encryption/PairDeviceSheet.h"

#include "TovraCrypto/RecoveryKey.h"
#include "TovraCrypto/VaultCryptoError.h"
#include "TovraFoundation/ShortTimes.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Views/Encryption/VaultSheetParts.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <qrencode.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace tovra {

namespace {

// Pixels per module in the drawn image; refresh() scales the result to the label afterwards.
constexpr int moduleSize = 8;
// The white margin on each side, in modules. A QR code needs four for a scanner to find its edges,
// also when the window behind it is dark.
constexpr int quietModules = 4;

QLabel *pairSecondary(const QString &text, QWidget *parent)
{
    QLabel *label = VaultSheetParts::wrapped(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Has no size and lets mouse events through, so as a child it changes neither the layout nor the
// clicks of its window.
PrivateWindow::PrivateWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("privateWindow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

// Gives a null image when encoding or allocation fails; callers test it with isNull().
QImage PairDeviceSheet::qrImage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The bytes are passed with their length, and version 0 lets the library pick the smallest
    // symbol that fits. Level M still reads with roughly 15% of the symbol damaged. The library
    // allocates the result, so it has to be released with QRcode_free, which the pointer does on
    // each way out.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    // The margin counts twice, once per side: a symbol 21 modules wide gives (21 + 8) * 8 = 232
    // pixels.
    const int side = (code->width + 2 * quietModules) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // A new QImage has undefined pixels. The fill supplies the margin and the light modules, so
    // the loop paints just the dark ones.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Modules are stored row by row, hence y * width + x. The margin shifts each of them: module
    // (0, 0) starts at pixel (32, 32).
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            // The lowest bit of each module byte: 1 is dark.
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + quietModules) * moduleSize, (y + quietModules) * moduleSize, moduleSize,
                                 moduleSize, Qt::black);
    return image;
}

PairDeviceSheet::PairDeviceSheet(VaultSession *session, Sync sync, QWidget *parent)
    : QDialog(parent), m_session(session), m_sync(std::move(sync))
{
    setObjectName(QStringLiteral("pairDevice"));
    // Taller than the other sheets: the 200 px code must stay whole above four lines of warning.
    QVBoxLayout *column = VaultSheetParts::column(this, QStringLiteral("Add iPhone or iPad"), 520, 440, 14);
    // Needs no pointer kept: the sheet is its parent and deletes it.
    new PrivateWindow(this);
    const QString place = m_sync.place.value_or(QStringLiteral("your cloud service"));

    m_shown = new QWidget(this);
    auto *shownRow = new QHBoxLayout(m_shown);
    shownRow->setContentsMargins(0, 0, 0, 0);
    shownRow->setSpacing(18);
    m_picture = new QLabel(m_shown);
    m_picture->setObjectName(QStringLiteral("qr"));
    // The same 200 by 200 that refresh() scales the code to; change both together.
    m_picture->setFixedSize(200, 200);
    shownRow->addWidget(m_picture, 0, Qt::AlignTop);
    auto *instructions = new QVBoxLayout;
    instructions->setSpacing(8);
    instructions->addWidget(VaultSheetParts::wrapped(
        QStringLiteral("On your iPhone or iPad, open TovraNotes \u203A Settings \u203A Storage & Sync \u203A Join "
                       "Encrypted Notes, and tap Scan Code on Your Computer."),
        m_shown));
    m_until = pairSecondary(QString(), m_shown);
    instructions->addWidget(m_until);
    instructions->addStretch();
    shownRow->addLayout(instructions, 1);
    column->addWidget(m_shown);

    // arg() replaces both %1 marks with the place.
    m_explanation = VaultSheetParts::wrapped(
        QStringLiteral("Your iPhone or iPad joins your encrypted notes through %1, with a code from this computer "
                       "instead of the passphrase. Connect it to %1 first (Settings \u203A Storage & Sync on the "
                       "phone).")
            .arg(place),
        this);
    column->addWidget(m_explanation);
    column->addWidget(pairSecondary(
        QStringLiteral("The code unlocks your notes like your recovery key: anyone who sees it and can read your %1 "
                       "(its file history too) could open them, even after it stops working here. Show it only to "
                       "your own device; don't photograph it or share your screen.")
            .arg(place),
        this));
    m_errorLabel = VaultSheetParts::errorLine(this);
    column->addWidget(m_errorLabel);
    QHBoxLayout *buttons = VaultSheetParts::buttonRow(column);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_show = new QPushButton(this);
    m_show->setObjectName(QStringLiteral("showCode"));
    m_done = new QPushButton(QStringLiteral("Done"), this);
    for (QPushButton *b : {m_cancel, m_show, m_done})
        buttons->addWidget(b);
    connect(m_cancel, &QPushButton::clicked, this, &PairDeviceSheet::reject);
    connect(m_done, &QPushButton::clicked, this, &PairDeviceSheet::accept);
    connect(m_show, &QPushButton::clicked, this, &PairDeviceSheet::showCode);

    m_expiry = new QTimer(this);
    m_expiry->setSingleShot(true);
    // The code ends at the time the sheet shows, not up to a second after it.
    m_expiry->setTimerType(Qt::PreciseTimer);
    // The timer is started in present(), when the code appears, not when the pairing begins.
    connect(m_expiry, &QTimer::timeout, this, &PairDeviceSheet::expire);
    refresh();
}

// done() sets m_ended when it ends the pairing, so a sheet closed the usual way doesn't end it a
// second time here.
PairDeviceSheet::~PairDeviceSheet()
{
    // Closed without done() (the sheet destroyed with its window): the code stops all the same.
    if (!m_ended && m_session)
        m_session->endPairing(true);
}

QPushButton *PairDeviceSheet::primaryButton() const { return m_code.isNull() ? m_show : m_done; }

// Milliseconds until the sheet closes itself, or -1 while no countdown runs.
int PairDeviceSheet::closesIn() const { return m_expiry->isActive() ? m_expiry->remainingTime() : -1; }

void PairDeviceSheet::refresh()
{
    // The picture and its end time must both be there, since the text beside the code names the
    // time.
    const bool showing = !m_code.isNull() && m_ends.has_value();
    m_shown->setVisible(showing);
    m_explanation->setVisible(!showing);
    if (showing) {
        // The fast transformation doesn't blend neighbouring pixels, so the modules stay pure
        // black and white for the scanner.
        m_picture->setPixmap(QPixmap::fromImage(
            m_code.scaled(200, 200, Qt::KeepAspectRatio, Qt::FastTransformation)));
        // m_ends is in seconds since 1970 and Qt wants milliseconds: 1000.5 becomes 1000500. The
        // result is in local time, as the user reads it.
        const QTime end = QDateTime::fromMSecsSinceEpoch(qint64(*m_ends * 1000)).time();
        m_until->setText(QStringLiteral("The code works until %1, or until you close this window.")
                             .arg(shortTime(QLocale(), end)));
    }
    VaultSheetParts::show(m_errorLabel, m_error);
    const bool codeSet = !m_code.isNull();
    m_cancel->setVisible(!codeSet);
    m_show->setVisible(!codeSet);
    m_done->setVisible(codeSet);
    m_show->setText(m_working ? QStringLiteral("Preparing\u2026") : QStringLiteral("Show Code"));
    m_show->setEnabled(!m_working);
    VaultSheetParts::makeDefault(this, primaryButton());
    emit changed();
}

void PairDeviceSheet::showCode()
{
    // One code per sheet: a second click during the preparation, or a call once a code is up,
    // would otherwise start another pairing.
    if (!m_session || m_working || !m_code.isNull())
        return;
    // Stays set across the sync and is cleared in present() or in one of the error branches, each
    // of which calls refresh() to enable the button again.
    m_working = true;
    m_error.reset();
    refresh();
    QString codeText;
    try {
        codeText = PairingCode::text(m_session->startPairing(clock()));
    } catch (const VaultCryptoError &error) {
        m_working = false;
        // The malformed kind is what the user sees as another computer's pairing in progress;
        // other kinds get the message about saving.
        m_error = error.kind() == VaultCryptoError::Kind::malformed
            ? QStringLiteral("Another computer is adding a device right now. Try again in a few minutes.")
            : QStringLiteral("TovraNotes couldn't save the pairing key (is the disk full?). Try again in a moment.");
        refresh();
        return;
    } catch (const AppError &error) {
        qCWarning(logVault, "Starting a pairing failed: %s", typeid(error).name());
        m_working = false;
        m_error = QStringLiteral("TovraNotes couldn't save the pairing key (is the disk full?). Try again in a moment.");
        refresh();
        return;
    }
    // The new key slot has to reach the storage place, where the phone reads it.
    QFuture<void> synced = m_sync.syncNow ? m_sync.syncNow() : QtFuture::makeReadyFuture();
    // Without a sync function the ready future takes the same path. The outcome of the future
    // isn't read here; present() asks m_sync.failed() instead. The text is captured by value
    // because it has to outlast this call.
    whenFinished(this, synced, [this, codeText](QFuture<void>) { present(codeText); });
}

void PairDeviceSheet::present(const QString &codeText)
{
    // Closed while the sync ran: the pairing is already over.
    if (m_ended)
        return;
    // A failed sync doesn't hold the code back: it is shown together with the error, as a later
    // sync can still bring the key slot to the phone.
    if (m_sync.failed && m_sync.failed())
        m_error = QStringLiteral("TovraNotes couldn't reach %1; the phone can't join until it can.")
                      .arg(m_sync.place.value_or(QStringLiteral("the provider")));
    m_code = qrImage(codeText);
    // Asked again now because time passed during the sync: the countdown uses the session's own
    // end time, and stays off if the session no longer has a pairing.
    const std::optional<VaultSession::Pairing> pairing = m_session ? m_session->pairing() : std::nullopt;
    m_ends = pairing ? std::optional<double>(pairing->ends) : std::nullopt;
    m_working = false;
    if (m_ends) {
        // An end already past gives 0, so the sheet closes on the next turn of the event loop.
        // With 120.5 seconds left the timer gets 120500 ms. The upper bound matters because
        // converting a double too large for int is undefined.
        const double left = std::max(0.0, *m_ends - clock().secondsSince1970);
        m_expiry->start(int(std::min(left * 1000.0, double(std::numeric_limits<int>::max()))));
    } else {
        m_expiry->stop();
    }
    refresh();
}

// reject() leads through QDialog to done(), so an expired code ends its pairing the same way as a
// cancelled one.
void PairDeviceSheet::expire()
{
    m_expiry->stop();
    reject();
}

// The common end of accept() and reject(), both of which QDialog routes here. It also ends a
// pairing whose code isn't on screen yet because the sync is still running.
void PairDeviceSheet::done(int result)
{
    m_expiry->stop();
    if (!m_ended && m_session) {
        // Set before the session is called, so nothing that runs from there on ends the pairing
        // again, and a present() still waiting for its sync returns at once.
        m_ended = true;
        m_session->endPairing(true);
    }
    QDialog::done(result);
}

} // namespace tovra
