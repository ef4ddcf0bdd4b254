/*
 * Leads the user from an explanation through a passphrase, a recovery key, a check of that key and
 * a preview to the encryption itself, one stacked page per step. next() is the way forward and
 * canContinue() its gate; making keys, measuring and encrypting run on the shared pool and come
 * back through continuations on the main thread. The keys from makeKeys() stay in m_created, so
 * the recovery key the user confirmed belongs to the keys encrypt() hands to the migration.
 * refresh() draws the widgets from the members and emits changed(), so changes of state end in a
 * call to it.
 */
#include "TovraNotes/Views/Encryption/EnableEncryptionSheet.h"

#include "TovraNotes/Support/PoolWork.h"

#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Support/SecretCopy.h"
#include "TovraNotes/Views/Encryption/RecoveryKeyGrid.h"
#include "TovraNotes/Views/Encryption/VaultSheetParts.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtCore/QPromise>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSettings>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace tovra {

namespace {

// Counts characters as a reader sees them, not UTF-16 units: an "e" followed by a combining accent
// is one. The finder starts at 0 and stops at the end of each cluster, so "abc" gives the
// boundaries 1, 2 and 3, hence 3, and an empty text gives 0.
int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The text is taken as HTML, so whatever isn't markup has to be escaped by the caller, as
// showPreview() does.
QLabel *paragraph(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    return label;
}

// Counted in thousands, as the desktop and the rest of the application count file sizes.
QString sizeText(std::int64_t bytes)
{
    // One decimal in the default locale's number format: 1,500,000 bytes are 1.5 MB.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

const QString sharedKey = QStringLiteral("vault.sharedDevice");
} // namespace

// Builds all the pages at once and leaves blank what isn't known yet: the key grid, the two group
// labels and the preview text are filled in as their steps are reached. The host must be set,
// because encrypt() calls it without a check.
EnableEncryptionSheet::EnableEncryptionSheet(std::shared_ptr<EncryptionHost> host, QString dataDirectory, QString databasePath,
                                             std::shared_ptr<const FileCalls> files, QWidget *parent)
    : QDialog(parent), m_host(std::move(host)), m_data(std::move(dataDirectory)), m_database(std::move(databasePath)),
      m_files(std::move(files))
{
    relaunch = [] { Relaunch::now(); };
    setObjectName(QStringLiteral("enableEncryption"));
    setWindowTitle(QStringLiteral("Encrypt Your Notes"));
    setFixedSize(560, 520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Encrypt Your Notes"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    // Pages must be added in the order of the Step values, since setStep() uses the value as the
    // page index. A new step needs its page at the same place.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    // Explain.
    auto *explain = new QWidget(m_pages);
    auto *explainColumn = new QVBoxLayout(explain);
    explainColumn->setContentsMargins(0, 0, 0, 0);
    explainColumn->setSpacing(10);
    explainColumn->addWidget(paragraph(
        QStringLiteral("Everything in your library will be encrypted on this computer before it is stored: notes and "
                       "their titles, tags, notebooks, tasks, attachments and the search index."),
        explain));
    explainColumn->addWidget(paragraph(QStringLiteral("You choose a <b>vault passphrase</b>: it unlocks your notes. It "
                                                      "isn't your computer's password, and TovraNotes never stores it."),
                                       explain));
    explainColumn->addWidget(paragraph(
        QStringLiteral("You also get a <b>recovery key</b>, shown once. If you forget the passphrase, it is the only way "
                       "back in. Nobody can reset either: without them, your notes can't be decrypted by anyone, "
                       "including you."),
        explain));
    QLabel *copies = paragraph(QStringLiteral("Encryption doesn't protect notes that are already unlocked from malware "
                                              "or someone using this computer, and copies made before (backups, "
                                              "exports) stay as they are."),
                               explain);
    copies->setForegroundRole(QPalette::PlaceholderText);
    explainColumn->addWidget(copies);
    explainColumn->addStretch();
    m_pages->addWidget(explain);

    // Passphrase.
    auto *passphrase = new QWidget(m_pages);
    auto *passphraseColumn = new QVBoxLayout(passphrase);
    passphraseColumn->setContentsMargins(0, 0, 0, 0);
    passphraseColumn->setSpacing(10);
    passphraseColumn->addWidget(paragraph(
        QStringLiteral("Choose a vault passphrase. Long is better than complicated: four or more unrelated words are "
                       "easy to remember and hard to guess. Your password manager can make and keep one."),
        passphrase));
    m_passphrase = VaultSheetParts::secureField(QStringLiteral("Vault passphrase"), QStringLiteral("passphrase"), passphrase);
    m_confirmation = VaultSheetParts::secureField(QStringLiteral("Type it again"), QStringLiteral("confirmation"), passphrase);
    m_strength = new QLabel(passphrase);
    m_strength->setObjectName(QStringLiteral("strength"));
    QFont callout = m_strength->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    m_strength->setFont(callout);
    passphraseColumn->addWidget(m_passphrase);
    passphraseColumn->addWidget(m_confirmation);
    passphraseColumn->addWidget(m_strength);
    passphraseColumn->addStretch();
    m_pages->addWidget(passphrase);

    // Recovery key.
    auto *recovery = new QWidget(m_pages);
    auto *recoveryColumn = new QVBoxLayout(recovery);
    recoveryColumn->setContentsMargins(0, 0, 0, 0);
    recoveryColumn->setSpacing(12);
    recoveryColumn->addWidget(paragraph(QStringLiteral("This is your recovery key. Write it down or save it somewhere "
                                                       "safe, away from this computer. It is shown only now."),
                                        recovery));
    // Stays empty until makeKeys() has a key to show, and is emptied again before another grid
    // goes in.
    m_gridHolder = new QVBoxLayout;
    recoveryColumn->addLayout(m_gridHolder);
    auto *keyButtons = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("Copy"), recovery);
    copy->setObjectName(QStringLiteral("copyKey"));
    auto *saveFile = new QPushButton(QStringLiteral("Save as File\u2026"), recovery);
    keyButtons->addWidget(copy);
    keyButtons->addWidget(saveFile);
    keyButtons->addStretch();
    recoveryColumn->addLayout(keyButtons);
    m_sharedWarning = new QLabel(QStringLiteral("This computer is shared: don't leave the recovery key on it."), recovery);
    showInTint(m_sharedWarning, TextTint::orange);
    // Read once, while the sheet is built; a missing setting counts as not shared.
    m_sharedWarning->setVisible(QSettings().value(sharedKey, false).toBool());
    recoveryColumn->addWidget(m_sharedWarning);
    m_saved = new QCheckBox(QStringLiteral("I've saved my recovery key"), recovery);
    recoveryColumn->addWidget(m_saved);
    recoveryColumn->addStretch();
    m_pages->addWidget(recovery);
    // The button exists before the keys do, hence the test. The key's text is formed at the click
    // and isn't held by the connection.
    connect(copy, &QPushButton::clicked, this, [this] {
        if (m_created)
            SecretCopy::copy(m_created->recoveryKey.formatted());
    });
    connect(saveFile, &QPushButton::clicked, this, [this] {
        if (m_created)
            RecoveryKeyActions::save(m_created->recoveryKey.formatted(), this);
    });

    // Confirm.
    auto *confirm = new QWidget(m_pages);
    auto *confirmColumn = new QVBoxLayout(confirm);
    confirmColumn->setContentsMargins(0, 0, 0, 0);
    confirmColumn->setSpacing(10);
    confirmColumn->addWidget(paragraph(QStringLiteral("To be sure it's saved, type two of its groups."), confirm));
    // Two questions, matching the two indices in m_checks; next() writes the labels once the
    // groups are drawn.
    for (std::size_t p = 0; p < 2; ++p) {
        m_answerLabels[p] = new QLabel(confirm);
        m_answers[p] = new QLineEdit(confirm);
        m_answers[p]->setObjectName(QStringLiteral("answer%1").arg(p));
        m_answers[p]->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_answers[p]->setFixedWidth(200);
        // Read by the group it asks for.
        m_answerLabels[p]->setBuddy(m_answers[p]);
        confirmColumn->addWidget(m_answerLabels[p]);
        confirmColumn->addWidget(m_answers[p]);
        connect(m_answers[p], &QLineEdit::textChanged, this, &EnableEncryptionSheet::refresh);
    }
    confirmColumn->addStretch();
    m_pages->addWidget(confirm);

    // Preview.
    auto *preview = new QWidget(m_pages);
    auto *previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(8);
    m_measuring = new QProgressBar(preview);
    // An empty range makes Qt show a busy bar without a percentage, as the measuring reports no
    // progress.
    m_measuring->setRange(0, 0);
    m_measuring->setTextVisible(false);
    m_previewText = paragraph(QString(), preview);
    m_previewText->setObjectName(QStringLiteral("previewText"));
    previewColumn->addWidget(m_measuring);
    previewColumn->addWidget(m_previewText);
    previewColumn->addStretch();
    m_pages->addWidget(preview);

    // Encrypting.
    auto *encrypting = new QWidget(m_pages);
    auto *encryptingColumn = new QVBoxLayout(encrypting);
    encryptingColumn->setContentsMargins(0, 0, 0, 0);
    encryptingColumn->setSpacing(10);
    m_progressBar = new QProgressBar(encrypting);
    // Thousandths of the whole, filled by refresh(): a fraction of 0.5 is 500.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressLabel = new QLabel(encrypting);
    m_progressLabel->setForegroundRole(QPalette::PlaceholderText);
    QLabel *paused = paragraph(QStringLiteral("Editing is paused until it's done. Don't quit TovraNotes; if it stops, "
                                              "nothing is lost."),
                               encrypting);
    paused->setForegroundRole(QPalette::PlaceholderText);
    encryptingColumn->addWidget(m_progressBar);
    encryptingColumn->addWidget(m_progressLabel);
    encryptingColumn->addWidget(paused);
    encryptingColumn->addStretch();
    m_pages->addWidget(encrypting);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    showInTint(m_errorLabel, TextTint::red);
    column->addWidget(m_errorLabel);
    column->addStretch();
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_next = new QPushButton(this);
    m_next->setObjectName(QStringLiteral("next"));
    m_next->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_next);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &EnableEncryptionSheet::reject);
    connect(m_next, &QPushButton::clicked, this, &EnableEncryptionSheet::next);
    connect(m_passphrase, &QLineEdit::textChanged, this, &EnableEncryptionSheet::refresh);
    connect(m_confirmation, &QLineEdit::textChanged, this, &EnableEncryptionSheet::refresh);
    connect(m_saved, &QCheckBox::toggled, this, &EnableEncryptionSheet::refresh);
    // Has to come after all the widgets are made, because refresh() reads and sets them on
    // whichever page they are.
    refresh();
}

