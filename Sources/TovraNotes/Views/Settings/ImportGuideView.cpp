#include "TovraNotes/Views/Settings/ImportGuideView.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QLabel *guideText(const QString &text, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Numbered steps, each list counting from 1; a step wraps and is never cut short.
QWidget *guideSteps(const QStringList &steps, QWidget *parent)
{
    auto *list = new QWidget(parent);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(list->font().pointSizeF());
    for (int i = 0; i < steps.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        QLabel *number = guideText(QString::number(i + 1) + QLatin1Char('.'), list, true);
        number->setWordWrap(false);
        number->setFont(digits);
        number->setObjectName(QStringLiteral("stepNumber"));
        row->addWidget(number, 0, Qt::AlignTop);
        QLabel *text = guideText(steps[i], list);
        text->setObjectName(QStringLiteral("stepText"));
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    return list;
}

// A section: its header (the symbol, when there is one, and the title), then its content.
QWidget *guideSection(const QString &title, const QPixmap &symbol, const std::vector<QWidget *> &content,
                      QWidget *parent)
{
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("section"));
    section->setProperty("title", title);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    if (!symbol.isNull()) {
        auto *image = new QLabel(section);
        image->setObjectName(QStringLiteral("sectionSymbol"));
        image->setPixmap(symbol);
        header->addWidget(image);
    }
    auto *heading = new QLabel(title, section);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    header->addWidget(heading);
    header->addStretch();
    column->addLayout(header);
    for (QWidget *widget : content) {
        widget->setParent(section);
        column->addWidget(widget);
    }
    return section;
}

} // namespace

const std::vector<ImportGuideView::Source> &ImportGuideView::sources()
{
    static const std::vector<Source> list = {
        {QStringLiteral("Apple Notes"), QStringLiteral("note.text"), QColor(0xFF, 0xCC, 0x00),
         {QStringLiteral("In the Notes app on your Mac, click the note you want to export."),
          QStringLiteral("Choose File \u203A Export as PDF."), QStringLiteral("Import the PDF into TovraNotes.")}},
        {QStringLiteral("OneNote"), QStringLiteral("book.closed.fill"), QColor(0xAF, 0x52, 0xDE),
         {QStringLiteral("In the OneNote app for Windows, click the notebook you want to export."),
          QStringLiteral("Select the three dots in the top-right corner, then Print."),
          QStringLiteral("In the Pages section, select Current notebook, then Print to a PDF."),
          QStringLiteral("Import the PDF into TovraNotes.")}},
        {QStringLiteral("Microsoft Word"), QStringLiteral("doc.richtext.fill"), QColor(0x00, 0x7A, 0xFF),
         {QStringLiteral("Open the document you want to import in Word."),
          QStringLiteral("Choose File \u203A Save As, and save it as a Word document (.docx or .doc)."),
          QStringLiteral("Import the .docx or .doc file into TovraNotes.")}},
        {QStringLiteral("Notion"), QStringLiteral("square.stack.3d.up.fill"), QColor(),
         {QStringLiteral("Go to the page you want to export and click the \u2022\u2022\u2022 menu in the top-right corner."),
          QStringLiteral("Choose Export."), QStringLiteral("Set the export format to HTML, and turn on Include subpages."),
          QStringLiteral("Click Export, then import the .zip file into TovraNotes: it becomes a notebook, with each "
                         "page's images, and links between the pages lead to their notes.")}},
        {QStringLiteral("Notability"), QStringLiteral("pencil.and.scribble"), QColor(0xFF, 0x95, 0x00),
         {QStringLiteral("In Notability, open the note's share menu (or select notes in the library and choose Share)."),
          QStringLiteral("Choose the Note format (.note) and save it to Files, or send it to this computer."),
          QStringLiteral("Import the .note file into TovraNotes: it becomes a Paper Note with its handwriting, "
                         "highlighters and pictures on its pages. Its PDFs and recordings go into a note beside it.")}},
        {QStringLiteral("Google Docs"), QStringLiteral("doc.text.fill"), QColor(0x32, 0xAD, 0xE6),
         {QStringLiteral("Open the document you want to import in Google Docs."),
          QStringLiteral("Choose File \u203A Download \u203A Microsoft Word (.docx)."),
          QStringLiteral("Import the downloaded .docx file into TovraNotes.")}},
    };
    return list;
}

