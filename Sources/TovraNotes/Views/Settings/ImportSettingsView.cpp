#include "TovraNotes/Views/Settings/ImportSettingsView.h"

#include "TovraFoundation/UserText.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/ImportRun.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/OrganizationController.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Support/Prompter.h"
#include "TovraNotes/Views/Settings/ImportGuideView.h"
#include "TovraNotes/Views/Common/LinkColour.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {

// A button sizes itself by its own text: the card takes its content's height at its width
// instead, so its sentence wraps whole in a narrow window.
class CardButton : public QPushButton {
public:
    explicit CardButton(QWidget *parent) : QPushButton(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }
    QSize sizeHint() const override
    {
        if (!layout())
            return QPushButton::sizeHint();
        const QSize hint = layout()->totalSizeHint();
        return {hint.width(), hasHeightForWidth() ? heightForWidth(hint.width()) : hint.height()};
    }
    QSize minimumSizeHint() const override { return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint(); }

protected:
    // Its symbols let the mouse through to the card, so a resting pointer never asks them for
    // their tips: the card shows the tip of the symbol under it.
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return QPushButton::event(event);
        const auto *help = static_cast<QHelpEvent *>(event);
        for (const QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && !child->toolTip().isEmpty() && child->geometry().contains(help->pos())) {
                QToolTip::showText(help->globalPos(), child->toolTip(), this, child->geometry());
                return true;
            }
        }
        return QPushButton::event(event);
    }
};

const QColor green(0x34, 0xC7, 0x59);
const QColor yellow(0xFF, 0xCC, 0x00);
const QColor orange(0xFF, 0x95, 0x00);

QColor importDimColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

QLabel *paneText(const QString &text, QWidget *parent, bool dim = true)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (dim)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A filled circle with a check, or a filled triangle with an exclamation mark.
QPixmap gradeSymbol(ImportSettingsView::Grade grade, int size, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    if (grade == ImportSettingsView::Grade::imported) {
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        QPen pen(Qt::white, s * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(s * 0.28, s * 0.52), QPointF(s * 0.44, s * 0.68), QPointF(s * 0.72, s * 0.34)}));
        return pixmap;
    }
    const QColor fill = grade == ImportSettingsView::Grade::partly ? yellow : orange;
    QPainterPath triangle;
    triangle.moveTo(s / 2, s * 0.06);
    triangle.lineTo(s * 0.97, s * 0.92);
    triangle.lineTo(s * 0.03, s * 0.92);
    triangle.closeSubpath();
    p.setPen(QPen(fill, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(triangle);
    p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s / 2, s * 0.36), QPointF(s / 2, s * 0.62));
    p.drawPoint(QPointF(s / 2, s * 0.78));
    return pixmap;
}

} // namespace