EnableEncryptionSheet::~EnableEncryptionSheet() = default;

// Picks the line under the two fields; the first test that fits wins, so a mismatch hides any
// remark about length. It is advice, and canContinue() doesn't use it.
QString EnableEncryptionSheet::strength(const QString &passphrase, const QString &confirmation)
{
    // A space rather than nothing, so the label still holds a line of text.
    if (passphrase.isEmpty())
        return QStringLiteral(" ");
    // Compared in composed form, so an accented letter typed as one code point equals the same
    // letter typed as base and accent. An empty confirmation isn't a mismatch yet, but a
    // half-typed one is.
    if (!confirmation.isEmpty()
        && confirmation.normalized(QString::NormalizationForm_C) != passphrase.normalized(QString::NormalizationForm_C))
        return QStringLiteral("The two don't match.");
    const int characters = graphemes(passphrase);
    if (characters <= 9)
        return QStringLiteral("Short passphrases are easier to guess. Consider a few more words.");
    // Four words or 20 characters reach the top remark. "red fox den" has 3 words and 11
    // characters and is "Good"; "a red fox den" has 4 words and 13 characters and is strong.
    // Repeated spaces don't add words.
    if (passphrase.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= 3 && characters < 20)
        return QStringLiteral("Good. Longer is stronger.");
    return QStringLiteral("A strong passphrase.");
}

