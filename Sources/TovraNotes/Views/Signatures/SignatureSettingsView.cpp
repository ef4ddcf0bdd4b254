/*
 * Shows what the signature service holds and hands the user's actions back to it. The constructor
 * builds a lasting frame (a list, an undo offer, an error box) and connects it to the service's
 * signals. A change of the signatures or of the loaded state runs rebuild(), which throws every
 * row away and makes new ones, while a change of pictures just repaints the picture widgets there
 * are. Rows don't edit the list themselves: they call the pane or the service, and the result
 * comes back through those signals. The constructor must therefore connect first and then fill
 * everything once by hand.
 */
#include "TovraNotes/Views/Signatures/SignatureSettingsView.h"
#include "TovraNotes/Views/Common/SchemeTint.h"

#include "TovraFoundation/UserText.h"

#include "TovraNotes/Services/SignatureService.h"
#include "TovraNotes/Views/Common/NameSheet.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraNotes/Views/Signatures/SignatureCaptureView.h"
#include "TovraNotes/Views/WindowUndo.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Judged from the window colour in the widget's palette, not from a system setting: a window of
// #202020 has a lightness of about 0.13 and counts as dark, one of #f0f0f0 about 0.94 and doesn't.
bool darkAppearance(const QWidget *widget)
{
    return widget->palette().color(QPalette::Window).lightnessF() < 0.5;
}

// The picture in a thin rounded outline, or a spinner-like mark while it isn't loaded.
class SignaturePicture : public QWidget {
public:
    // Keeps a reference to the service and the signature's id, not the picture, so a picture that
    // loads later needs no more than a repaint.
    SignaturePicture(const SignatureService &service, QString id, QWidget *parent)
        : QWidget(parent), m_service(service), m_id(std::move(id))
    {
        // The pane finds these widgets by this name when pictures change; under another name they
        // would keep showing the old picture or the waiting mark.
        setObjectName(QStringLiteral("picture"));
        setFixedSize(160, 56);
        setAccessibleName(QStringLiteral("Picture of the signature"));
    }
    // Looked up anew at each paint. The result points into the service's own maps, so use it at
    // once and don't keep it; null means there is nothing to draw yet.
    const QImage *shown() const
    {
        const auto picture = m_service.pictures().find(m_id);
        const auto dark = m_service.darkPictures().find(m_id);
        return SignatureSettingsView::chosenPicture(picture == m_service.pictures().end() ? nullptr : &picture->second,
                                                    dark == m_service.darkPictures().end() ? nullptr : &dark->second,
                                                    darkAppearance(this));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QColor outline = palette().color(QPalette::PlaceholderText);
        outline.setAlphaF(0.25);
        painter.setPen(QPen(outline, 1));
        // The half pixel inset puts the middle of the 1 wide line on pixel centres, so the outline
        // is crisp and isn't cut off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QImage *image = shown();
        if (!image) {
            painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 2, Qt::SolidLine, Qt::RoundCap));
            // Angles are in sixteenths of a degree and run counter-clockwise: the arc starts at
            // the top and covers three quarters, leaving the upper right quarter open.
            painter.drawArc(QRectF(width() / 2.0 - 7, height() / 2.0 - 7, 14, 14), 90 * 16, 270 * 16);
            return;
        }
        const QRectF room = QRectF(rect()).adjusted(6, 6, -6, -6);
        // The smaller of the two ratios keeps the whole picture inside the room without distorting
        // it. The room is 148 by 44, so a 600 × 200 picture gets min(0.247, 0.22) = 0.22 and is
        // drawn 132 by 44, centred. Small pictures are enlarged by the same rule.
        const double s = std::min(room.width() / image->width(), room.height() / image->height());
        const QSizeF size(image->width() * s, image->height() * s);
        painter.drawImage(QRectF(room.center() - QPointF(size.width() / 2, size.height() / 2), size), *image);
    }

private:
    const SignatureService &m_service;
    QString m_id;
};

// The lines of `text` at `width`: broken between words, and inside a word wider than a line.
QStringList laidOutLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // Each line needs its width before the next is created, since the next one starts where this
    // one ended. An invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString piece = text.mid(line.textStart(), line.textLength());
        // The space at which a line broke still belongs to that line's text, so it is taken off
        // here.
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
        lines << piece;
    }
    layout.endLayout();
    return lines;
}

