/*
 * Turns widgets and windows into PNG files for the self test, and makes the sample picture and PDF
 * bytes. A widget picture comes from drawn(), where the widget paints itself, or from a screen
 * grab that gives way to drawn() when it comes back in one flat colour. writePNG() then stores it
 * under the path picturePath() builds. The samples are painted in memory and handed back as
 * encoded bytes, so they need no folder.
 */
#include "TovraSelfTest/SelfTest.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace tovra::SelfTest {

namespace {

// A null image leaves no file behind, and the result of save() isn't looked at, so an unwritable
// folder doesn't stop the run.
void writePNG(const QImage &image, const QString &folder, const QString &name)
{
    if (!image.isNull())
        image.save(picturePath(folder, name), "PNG");
}

QImage drawn(QWidget *widget)
{
    return widget->grab().toImage();
}

// The samples are drawn in points at twice the pixels, as a high-density screen would.
QImage sampleCanvas()
{
    // The pixels start out undefined, so whoever takes the canvas has to fill it before drawing;
    // both samples do.
    QImage image(640, 320, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // 144 dots per inch in the file, so that a reader takes it as 320×160 points.
    image.setDotsPerMeterX(5670);
    // 5670 dots per metre × 0.0254 metres per inch is 144.02, and 640 pixels at that density are
    // 4.44 inches, or 320 points.
    image.setDotsPerMeterY(5670);
    return image;
}

QByteArray encoded(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes, which is declared first so that it outlives the
    // buffer pointing at it.
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        fail(QStringLiteral("no sample picture"));
    return bytes;
}

} // namespace

// An empty folder means the current directory: "" and "list-12" give "./list-12.png". The folder
// isn't created here.
QString picturePath(const QString &folder, const QString &name)
{
    return QDir(folder.isEmpty() ? QStringLiteral(".") : folder).filePath(name + QStringLiteral(".png"));
}

// The widget is taken from its parent and stays a hidden top-level window afterwards, so its owner
// has to delete it. Folder and name come by value because the coroutine still needs them after the
// wait.
Task<> render(QWidget *widget, QSize size, QString folder, QString name)
{
    // Has to be set before show(), or the window would appear on the screen. show() is still
    // needed for the widget to be laid out at its fixed size.
    widget->setAttribute(Qt::WA_DontShowOnScreen, true);
    widget->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    widget->setFixedSize(size);
    widget->show();
    co_await settled(QStringLiteral("the picture ") + name);
    writePNG(drawn(widget), folder, name);
    widget->hide();
}

void snapshot(QWidget *window, const QString &folder, const QString &name)
{
    if (!window)
        fail(QStringLiteral("no window to snapshot"));
    // Any widget inside a window will do, as the picture is of the whole window around it.
    QWidget *top = window->window();
    const QImage image = drawn(top);
    if (image.isNull())
        fail(QStringLiteral("no bitmap"));
    writePNG(image, folder, name);
}

QWidget *largestWindow(const QList<QWidget *> &windows)
{
    QWidget *best = nullptr;
    // Starts below zero so that a visible window of zero area can still be chosen; null comes back
    // when no window qualifies.
    qint64 bestArea = -1;
    for (QWidget *w : windows) {
        if (!w || !w->isVisible() || !w->isWindow())
            continue;
        const qint64 area = qint64(w->width()) * w->height();
        // On equal areas the earlier window in the list stays.
        if (area > bestArea) {
            best = w;
            bestArea = area;
        }
    }
    return best;
}

void snapshot(const QString &folder, const QString &name)
{
    QWidget *window = largestWindow(QApplication::topLevelWidgets());
    if (!window)
        fail(QStringLiteral("no window to snapshot"));
    snapshot(window, folder, name);
}

// Compares 49 points, at the eighths of width and height, with the first of them. For 800×600 they
// run from (100, 75) to (700, 525). As 7/8 of a side is less than the side, tiny images stay in
// range too.
bool isBlank(const QImage &image)
{
    if (image.isNull())
        return true;
    const int w = image.width();
    const int h = image.height();
    const QRgb first = image.pixel(w / 8, h / 8);
    for (int i = 1; i <= 7; ++i) {
        for (int j = 1; j <= 7; ++j) {
            if (image.pixel(i * w / 8, j * h / 8) != first)
                return false;
        }
    }
    return true;
}

// A null grab comes back as a null image, for which writePNG() makes no file; a blank one is
// replaced by the window's own painting, which needs no screen access.
QImage captureOrDrawn(const QImage &grabbed, QWidget *window, const QString &name)
{
    if (grabbed.isNull()) {
        say(QStringLiteral("capture of ") + name + QStringLiteral(" failed (screen recording not allowed?)"));
        return {};
    }
    if (!isBlank(grabbed))
        return grabbed;
    say(QStringLiteral("capture of ") + name + QStringLiteral(" was blank (screen recording not allowed?): drawn instead"));
    return drawn(window->window());
}

void capture(QWidget *window, const QString &folder, const QString &name)
{
    if (!window)
        fail(QStringLiteral("no window to snapshot"));
    QWidget *top = window->window();
    QScreen *screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        fail(QStringLiteral("no window capture"));
    // winId() creates the native window if there is none yet, as the grab works on a native
    // handle.
    const QImage grabbed = screen->grabWindow(top->winId()).toImage();
    writePNG(captureOrDrawn(grabbed, top, name), folder, name);
}

void dumpLists()
{
    const QString folder = snapshotFolder();
    // The row counts are logged with or without the variable; it decides on the pictures alone.
    const bool pictures = qEnvironmentVariableIsSet("TOVRANOTES_SNAPSHOT_DIR");
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        // Depth first, a view before the views inside it.
        std::vector<QAbstractItemView *> lists;
        // A std::function, because the lambda has to call itself by name. It goes through plain
        // QObject children as well, so a view below a non-widget object is found.
        std::function<void(QObject *)> walk = [&](QObject *at) {
            for (QObject *child : at->children()) {
                if (auto *view = qobject_cast<QAbstractItemView *>(child))
                    lists.push_back(view);
                walk(child);
            }
        };
        walk(window);
        for (QAbstractItemView *view : lists) {
            // Counts the rows directly under the view's root; nested rows of a tree aren't
            // included, and a view without a model counts as 0.
            const int rows = view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
            say(QStringLiteral("list ") + QString::fromLatin1(view->metaObject()->className()).section(QStringLiteral("::"), -1)
                + QStringLiteral(" rows=") + QString::number(rows));
            if (pictures)
                writePNG(drawn(view), folder, QStringLiteral("list-") + QString::number(rows));
        }
    }
}