// Must keep the same limit as the short-passphrase test in strength(), since refresh() picks the
// colour of that line by it. An empty passphrase is weak too, but its line is blank. A weak
// passphrase is still accepted.
bool EnableEncryptionSheet::weak(const QString &passphrase)
{
    return graphemes(passphrase) <= 9;
}

QString EnableEncryptionSheet::normalisedGroup(const QString &typed)
{
    QString out;
    for (const QChar c : typed.toUpper()) {
        if (c.isSpace() || c == QLatin1Char('-'))
            continue;
        if (c == QLatin1Char('I') || c == QLatin1Char('L'))
            out += QLatin1Char('1');
        else if (c == QLatin1Char('O'))
            out += QLatin1Char('0');
        else
            out += c;
    }
    return out;
}

// Draws two different group indices from 0 to 13. Shuffling the whole list and taking its first
// two entries rules out a repeat, which two separate draws wouldn't. They are sorted so the
// questions follow the order of the key: a shuffle starting 9, 3 gives {3, 9}, shown as Group 4
// and Group 10.
std::array<int, 2> EnableEncryptionSheet::chooseChecks()
{
    std::array<int, 14> indices{};
    std::iota(indices.begin(), indices.end(), 0);
    std::shuffle(indices.begin(), indices.end(), *QRandomGenerator::system());
    std::array<int, 2> chosen{indices[0], indices[1]};
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// The leading bullet carries meaning: showPreview() paints a line without one red, as a reason the
// change can't go ahead. A new line that merely informs must start with the bullet, and the one on
// outside copies is recognised by its opening words.
QStringList EnableEncryptionSheet::previewLines(const EncryptionMigration::Preview &preview)
{
    QStringList lines;
    // The plural "s" is left out for exactly one, so 0 reads "0 attachments" and 1 reads "1
    // attachment".
    lines << QStringLiteral("\u2022 Your notes (%1) and %2 attachment%3 (%4) are encrypted and checked, then the "
                            "readable copy is removed.")
                 .arg(sizeText(preview.databaseBytes))
                 .arg(preview.attachments)
                 .arg(preview.attachments == 1 ? QString() : QStringLiteral("s"), sizeText(preview.attachmentBytes));
    if (preview.plaintextBackups >= 1)
        lines << QStringLiteral("\u2022 %1 readable backup%2 TovraNotes made before updates are removed too.")
                     .arg(preview.plaintextBackups)
                     .arg(preview.plaintextBackups == 1 ? QString() : QStringLiteral("s"));
    lines << QStringLiteral("\u2022 TovraNotes restarts and asks for your passphrase.");
    lines << QStringLiteral("\u2022 Copies outside TovraNotes stay readable: backups, exports, files you dragged out. "
                            "On an SSD, removed files can't be guaranteed erased.");
    // Both stopping lines can appear together. They use the same two tests as canContinue(), so a
    // red line goes with a disabled button.
    if (preview.tooLarge())
        lines << QStringLiteral("This library is too large to encrypt in this version (more than about 1.5 GB of "
                                "notes, not counting attachments): while unlocked, an encrypted library is kept in "
                                "memory.");
    if (!preview.enoughSpace())
        lines << QStringLiteral("Not enough free space: %1 are needed while both copies exist.")
                     .arg(sizeText(preview.neededBytes()));
    return lines;
}

// Worked out afresh from the widgets and members at each call. refresh() uses it for the button
// and next() asks again before acting, so the two can't disagree.
bool EnableEncryptionSheet::canContinue() const
{
    switch (m_step) {
    case Step::explain:
        return true;
    case Step::passphrase:
        // The same composed-form comparison as in strength(), so the button and the remark about a
        // mismatch agree.
        return !m_passphrase->text().isEmpty()
            && m_passphrase->text().normalized(QString::NormalizationForm_C)
                   == m_confirmation->text().normalized(QString::NormalizationForm_C);
    case Step::recovery:
        return m_saved->isChecked();
    case Step::confirm:
        // Being filled in is enough here; next() compares the answers, so the button doesn't give
        // away whether one is right during typing.
        return !m_answers[0]->text().isEmpty() && !m_answers[1]->text().isEmpty();
    case Step::preview:
        // m_preview is empty until the measuring is done, which holds the button back until the
        // sizes are known.
        return m_preview && m_preview->enoughSpace() && !m_preview->tooLarge();
    case Step::encrypting:
        return false;
    }
    return false;
}

QString EnableEncryptionSheet::nextTitle() const
{
    switch (m_step) {
    case Step::passphrase:
        return m_working ? QStringLiteral("Making Your Keys\u2026") : QStringLiteral("Continue");
    case Step::preview:
        return QStringLiteral("Encrypt Now");
    case Step::encrypting:
        return QString();
    default:
        return QStringLiteral("Continue");
    }
}

// m_step has to change before refresh(), which reads it. The error is left alone, so
// finishEncrypting() can set one and then go back a step with it showing.
void EnableEncryptionSheet::setStep(Step step)
{
    m_step = step;
    m_pages->setCurrentIndex(int(step));
    refresh();
}

void EnableEncryptionSheet::setError(const std::optional<QString> &error)
{
    m_error = error;
    refresh();
}

// Can be called at any time and as often as needed: it sets no text in the input fields, so it
// doesn't trigger itself through their textChanged signals.
void EnableEncryptionSheet::refresh()
{
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    const bool encrypting = m_step == Step::encrypting;
    m_cancel->setVisible(!encrypting);
    m_next->setVisible(!encrypting);
    m_next->setText(nextTitle());
    // canContinue() knows nothing of running work, so m_working is tested beside it; it keeps a
    // second press from making a second set of keys.
    m_next->setEnabled(canContinue() && !m_working);
    const QString passphrase = m_passphrase->text();
    m_strength->setText(strength(passphrase, m_confirmation->text()));
    // Orange while short, else the secondary colour.
    showInTint(m_strength, weak(passphrase) ? std::optional(TextTint::orange) : std::nullopt);
    m_strength->setForegroundRole(weak(passphrase) ? QPalette::WindowText : QPalette::PlaceholderText);
    m_measuring->setVisible(!m_preview);
    m_previewText->setVisible(m_preview.has_value());
    showPreview();
    m_progressBar->setValue(int(m_progress * 1000));
    m_progressLabel->setText(m_progressText);
    emit changed();
}

// Builds the preview as HTML from previewLines(). The colours go in as fixed values taken from the
// current palette, so the text has to be built again when the palette changes.
void EnableEncryptionSheet::showPreview()
{
    if (!m_preview)
        return;
    // The copies left readable in the secondary colour, what stops the change in red, each in
    // the shade of the scheme shown.
    const QPalette &shown = palette();
    const QString secondary = shown.color(QPalette::PlaceholderText).name();
    const QString red = tintColour(TextTint::red, shown).name();
    QString html = QStringLiteral("<b>What happens now:</b>");
    for (const QString &line : previewLines(*m_preview)) {
        const QString colour = !line.startsWith(QChar(0x2022))                        ? red
                               : line.startsWith(QStringLiteral("\u2022 Copies outside")) ? secondary
                                                                                       : QString();
        // Escaped because the label reads HTML. Both values go in with one call, so a percent sign
        // inside a line isn't taken for a placeholder.
        html += QStringLiteral("<p style=\"margin:6px 0;%1\">%2</p>")
                    .arg(colour.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(colour), line.toHtmlEscaped());
    }
    // Progress reports call refresh() again and again; the label isn't laid out anew while its
    // text is the same.
    if (html != m_previewText->text())
        m_previewText->setText(html);
}

// Qt sends this event once the new palette is in place, so showPreview() already picks the new
// shades. Before there is a preview it returns without doing anything.
void EnableEncryptionSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        showPreview();
}

