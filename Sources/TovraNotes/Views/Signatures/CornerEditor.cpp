#include "TovraNotes/Views/Signatures/CornerEditor.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>

#include <cmath>

namespace tovra {

namespace {

using Model = SignatureCaptureModel;
using Corner = Model::Corner;

const char *cornerName(Corner corner)
{
    switch (corner) {
    case Corner::topLeft: return "Top-left corner";
    case Corner::topRight: return "Top-right corner";
    case Corner::bottomRight: return "Bottom-right corner";
    case Corner::bottomLeft: return "Bottom-left corner";
    }
    return "";
}

// One corner: a white disc in an accent ring, a second ring while focused; dragged with the
// mouse, nudged with the arrow keys (Shift for ten times as far).
class CornerHandle : public QWidget {
public:
    CornerHandle(Model &model, Corner corner, CornerEditor *editor)
        : QWidget(editor), m_model(model), m_corner(corner), m_editor(editor)
    {
        setFixedSize(32, 32);
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QString::fromLatin1(cornerName(corner)));
        setAccessibleName(QString::fromLatin1(cornerName(corner)));
    }
    Model &model() const { return m_model; }
    Corner corner() const { return m_corner; }
    CornerEditor *editor() const { return m_editor; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF c(16, 16);
        const QColor accent = palette().color(QPalette::Highlight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 89));
        painter.drawEllipse(c, 10, 10);
        painter.setBrush(Qt::white);
        painter.drawEllipse(c, 9, 9);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent, 3));
        painter.drawEllipse(c, 7.5, 7.5);
        if (hasFocus()) {
            QColor faint = accent;
            faint.setAlphaF(0.5);
            painter.setPen(QPen(faint, 3));
            painter.drawEllipse(c, 12.5, 12.5);
        }
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        setFocus(Qt::MouseFocusReason);
        m_pressed = event->globalPosition();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        m_model.drag(m_corner, event->globalPosition() - m_pressed, m_editor->fit().scale);
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_model.setGrabbed(std::nullopt); }
    void keyPressEvent(QKeyEvent *event) override
    {
        const double step = event->modifiers() & Qt::ShiftModifier ? 0.02 : 0.002;
        switch (event->key()) {
        case Qt::Key_Left: m_model.nudge(m_corner, -step, 0); break;
        case Qt::Key_Right: m_model.nudge(m_corner, step, 0); break;
        case Qt::Key_Up: m_model.nudge(m_corner, 0, -step); break;
        case Qt::Key_Down: m_model.nudge(m_corner, 0, step); break;
        default: QWidget::keyPressEvent(event); return;
        }
        event->accept();
    }

private:
    Model &m_model;
    Corner m_corner;
    CornerEditor *m_editor;
    QPointF m_pressed;
};

// A handle for assistive technologies: its corner's name, its place as a value, and four moves.
class CornerHandleAccessible : public QAccessibleWidget {
public:
    explicit CornerHandleAccessible(CornerHandle *handle)
        : QAccessibleWidget(handle, QAccessible::Slider), m_handle(handle)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            const std::optional<Model::Photo> &photo = m_handle->model().photo();
            if (!photo)
                return {};
            return CornerEditor::position(Model::point(m_handle->model().quad(), m_handle->corner()),
                                          QSizeF(double(photo->pixels.width()), double(photo->pixels.height())));
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() + moves(); }
    void doAction(const QString &name) override
    {
        const double dx = name == moves()[0] ? -0.02 : name == moves()[1] ? 0.02 : 0;
        const double dy = name == moves()[2] ? -0.02 : name == moves()[3] ? 0.02 : 0;
        if (dx != 0 || dy != 0)
            m_handle->model().nudge(m_handle->corner(), dx, dy);
        else
            QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    static QStringList moves()
    {
        return {QStringLiteral("Move Left"), QStringLiteral("Move Right"), QStringLiteral("Move Up"),
                QStringLiteral("Move Down")};
    }

private:
    CornerHandle *m_handle;
};

QAccessibleInterface *cornerHandleFactory(const QString &, QObject *object)
{
    if (auto *handle = dynamic_cast<CornerHandle *>(object))
        return new CornerHandleAccessible(handle);
    return nullptr;
}

} // namespace

CornerEditor::CornerEditor(SignatureCaptureModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    static const bool installed = [] {
        QAccessible::installFactory(cornerHandleFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("cornerEditor"));
    setAccessibleName(QStringLiteral("Photo of your signature"));
    setMinimumSize(200, 150);
    for (const Corner corner : Model::corners)
        m_handles[int(corner)] = new CornerHandle(model, corner, this);
    m_outside += connect(&model, &Model::quadChanged, this, [this] {
        placeHandles();
        update();
    });
    m_outside += connect(&model, &Model::photoChanged, this, [this] {
        placeHandles();
        update();
    });
}

CornerEditor::Fit CornerEditor::fit(QSizeF photo, QSizeF view)
{
    if (photo.width() <= 0 || photo.height() <= 0)
        return {};
    const double s = std::min(view.width() / photo.width(), view.height() / photo.height());
    return {s, QPointF((view.width() - s * photo.width()) / 2, (view.height() - s * photo.height()) / 2)};
}

CornerEditor::Fit CornerEditor::fit() const
{
    const std::optional<Model::Photo> &photo = m_model.photo();
    if (!photo)
        return {};
    return fit(QSizeF(double(photo->pixels.width()), double(photo->pixels.height())), QSizeF(size()));
}

QString CornerEditor::position(const PerspectiveCrop::Point &point, QSizeF photo)
{
    const auto percent = [](double v, double of) { return qint64(std::round(100 * v / of)); };
    return QStringLiteral("%1% from the left, %2% from the top")
        .arg(percent(point.x, photo.width()))
        .arg(percent(point.y, photo.height()));
}

QWidget *CornerEditor::handle(SignatureCaptureModel::Corner corner) const
{
    return m_handles[int(corner)];
}

void CornerEditor::placeHandles()
{
    const Fit f = fit();
    for (const Corner corner : Model::corners) {
        const QPointF at = f.map(Model::point(m_model.quad(), corner));
        m_handles[int(corner)]->move(QPoint(int(std::lround(at.x())) - 16, int(std::lround(at.y())) - 16));
        m_handles[int(corner)]->setVisible(m_model.photo().has_value());
    }
}

void CornerEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHandles();
}

void CornerEditor::paintEvent(QPaintEvent *)
{
    const std::optional<Model::Photo> &photo = m_model.photo();
    if (!photo)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Fit f = fit();
    const QRectF fitted(f.origin, QSizeF(double(photo->pixels.width()) * f.scale, double(photo->pixels.height()) * f.scale));
    painter.drawImage(fitted, photo->image);
    QPolygonF polygon;
    for (const Corner corner : Model::corners)
        polygon << f.map(Model::point(m_model.quad(), corner));
    QPainterPath shade;
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(fitted);
    shade.addPolygon(polygon);
    shade.closeSubpath();
    painter.fillPath(shade, QColor(0, 0, 0, 115));
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygon);
}

CornerEditor::~CornerEditor() { m_outside.cut(); }

} // namespace tovra