// The dashed box that takes dropped files: accent-filled while a drag with files is over it.
class ImportDropZone : public QWidget {
public:
    ImportDropZone(std::function<bool(const QList<QUrl> &)> dropped, QWidget *parent)
        : QWidget(parent), m_dropped(std::move(dropped))
    {
        setAcceptDrops(true);
        setMinimumHeight(150);
        setAccessibleName(QStringLiteral("Drop files to import"));
    }
    bool targeted() const { return m_targeted; }
    void setTargeted(bool targeted)
    {
        if (m_targeted == targeted)
            return;
        m_targeted = targeted;
        update();
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls()) {
            setTargeted(true);
            event->acceptProposedAction();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { setTargeted(false); }
    void dropEvent(QDropEvent *event) override
    {
        setTargeted(false);
        if (m_dropped(event->mimeData()->urls()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        if (m_targeted) {
            QColor fill = accent;
            fill.setAlphaF(0.08);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(box, 10, 10);
        }
        QColor line = m_targeted ? accent : palette().color(QPalette::PlaceholderText);
        if (!m_targeted)
            line.setAlphaF(0.45);
        QPen pen(line, 1.5);
        pen.setDashPattern({6 / 1.5, 4 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 10, 10);
    }

private:
    std::function<bool(const QList<QUrl> &)> m_dropped;
    bool m_targeted = false;
};

ImportSettingsView::Grade ImportSettingsView::grade(const FileImporter::Item::Outcome &outcome)
{
    using Item = FileImporter::Item;
    if (std::holds_alternative<Item::Failed>(outcome))
        return Grade::notImported;
    if (const auto *notebook = std::get_if<Item::Notebook>(&outcome)) {
        if (notebook->notes == 0)
            return Grade::notImported;
        return notebook->failed > 0 || notebook->incomplete ? Grade::partly : Grade::imported;
    }
    if (const auto *library = std::get_if<Item::Library>(&outcome)) {
        if (library->notes == 0 && library->existing == 0)
            return Grade::notImported;
        return library->failed > 0 ? Grade::partly : Grade::imported;
    }
    return std::get<Item::Simple>(outcome) == Item::Simple::keptAsAttachment ? Grade::partly : Grade::imported;
}

QString ImportSettingsView::resultsHeading(const std::vector<FileImporter::Item> &items)
{
    const int n = int(items.size());
    int failed = 0;
    int partly = 0;
    for (const FileImporter::Item &item : items) {
        const Grade g = grade(item.outcome);
        failed += g == Grade::notImported;
        partly += g == Grade::partly;
    }
    if (failed == 0 && partly == 0) {
        // As the notice after the run counts: the notes that came in, a folder being its notes.
        int notes = 0;
        QStringList lines;
        for (const FileImporter::Item &item : items) {
            notes += item.notesIn();
            lines << item.summary();
        }
        if (notes > 0 || lines.isEmpty())
            return QStringLiteral("Imported %1 note%2.").arg(notes).arg(notes == 1 ? QString() : QStringLiteral("s"));
        return lines.join(QStringLiteral(". ")) + QLatin1Char('.');
    }
    QString text = QStringLiteral("Imported %1 of %2").arg(n - failed).arg(n);
    if (failed > 0)
        text += QStringLiteral("; %1 couldn't be imported").arg(failed);
    if (partly > 0)
        text += QStringLiteral("; %1 only in part").arg(partly);
    return text + QLatin1Char('.');
}

ImportSettingsView::ImportSettingsView(AppModel &model, QWidget *parent) : QScrollArea(parent), m_model(model)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto *headingBlock = new QVBoxLayout;
    headingBlock->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("Import content"), content);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    headingBlock->addWidget(title);
    headingBlock->addWidget(paneText(
        QStringLiteral("TovraNotes converts Word (DOCX, DOC), RTF, OpenDocument, HTML, text, Markdown and PDF files "
                       "into notes. Any other file is added to a note as an attachment. A Notability note (.note) "
                       "becomes a Paper Note. An Evernote export (.enex), a .zip archive or a folder becomes a notebook "
                       "of its own."),
        content));
    column->addLayout(headingBlock);

    m_setupNote = paneText(QStringLiteral("Choose where your library is kept first (Settings \u203A Storage & Sync); "
                                          "then import into it."),
                           content);
    column->addWidget(m_setupNote);
    auto *targetRow = new QHBoxLayout;
    auto *targetLabel = new QLabel(QStringLiteral("Import into"), content);
    m_picker = new QComboBox(content);
    m_picker->setMaximumWidth(320);
    targetLabel->setBuddy(m_picker);
    targetRow->addWidget(targetLabel);
    targetRow->addWidget(m_picker, 1);
    targetRow->addStretch();
    auto *targetWidget = new QWidget(content);
    targetWidget->setObjectName(QStringLiteral("targetRow"));
    targetWidget->setLayout(targetRow);
    targetRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(targetWidget);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_notebookID = m_picker->itemData(index).toString();
    });