void EnableEncryptionSheet::reject()
{
    // Once encrypting, the sheet stays until the change ends.
    if (m_step == Step::encrypting)
        return;
    QDialog::reject();
}

// Does the work of leaving the current step. explain and recovery move on at once, passphrase
// moves on when the keys are made, and confirm moves on when both answers fit. The test at the top
// also covers calls that don't come from the button.
void EnableEncryptionSheet::next()
{
    if (!canContinue() || m_working)
        return;
    m_error.reset();
    switch (m_step) {
    case Step::explain:
        setStep(Step::passphrase);
        return;
    case Step::passphrase:
        makeKeys();
        return;
    case Step::recovery:
        // Drawn on leaving the recovery page and kept after a wrong answer, so another try asks
        // for the same groups.
        m_checks = chooseChecks();
        for (std::size_t p = 0; p < 2; ++p) {
            // The indices start at 0 and the labels at 1: index 3 is Group 4.
            m_answerLabels[p]->setText(QStringLiteral("Group %1").arg(m_checks[p] + 1));
            m_answers[p]->clear();
        }
        setStep(Step::confirm);
        return;
    case Step::confirm: {
        // m_created is set by now, because the recovery page, the way to this step, is opened
        // after the keys were made.
        const QStringList groups = m_created->recoveryKey.groupStrings();
        for (std::size_t p = 0; p < 2; ++p) {
            // The message is the same for either answer and doesn't say which was wrong.
            if (normalisedGroup(m_answers[p]->text()) != groups.value(m_checks[p])) {
                setError(QStringLiteral("That doesn't match the recovery key. Check what you saved."));
                return;
            }
        }
        // The page is shown first, so the busy bar is seen while measure() works.
        setStep(Step::preview);
        measure();
        return;
    }
    case Step::preview:
        encrypt();
        return;
    case Step::encrypting:
        return;
    }
}