QPixmap ImportGuideView::symbolPixmap(const Source &source, int size, const QPalette &palette, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scheme's text colour where the source names none: dark on light, light on dark.
    const QColor tint = source.tint.isValid() ? source.tint : palette.color(QPalette::WindowText);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size * 0.22, size * 0.22);
    QFont font;
    font.setBold(true);
    font.setPixelSize(int(size * 0.58));
    painter.setFont(font);
    painter.setPen(tint.lightnessF() > 0.75 ? QColor(0x1D, 0x1D, 0x1F) : Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, source.name.left(1));
    return pixmap;
}

ImportGuideView::ImportGuideView(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import content from other apps"));
    setFixedSize(560, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(20, 20, 20, 20);
    auto *title = new QLabel(QStringLiteral("Import content from other apps"), this);
    title->setObjectName(QStringLiteral("guideTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    bar->addWidget(title);
    bar->addStretch();
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(m_done);
    layout->addLayout(bar);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("guideScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    column->addWidget(guideText(QStringLiteral("You can bring your existing notes, documents and data from other apps "
                                               "into TovraNotes: export them from those apps, then import the "
                                               "exported files."),
                                content));
    column->addWidget(guideSection(
        QStringLiteral("How to import files and turn them into notes"), QPixmap(),
        {guideSteps({QStringLiteral("Open TovraNotes \u203A Settings (Ctrl+,) and choose Import."),
                     QStringLiteral("Drag and drop files, .zip archives or folders onto the box, or click browse files.")},
                    content),
         guideText(QStringLiteral("PDF, text, HTML, Markdown, Word (DOCX, DOC), RTF and OpenDocument files become "
                                  "editable notes; a PDF keeps its file attached too. A Notability note (.note) becomes a "
                                  "Paper Note. An Evernote export (.enex), a .zip archive or a folder becomes a notebook. "
                                  "Any other file is added to a new note as an attachment."),
                   content, true),
         guideText(QStringLiteral("File \u203A Import Files\u2026 does the same, into the notebook you're looking at."),
                   content, true),
         guideText(QStringLiteral("If you drag and drop any file other than an .enex or Notability .note file directly "
                                  "onto your note list, it is added to a new note as an attachment, rather than "
                                  "converted into note content."),
                   content, true)},
        content));
    column->addWidget(guideText(
        QStringLiteral("Below are the recommended ways to export content from other apps to import into TovraNotes."),
        content));
    for (const Source &source : sources()) {
        QWidget *section = guideSection(source.name, symbolPixmap(source, 18, palette(), devicePixelRatioF()),
                                        {guideSteps(source.steps, content)}, content);
        m_symbols.push_back(section->findChild<QLabel *>(QStringLiteral("sectionSymbol")));
        column->addWidget(section);
    }
    QWidget *others = guideSection(
        QStringLiteral("Other apps"), otherSymbol(),
        {guideText(QStringLiteral("If the app you're using isn't listed above, you can try these steps anyway:"), content),
         guideSteps({QStringLiteral("Sign in to the app or service and look for an Export option."),
                     QStringLiteral("Download your notes in a format TovraNotes converts: PDF, text, HTML, Markdown or "
                                    "Word (DOCX)."),
                     QStringLiteral("Import the files into TovraNotes in Settings \u203A Import.")},
                    content)},
        content);
    m_otherSymbol = others->findChild<QLabel *>(QStringLiteral("sectionSymbol"));
    column->addWidget(others);
    column->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
}

// "Other apps" in the scheme's secondary colour.
QPixmap ImportGuideView::otherSymbol() const
{
    const Source other{QStringLiteral("Other apps"), QStringLiteral("square.grid.2x2"),
                       palette().color(QPalette::PlaceholderText), {}};
    return symbolPixmap(other, 18, palette(), devicePixelRatioF());
}

void ImportGuideView::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The symbols drawn in the scheme's colours follow a change of scheme.
    if (event->type() != QEvent::PaletteChange || !m_otherSymbol)
        return;
    for (std::size_t i = 0; i < m_symbols.size(); ++i)
        m_symbols[i]->setPixmap(symbolPixmap(sources()[i], 18, palette(), devicePixelRatioF()));
    m_otherSymbol->setPixmap(otherSymbol());
}

} // namespace tovra