// A name on at most two lines of `width`, the lines joined by "\n"; a longer name keeps as
// much of its start and end as fits, with "…" in the middle, cut between characters as the
// user sees them.
QString twoLines(const QString &name, const QFont &font, int width)
{
    // A name that already fits is returned whole, with just its line breaks added; the search
    // below is for longer ones.
    QStringList lines = laidOutLines(name, font, width);
    if (lines.size() <= 2)
        return lines.join(QLatin1Char('\n'));
    std::vector<qsizetype> cuts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    // Collects the position after each visible character, the last being the name's length. An
    // emoji stored as two code units adds one entry, so no cut can split it. The finder returns -1
    // past the end, which ends the loop.
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary())
        cuts.push_back(at);
    // The most characters kept, half from each end, whose shortened name still takes two lines.
    const auto shortened = [&](std::size_t kept) {
        // An odd count gives the extra character to the start. With "abcdefghij" and kept = 5 the
        // tail is 2, start is cuts[2] = 3 and end is cuts[7] = 8, which makes "abc…ij". The two
        // zero checks keep the indexes from going below the first cut.
        const std::size_t tail = kept / 2;
        const qsizetype start = kept - tail == 0 ? 0 : cuts[kept - tail - 1];
        const qsizetype end = tail == 0 ? name.size() : cuts[cuts.size() - tail - 1];
        return name.left(start).trimmed() + QChar(0x2026) + name.mid(end).trimmed();
    };
    std::size_t low = 0;
    // At least one character has to go, or the "…" would stand for nothing. The list can't be
    // empty here, as a name of more than two lines has characters.
    std::size_t high = cuts.size() - 1;
    while (low < high) {
        // A binary search that takes it that keeping more characters never needs fewer lines. The
        // middle is rounded up because low = middle must move forward: with low 3 and high 4,
        // rounding down would try 3 again and again.
        const std::size_t middle = (low + high + 1) / 2;
        if (laidOutLines(shortened(middle), font, width).size() <= 2)
            low = middle;
        else
            high = middle - 1;
    }
    return laidOutLines(shortened(low), font, width).join(QLatin1Char('\n'));
}

// One saved signature: picture, name, size and its three actions. Rows are never updated in place;
// rebuild() replaces them when the service reports a change.
class SignatureRow : public QWidget {
public:
    SignatureRow(SignatureSettingsView *pane, SignatureService &service, const Signature &signature)
        : QWidget(pane), m_pane(pane), m_service(service), m_signature(signature)
    {
        setObjectName(QStringLiteral("row-") + signature.id);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(14);
        layout->addWidget(new SignaturePicture(service, signature.id, this));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(this);
        name->setObjectName(QStringLiteral("name"));
        name->setTextFormat(Qt::PlainText);
        QFont headline = name->font();
        headline.setBold(true);
        name->setFont(headline);
        name->setTextFormat(Qt::PlainText); // a name is never markup
        // Its lines are laid out here: a label's wrapping leaves a word wider than it cut off.
        name->setFixedWidth(220);
        // The font and the width must be the label's own, bold and 220, or the breaks worked out
        // here won't match what the label draws.
        name->setText(twoLines(signature.name, headline, 220));
        // The full name stays readable here when the label shows a shortened one.
        name->setToolTip(asPlainToolTip(signature.name));
        auto *size = new QLabel(SignatureSettingsView::sizeText(signature), this);
        size->setObjectName(QStringLiteral("size"));
        QFont caption = size->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        size->setFont(caption);
        size->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(name);
        texts->addWidget(size);
        layout->addLayout(texts);
        layout->addStretch(1);
        // The row is the context of the connection, so the action, which captures the row, can't
        // run after the row is gone.
        for (const auto &[title, action] : actions()) {
            auto *button = new QPushButton(title, this);
            connect(button, &QPushButton::clicked, this, action);
            layout->addWidget(button);
        }
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu menu(this);
        const auto list = actions();
        // Picked by index, so this depends on the order in actions(): rename, replace, then delete
        // below the separator.
        menu.addAction(list[0].first, this, list[0].second);
        menu.addAction(list[1].first, this, list[1].second);
        menu.addSeparator();
        menu.addAction(list[2].first, this, list[2].second);
        menu.exec(event->globalPos());
    }

private:
    // The one list behind both the buttons and the context menu, so the two offer the same things.
    // Rename and replace go to the pane, which opens their windows; delete goes straight to the
    // service without a question, along with the window's undo stack.
    std::vector<std::pair<QString, std::function<void()>>> actions()
    {
        return {
            {QStringLiteral("Rename\u2026"), [this] { m_pane->rename(m_signature); }},
            {QStringLiteral("Replace\u2026"), [this] { m_pane->replace(m_signature); }},
            {QStringLiteral("Delete"),
             [this] { m_service.deleteSignature(m_signature.id, windowUndoStack(m_pane)); }},
        };
    }