// Checks the length at once on the main thread, then makes the keys on the pool, as stretching the
// passphrase takes time. The sheet stays on this step until the result is in, and after a failure
// too, with the typed passphrase kept.
void EnableEncryptionSheet::makeKeys()
{
    const QString passphrase = m_passphrase->text();
    try {
        VaultKeyManager::checkPassphrase(passphrase);
    } catch (const VaultKeyManager::PassphraseError &) {
        setError(QStringLiteral("That passphrase is too long (at most 4,096 bytes)."));
        return;
    }
    m_working = true;
    refresh();
    // Copied here so the job doesn't read the sheet's member from another thread.
    const Argon2Parameters cost = argon2;
    QFuture<std::shared_ptr<VaultKeyManager::Created>> made = workOnPool<std::shared_ptr<VaultKeyManager::Created>>(
        [passphrase, cost] {
            // Held by a shared pointer, so the future, the sheet and later the encrypting job
            // share one set of keys. The vault gets a new random identifier each time.
            return std::make_shared<VaultKeyManager::Created>(
                VaultKeyManager::create(passphrase, QUuid::createUuid(), cost));
        });
    whenFinished(this, made, [this](QFuture<std::shared_ptr<VaultKeyManager::Created>> finished) {
        // Cleared before the result is looked at, so the button works again after a failure as
        // well.
        m_working = false;
        try {
            m_created = takeFinished(finished);
        } catch (const std::exception &error) {
            qCWarning(logVault, "Making the vault keys failed: %s", typeid(error).name());
            setError(QStringLiteral("TovraNotes couldn't make the keys."));
            return;
        }
        // takeAt() hands over the layout item without deleting it or its widget, so both are
        // deleted here; it returns null once the layout is empty, which ends the loop.
        while (QLayoutItem *item = m_gridHolder->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_gridHolder->addWidget(new RecoveryKeyGrid(m_created->recoveryKey.groupStrings(), this));
        setStep(Step::recovery);
    });
}

// Dropping the old preview first disables Encrypt Now until new sizes arrive. The job works on its
// own copy of the migration, so it doesn't use the sheet.
void EnableEncryptionSheet::measure()
{
    m_preview.reset();
    refresh();
    const EncryptionMigration migration(m_data, m_database, m_files);
    whenFinished(this, workOnPool<EncryptionMigration::Preview>([migration] { return migration.preview(); }),
                 [this](QFuture<EncryptionMigration::Preview> measured) {
                     try {
                         m_preview = takeFinished(measured);
                     } catch (const std::exception &error) {
                         qCWarning(logVault, "Measuring the library failed: %s", typeid(error).name());
                         setError(QStringLiteral("TovraNotes couldn't measure the library."));
                     }
                     refresh();
                 });
}

// The order matters: lock the sheet, announce the pause, write out pending edits, pause the
// library, and then start the migration, so it begins with the edits stored. A failure undoes this
// in finishEncrypting().
void EnableEncryptionSheet::encrypt()
{
    if (!m_created)
        return;
    // Set before anything is awaited: from here on reject() refuses to close and canContinue() is
    // false, so the change can't be started twice.
    setStep(Step::encrypting);
    m_host->setMaintenance(QStringLiteral("Encrypting your notes\u2026"));
    whenFinished(this, m_host->flushAll(), [this](QFuture<void>) {
        m_host->flushAllSynchronously();
        // The pause is waited for, so the migration doesn't start while the library is still
        // stopping. finishEncrypting() pairs it with resume() when the change fails; after a
        // success the restart takes its place.
        whenFinished(this, m_host->pause(), [this](QFuture<void>) {
            // The job holds its own reference to the keys and to the migration, so both last until
            // it ends, whatever becomes of the sheet.
            const std::shared_ptr<VaultKeyManager::Created> created = m_created;
            auto migration = std::make_shared<EncryptionMigration>(m_data, m_database, m_files);
            QPointer<EnableEncryptionSheet> sheet(this);
            // Called from the pool, so it passes copies of the numbers and the text on to the main
            // thread. The call goes to the application object, and the QPointer drops it there if
            // the sheet has gone.
            EncryptionMigration::Progress progress = [sheet](double fraction, const QString &text) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [sheet, fraction, text] {
                        if (!sheet)
                            return;
                        sheet->m_progress = fraction;
                        sheet->m_progressText = text;
                        sheet->refresh();
                    },
                    Qt::QueuedConnection);
            };
            QFuture<void> done = workOnPool<void>([migration, created, progress] { migration->enable(*created, progress); });
            whenFinished(this, done, [this](QFuture<void> finished) {
                finishEncrypting(VaultSheetParts::encryptingFailure(finished, "Turning encryption on"));
            });
        });
    });
}