    m_dropZone = new ImportDropZone([this](const QList<QUrl> &urls) { return dropURLs(urls); }, content);
    auto *zone = new QVBoxLayout(m_dropZone);
    zone->setSpacing(10);
    zone->addStretch();
    auto *arrow = new QLabel(QStringLiteral("\u2913"), m_dropZone);
    QFont arrowFont = arrow->font();
    arrowFont.setPointSizeF(arrowFont.pointSizeF() * 2);
    arrow->setFont(arrowFont);
    arrow->setForegroundRole(QPalette::PlaceholderText);
    zone->addWidget(arrow, 0, Qt::AlignHCenter);
    auto *line = new QHBoxLayout;
    line->setSpacing(4);
    line->addStretch();
    line->addWidget(new QLabel(QStringLiteral("Drag and drop your files here or"), m_dropZone));
    m_browse = new QPushButton(QStringLiteral("browse files"), m_dropZone);
    m_browse->setFlat(true);
    m_browse->setCursor(Qt::PointingHandCursor);
    m_browse->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    showInLinkColour(m_browse);
    connect(m_browse, &QPushButton::clicked, this, &ImportSettingsView::browse);
    line->addWidget(m_browse);
    line->addStretch();
    zone->addLayout(line);
    QLabel *any = paneText(QStringLiteral("Any file format"), m_dropZone);
    any->setAlignment(Qt::AlignHCenter);
    QFont small = any->font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    any->setFont(small);
    zone->addWidget(any);
    zone->addStretch();
    column->addWidget(m_dropZone);

    m_progressBlock = new QWidget(content);
    auto *progress = new QVBoxLayout(m_progressBlock);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_bar = new QProgressBar(m_progressBlock);
    m_bar->setTextVisible(false);
    progress->addWidget(m_bar);
    m_status = paneText(QString(), m_progressBlock);
    m_status->setWordWrap(false);
    progress->addWidget(m_status);
    column->addWidget(m_progressBlock);

    m_results = new QWidget(content);
    m_results->setObjectName(QStringLiteral("importResults"));
    m_results->setAttribute(Qt::WA_StyledBackground);
    m_results->setStyleSheet(QStringLiteral("#importResults { background: rgba(128, 128, 128, 20); border-radius: 8px; }"));
    auto *results = new QVBoxLayout(m_results);
    results->setContentsMargins(12, 12, 12, 12);
    results->setSpacing(8);
    m_heading = new QLabel(m_results);
    QFont headline = m_heading->font();
    headline.setBold(true);
    m_heading->setFont(headline);
    results->addWidget(m_heading);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    results->addLayout(m_rows);
    column->addWidget(m_results);

    auto *howTo = new QVBoxLayout;
    howTo->setSpacing(10);
    QLabel *howToLabel = paneText(QStringLiteral("HOW TO"), content);
    QFont caption = howToLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setBold(true);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    howToLabel->setFont(caption);
    howTo->addWidget(howToLabel);
    m_card = new CardButton(content);
    m_card->setObjectName(QStringLiteral("guideCard"));
    m_card->setFlat(true);
    m_card->setCursor(Qt::PointingHandCursor);
    m_card->setAccessibleName(QStringLiteral("Other apps and files: how to import from other apps"));
    m_card->setStyleSheet(QStringLiteral("#guideCard { border: 1px solid rgba(128, 128, 128, 77); border-radius: 10px; "
                                         "text-align: left; }"));
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(10);
    auto *symbols = new QHBoxLayout;
    symbols->setSpacing(10);
    for (const ImportGuideView::Source &source : ImportGuideView::sources()) {
        auto *symbol = new QLabel(m_card);
        symbol->setFixedWidth(26);
        symbol->setToolTip(asPlainToolTip(source.name));
        symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        symbols->addWidget(symbol);
        m_symbols.push_back(symbol);
    }
    symbols->addStretch();
    auto *question = new QLabel(QStringLiteral("?"), m_card);
    question->setAlignment(Qt::AlignCenter);
    question->setFixedSize(20, 20);
    question->setStyleSheet(QStringLiteral("QLabel { background: palette(mid); color: white; border-radius: 10px; "
                                           "font-weight: bold; }"));
    question->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbols->addWidget(question);
    card->addLayout(symbols);
    auto *cardTitle = new QLabel(QStringLiteral("Other apps and files"), m_card);
    cardTitle->setFont(headline);
    cardTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->addWidget(cardTitle);
    m_learn = new QLabel(m_card);
    m_learn->setTextFormat(Qt::RichText);
    m_learn->setWordWrap(true);
    m_learn->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->addWidget(m_learn);
    paintCard();
    card->addStretch();
    connect(m_card, &QPushButton::clicked, this, &ImportSettingsView::showGuide);
    howTo->addWidget(m_card);
    column->addLayout(howTo);
    column->addStretch();
    setWidget(content);