    SignatureSettingsView *m_pane;
    SignatureService &m_service;
    // A copy from when the row was made, so the actions don't depend on the service's list staying
    // where it was.
    Signature m_signature;
};

// Stands in for the rows while the service has no signatures, including the time before it has
// loaded them.
class SignatureEmptyState : public QWidget {
public:
    SignatureEmptyState(SignatureSettingsView *pane, bool loaded)
        : QWidget(pane)
    {
        setObjectName(QStringLiteral("emptyState"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(14);
        auto *placeholder = new Placeholder(this);
        layout->addWidget(placeholder);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *title = new QLabel(QStringLiteral("No signature yet"), this);
        QFont headline = title->font();
        headline.setBold(true);
        title->setFont(headline);
        auto *detail = new QLabel(QStringLiteral("Photograph your signature on paper; only the ink is kept."), this);
        detail->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(title);
        texts->addWidget(detail);
        layout->addLayout(texts);
        layout->addStretch(1);
        auto *add = new QPushButton(QStringLiteral("Add Signature\u2026"), this);
        add->setObjectName(QStringLiteral("addSignature"));
        // Before loading is finished an empty list says nothing yet, so adding has to wait.
        // loadedChanged runs rebuild(), which makes this widget again with the button enabled.
        add->setEnabled(loaded);
        connect(add, &QPushButton::clicked, pane, &SignatureSettingsView::add);
        layout->addWidget(add);
    }

private:
    // As large as a row's picture, so the text beside it starts where a row's name would.
    class Placeholder : public QWidget {
    public:
        explicit Placeholder(QWidget *parent)
            : QWidget(parent)
        {
            setFixedSize(160, 56);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPen pen(palette().color(QPalette::Mid), 1);
            // Dash lengths count in pen widths: 4 drawn and 3 left out, with a pen 1 wide.
            pen.setDashPattern({4, 3});
            painter.setPen(pen);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            paintSignatureGlyph(painter, QRectF(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28),
                                palette().color(QPalette::PlaceholderText), 1.5);
        }
    };
};

QLabel *footer(QWidget *parent)
{
    auto *label = new QLabel(
        QStringLiteral("Your signature is kept with your notes: it syncs with them and is encrypted when your notes are. "
                       "It's a picture of your handwriting, not a digital signature, and it doesn't prove who signed."),
        parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

SignatureSettingsView::SignatureSettingsView(SignatureService &service, QWidget *parent)
    : QWidget(parent), m_service(service)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The content follows the pane's width; the footer's word wrap relies on that.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto *section = new QGroupBox(QStringLiteral("Signatures"), content);
    section->setObjectName(QStringLiteral("signatures"));
    // rebuild() empties this layout completely, so anything meant to stay belongs outside it.
    m_list = new QVBoxLayout(section);
    layout->addWidget(section);
    layout->addWidget(footer(content));

    // The undo offer and the error box below live as long as the pane and are shown or hidden,
    // unlike the rows.
    m_deleted = new QGroupBox(content);
    m_deleted->setObjectName(QStringLiteral("deleted"));
    auto *deletedRow = new QHBoxLayout(m_deleted);
    auto *trash = new QLabel(m_deleted);
    showSymbol(trash, QStringLiteral("trash"));
    auto *deletedText = new QLabel(QStringLiteral("Signature deleted"), m_deleted);
    auto *undo = new QPushButton(QStringLiteral("Undo"), m_deleted);
    undo->setObjectName(QStringLiteral("undo"));
    // The undo stack is looked up at the click, when the pane is in its window, not while it is
    // being built.
    connect(undo, &QPushButton::clicked, this, [this] { m_service.undoDelete(windowUndoStack(this)); });
    deletedRow->addWidget(trash);
    deletedRow->addWidget(deletedText);
    deletedRow->addStretch(1);
    deletedRow->addWidget(undo);
    layout->addWidget(m_deleted);

    m_error = new QGroupBox(content);
    m_error->setObjectName(QStringLiteral("error"));
    auto *errorRow = new QHBoxLayout(m_error);
    auto *warning = new QLabel(m_error);
    showSymbol(warning, QStringLiteral("exclamationmark.triangle"));
    auto *errorText = new QLabel(m_error);
    errorText->setObjectName(QStringLiteral("errorText"));
    showInTint(errorText, TextTint::red);
    errorRow->addWidget(warning);
    errorRow->addWidget(errorText, 1);
    layout->addWidget(m_error);
    layout->addStretch(1);

    // The visible words stay the same for each signature; its name is given to assistive
    // technologies. Without a deleted signature the box is hidden and the label left as it is.
    auto showDeleted = [this, deletedText] {
        const std::optional<Signature> &deleted = m_service.recentlyDeleted();
        m_deleted->setVisible(deleted.has_value());
        if (deleted)
            deletedText->setAccessibleName(QStringLiteral("Signature deleted: ") + deleted->name);
    };
    auto showError = [this, errorText] {
        m_error->setVisible(m_service.errorMessage().has_value());
        errorText->setText(m_service.errorMessage().value_or(QString()));
    };
    // Collected in m_outside so that the destructor can cut them all at once.
    m_outside += connect(&service, &SignatureService::recentlyDeletedChanged, this, showDeleted);
    m_outside += connect(&service, &SignatureService::errorMessageChanged, this, showError);
    m_outside += connect(&service, &SignatureService::signaturesChanged, this, &SignatureSettingsView::rebuild);
    m_outside += connect(&service, &SignatureService::loadedChanged, this, &SignatureSettingsView::rebuild);
    for (auto changed : {&SignatureService::picturesChanged, &SignatureService::darkPicturesChanged})
        m_outside += connect(&service, changed, this, [this] {
            // Searched at each signal, because rebuild() may have replaced the rows since the last
            // one.
            for (QWidget *picture : findChildren<QWidget *>(QStringLiteral("picture")))
                picture->update();
        });
    // The signals tell of later changes, so the state at opening is read by hand, once.
    showDeleted();
    showError();
    rebuild();
}

// Returns one of the pointers it was given and owns neither. With a light appearance and just a
// dark picture the result is null, so the row shows the waiting mark.
const QImage *SignatureSettingsView::chosenPicture(const QImage *picture, const QImage *darkPicture, bool dark)
{
    if (dark && darkPicture)
        return darkPicture;
    return picture;
}

QString SignatureSettingsView::sizeText(const Signature &signature)
{
    return QStringLiteral("%1 \u00D7 %2 pixels").arg(signature.width).arg(signature.height);
}

void SignatureSettingsView::rebuild()
{
    // takeAt() hands the layout item over to the caller, and deleting an item doesn't delete its
    // widget, which is why the two are disposed of separately.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the pane at once; deleted once whatever signal got here has returned.
            widget->hide();
            // Without a parent the old row is no longer found by the search for pictures, nor
            // deleted with the pane; deleteLater() takes care of it.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (m_service.signatures().empty()) {
        // Passes the loaded state along, which decides whether the button can be pressed.
        m_list->addWidget(new SignatureEmptyState(this, m_service.loaded()));
        return;
    }
    for (const Signature &signature : m_service.signatures())
        m_list->addWidget(new SignatureRow(this, m_service, signature));
    // More signatures are added here too, not only where they are used.
    auto *more = new QPushButton(QStringLiteral("Add Signature\u2026"), this);
    more->setObjectName(QStringLiteral("addSignature"));
    connect(more, &QPushButton::clicked, this, &SignatureSettingsView::add);
    m_list->addWidget(more, 0, Qt::AlignLeft);
}

// The refresh is asked for at every showing; whatever it changes reaches the list through the
// service's signals.
void SignatureSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_service.refresh();
}

void SignatureSettingsView::add()
{
    // Withdraws the undo offer for an earlier delete before something new is begun; replace() does
    // the same, rename() leaves the offer standing.
    m_service.setRecentlyDeleted(std::nullopt);
    SignatureCaptureWindow::present(m_service, SignatureCaptureModel::Purpose::add(), window(), {});
}

// `signature` is the calling row's own copy. Because rebuild() deletes rows later, not at once, it
// stays valid even if the list is rebuilt during this call.
void SignatureSettingsView::replace(const Signature &signature)
{
    m_service.setRecentlyDeleted(std::nullopt);
    SignatureCaptureWindow::present(m_service, SignatureCaptureModel::Purpose::replace(signature), window(), {});
}

void SignatureSettingsView::rename(const Signature &signature)
{
    // The sheet stays open after this returns, and by the time a name is entered the row, or even
    // the pane, may be gone. So the id is copied and the pane held by a pointer that turns null
    // with it.
    const QString id = signature.id;
    QPointer<SignatureSettingsView> self(this);
    auto *sheet = new NameSheet(QStringLiteral("Rename Signature"), QStringLiteral("Rename"), signature.name,
                                [self, id](const QString &name) {
                                    if (self)
                                        self->m_service.rename(id, name);
                                },
                                window());
    sheet->setObjectName(QStringLiteral("renameSheet"));
    // open() doesn't wait for an answer, so the sheet lives on the heap and deletes itself when
    // closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

// Cut first: the child widgets and the QObject part go after this body, and a signal in between
// would reach a half destroyed pane.
SignatureSettingsView::~SignatureSettingsView() { m_outside.cut(); }

} // namespace tovra