// No failure text means success. Otherwise cancelUncommitted() decides, since an error can be
// reported after the change has already taken effect; going back to editing would then be wrong.
void EnableEncryptionSheet::finishEncrypting(const std::optional<QString> &failure)
{
    if (!failure) {
        m_progressText = QStringLiteral("Done. TovraNotes is restarting\u2026");
        refresh();
        // Leaves 600 ms for the last message to be read. The step is still encrypting, so the
        // sheet can't be closed meanwhile, and the timer is dropped if the sheet is destroyed.
        QTimer::singleShot(600, this, [this] {
            if (relaunch)
                relaunch();
        });
        return;
    }
    whenFinished(this, VaultSheetParts::cancelUncommitted(m_data, m_database, m_files), [this, failure](bool tookEffect) {
        if (tookEffect) {
            // The change took effect after all: the library is encrypted now.
            if (relaunch)
                relaunch();
            return;
        }
        // The library runs again before the notice is lifted, so editing doesn't come back to a
        // paused library.
        whenFinished(this, m_host->resume(), [this, failure](QFuture<void>) {
            m_host->setMaintenance(std::nullopt);
            // Set directly, as setStep() draws the error and the page in one refresh. The keys and
            // the preview are still held, so Encrypt Now can be pressed again without a new
            // passphrase or another measuring.
            m_error = failure;
            setStep(Step::preview);
        });
    });
}

} // namespace tovra