    ImportRun &run = model.importRun();
    m_outside += connect(&run, &ImportRun::runningChanged, this, &ImportSettingsView::refreshRun);
    m_outside += connect(&run, &ImportRun::progressChanged, this, &ImportSettingsView::refreshRun);
    m_outside += connect(&run, &ImportRun::resultsChanged, this, &ImportSettingsView::refreshResults);
    m_outside += connect(&model.organization(), &OrganizationController::notebooksChanged, this, &ImportSettingsView::refreshTargets);
    m_outside += connect(&model.organization(), &OrganizationController::notebooksLoaded, this, &ImportSettingsView::refreshTargets);
    m_outside += connect(&model.storage(), &SyncService::needsSetupChanged, this, &ImportSettingsView::refreshTargets);
    chooseDefaultTarget();
    refreshTargets();
    refreshRun();
    refreshResults();
}

QWidget *ImportSettingsView::dropZone() const
{
    return m_dropZone;
}

ImportGuideView *ImportSettingsView::guide() const
{
    return m_guide;
}

// The card's symbols and sentence in the scheme's colours, again after a change of scheme.
void ImportSettingsView::paintCard()
{
    for (std::size_t i = 0; i < m_symbols.size(); ++i)
        m_symbols[i]->setPixmap(ImportGuideView::symbolPixmap(ImportGuideView::sources()[i], 22, palette(), devicePixelRatioF()));
    m_learn->setText(QStringLiteral("<span style=\"color:%1\">You can import content from many other apps into "
                                    "TovraNotes. </span><span style=\"color:%2\">Learn more</span>")
                         .arg(importDimColor(this).name(), palette().color(QPalette::Link).name()));
}

void ImportSettingsView::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || !m_learn)
        return;
    paintCard();
    // A style sheet takes the palette when it is set: set again, it takes the new one, for the
    // texts inside the card too.
    for (QWidget *styled : {static_cast<QWidget *>(m_card), static_cast<QWidget *>(m_browse)})
        styled->setStyleSheet(styled->styleSheet());
}

void ImportSettingsView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    chooseDefaultTarget();
    refreshTargets();
}

void ImportSettingsView::chooseDefaultTarget()
{
    if (m_notebookID)
        return;
    const NoteScope scope = m_model.noteList().scope();
    const std::vector<Notebook> &notebooks = m_model.organization().notebooks();
    const auto listed = [&](const QString &id) {
        return notebooks.empty()
            || std::any_of(notebooks.begin(), notebooks.end(), [&](const Notebook &n) { return n.id == id; });
    };
    if (scope.scopeCase == NoteScope::Case::notebook && listed(scope.id)) {
        m_notebookID = scope.id;
        return;
    }
    for (const Notebook &notebook : notebooks)
        if (notebook.isDefault) {
            m_notebookID = notebook.id;
            return;
        }
    if (!notebooks.empty())
        m_notebookID = notebooks.front().id;
}

void ImportSettingsView::refreshTargets()
{
    const bool setup = m_model.storage().needsSetup();
    m_setupNote->setVisible(setup);
    m_picker->parentWidget()->setVisible(!setup);
    // A chosen notebook deleted since: choose again, so the picker shows where files will go.
    const std::vector<Notebook> &notebooks = m_model.organization().notebooks();
    if (m_notebookID && !notebooks.empty()
        && std::none_of(notebooks.begin(), notebooks.end(), [&](const Notebook &n) { return n.id == *m_notebookID; }))
        m_notebookID.reset();
    chooseDefaultTarget();
    m_picker->clear();
    for (const Notebook &notebook : m_model.organization().notebooks()) {
        m_picker->addItem(notebook.name, notebook.id);
        if (m_notebookID && notebook.id == *m_notebookID)
            m_picker->setCurrentIndex(m_picker->count() - 1);
    }
}

