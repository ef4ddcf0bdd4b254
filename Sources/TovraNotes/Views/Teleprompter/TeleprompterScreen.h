// The teleprompter window's content: a black widget that paints the laid-out script scrolling
// past the reading line a third down, mirrored when asked, then the reading line and the
// overlay, and hosts the controls. A frame clock (a precise timer at the screen's refresh rate,
// measured seconds capped at 0.1) drives `step`; tests call `step` directly. Keys, clicks,
// drags, the wheel and touchpad scrolling become model operations. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraText/Teleprompter/TeleprompterReadingLine.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QVariantAnimation;

namespace tovra {

class TeleprompterControls;
class TeleprompterModel;
class TeleprompterText;

class TeleprompterScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr double maxFrameSeconds = 0.1;
    static constexpr int dragThreshold = 4;

    // `model` is not owned and outlives the screen.
    explicit TeleprompterScreen(TeleprompterModel &model, QWidget *parent = nullptr);
    ~TeleprompterScreen() override;

    // The frame clock; started when shown, stopped when hidden or by the window's closing.
    void start();
    void stop();
    bool isRunning() const { return m_frame.isActive(); }
    // One frame's work; `seconds` is capped at 0.1.
    void step(double seconds);
    void setReduceMotion(bool reduce);

    // The last layout's values.
    double textSize() const { return m_laidOut ? m_laidOut->size : 0; }
    double readingLineY() const { return m_readingLineY; }
    double margin() const { return m_margin; }
    double textWidth() const { return m_textWidth; }
    // The offset shown, on the device pixel grid.
    double shownOffset() const { return m_shownOffset; }
    TeleprompterControls &controls() const { return *m_controls; }
    const TeleprompterReadingLine &readingLine() const { return m_readingLine; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void frame();
    // Lays the text out again when the width, the height or the base size changed.
    void layoutIfNeeded();
    void placeControls();
    void showOffset();
    void countdownChanged();

    struct LaidOut {
        int width = 0;
        int height = 0;
        double size = 0;
    };

    TeleprompterModel &m_model;
    std::unique_ptr<TeleprompterText> m_text;
    TeleprompterControls *m_controls = nullptr; // child
    std::optional<LaidOut> m_laidOut;
    TeleprompterReadingLine m_readingLine;
    double m_readingLineY = 0;
    double m_margin = 0;
    double m_textWidth = 0;
    double m_shownOffset = 0;
    bool m_mirrored = false;
    QTimer m_frame;
    QElapsedTimer m_clock;
    bool m_firstFrame = true;
    // A press: where it began and the offset then.
    std::optional<std::pair<QPointF, double>> m_press;
    bool m_dragging = false;
    bool m_liveScrolling = false;
    bool m_reduceMotion = false;
    std::optional<int> m_countdownShown;
    // The painted countdown's number for assistive tools: an empty element over it.
    QWidget *m_countdownName = nullptr;
    double m_countdownAppearance = 1;
    QPointer<QVariantAnimation> m_countdownFade;
    OutsideConnections m_outside;
};

} // namespace tovra