QByteArray sampleScreenshotPNG()
{
    QImage image = sampleCanvas();
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = QGuiApplication::font();
    // In points: 20 here is 40 pixels in the file.
    font.setPixelSize(20);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // At (16, 104) and (16, 64) from the bottom of the 160-point canvas.
    painter.drawText(QPointF(16, 160 - 104), QStringLiteral("Harbour Cafe receipt"));
    painter.drawText(QPointF(16, 160 - 64), QStringLiteral("Order 7731 total 12.80"));
    painter.end();
    return encoded(image);
}

QByteArray samplePNG()
{
    QImage image = sampleCanvas();
    image.fill(QColor(0x30, 0xb0, 0xc7));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The circle's centre is (110 + 50, 30 + 50) = (160, 80), the middle of the 320×160 canvas.
    painter.setBrush(QColor(0x58, 0x56, 0xd6));
    // The rectangle (110, 30, 100×100) from the bottom, turned top-left.
    painter.drawEllipse(QRectF(110, 160 - 30 - 100, 100, 100));
    painter.end();
    return encoded(image);
}

QByteArray samplePDF()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    {
        // The inner scope finishes the writer before bytes is returned. A painter that can't begin
        // gives an empty array instead of ending the run.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(612, 792), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        // At 72 dots per inch one painter unit is one point, and with zero margins the origin is
        // the corner of the page.
        writer.setResolution(72);
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        // begin() has already started the first page, so newPage() is called before the second
        // alone. The box's top is 792 − 600 − 120 = 72 points down.
        for (int page = 0; page < 2; ++page) {
            if (page > 0)
                writer.newPage();
            // (72, 600, 468×120) from the bottom of the 792-point page.
            painter.fillRect(QRectF(72, 792 - 600 - 120, 468, 120), QColor(0xff, 0x95, 0x00));
        }
        painter.end();
    }
    return bytes;
}

} // namespace tovra::SelfTest