void ImportSettingsView::refreshRun()
{
    const ImportRun &run = m_model.importRun();
    m_picker->setEnabled(!run.running());
    m_browse->setEnabled(!run.running());
    m_progressBlock->setVisible(run.running());
    m_bar->setRange(0, std::max(1, run.total()));
    m_bar->setValue(std::min(run.done(), std::max(1, run.total())));
    const QString status = run.current().isEmpty() ? QStringLiteral("Finishing\u2026")
                                                   : QStringLiteral("Importing ") + run.current() + QStringLiteral("\u2026");
    m_status->setText(m_status->fontMetrics().elidedText(status, Qt::ElideMiddle, std::max(200, m_status->width())));
    m_status->setToolTip(status);
    m_status->setProperty("fullText", status);
    m_results->setVisible(!run.running() && !run.results().empty());
}

void ImportSettingsView::refreshResults()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<FileImporter::Item> &items = m_model.importRun().results();
    m_heading->setText(resultsHeading(items));
    for (const FileImporter::Item &item : items) {
        auto *row = new QWidget(m_results);
        row->setObjectName(QStringLiteral("resultRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *symbol = new QLabel(row);
        symbol->setObjectName(QStringLiteral("grade"));
        const Grade g = grade(item.outcome);
        symbol->setProperty("grade", int(g));
        symbol->setPixmap(gradeSymbol(g, 16, devicePixelRatioF()));
        line->addWidget(symbol, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *name = new QLabel(row);
        name->setTextFormat(Qt::PlainText);
        name->setText(name->fontMetrics().elidedText(item.name, Qt::ElideMiddle, 520));
        name->setToolTip(asPlainToolTip(item.name));
        texts->addWidget(name);
        QLabel *summary = paneText(item.summary(), row);
        summary->setObjectName(QStringLiteral("summary"));
        QFont captionFont = summary->font();
        captionFont.setPointSizeF(captionFont.pointSizeF() * 0.88);
        summary->setFont(captionFont);
        texts->addWidget(summary);
        line->addLayout(texts, 1);
        row->setAccessibleName(item.name + QStringLiteral(", ") + item.summary());
        m_rows->addWidget(row);
    }
    refreshRun();
}

void ImportSettingsView::start(const QList<QUrl> &urls)
{
    if (m_model.storage().needsSetup() || m_model.importRun().running())
        return;
    m_model.importRun().run(urls, m_notebookID);
}

bool ImportSettingsView::dropURLs(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            files << url;
    if (files.isEmpty() || m_model.importRun().running())
        return false;
    start(files);
    return true;
}

void ImportSettingsView::browse()
{
    Prompter *prompter = m_model.presentation().readableCopies().prompter();
    if (!prompter)
        return;
    const std::vector<QString> picked = prompter->choose({.message = QStringLiteral("Choose files, .zip archives or folders to import."),
                                                          .button = QStringLiteral("Import"),
                                                          .files = true,
                                                          .folders = true,
                                                          .multiple = true,
                                                          .filters = {}});
    if (picked.empty())
        return;
    QList<QUrl> urls;
    for (const QString &path : picked)
        urls << QUrl::fromLocalFile(path);
    start(urls);
}

void ImportSettingsView::showGuide()
{
    if (!m_guide) {
        m_guide = new ImportGuideView(this);
        m_guide->setAttribute(Qt::WA_DeleteOnClose);
        m_guide->setWindowModality(Qt::WindowModal);
    }
    m_guide->show();
    m_guide->raise();
}

ImportSettingsView::~ImportSettingsView() { m_outside.cut(); }

} // namespace tovra
