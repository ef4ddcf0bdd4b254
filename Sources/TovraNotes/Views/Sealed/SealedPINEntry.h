// Typing a sealed note's PIN: the boxes that show the digits typed, their shake, and secure entry.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace tovra {

// The boxes of a PIN being typed: one dot per digit, never the digits.
class SealedPINBoxes : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        int boxes = 4;
        double width = 48;
        double spacing = 10;
        double height = 54;
        friend bool operator==(const Layout &, const Layout &) = default;
    };
    // count + 1 boxes, 4 to 8; 40 wide and 8 apart from 7 boxes on, else 48 and 10.
    static Layout layout(int count);
    // The next box to fill while focused; none with all 8 typed or without focus.
    static std::optional<int> activeBox(int count, bool focused);
    // "1 digit", else "<n> digits".
    static QString accessibleValue(int count);
    // How far a change of count has come after `seconds`: a spring of response 0.15 s and
    // damping fraction 0.85, from 0 towards 1 (a little past it, then back).
    static double spring(double seconds);
    static constexpr int springMilliseconds = 300;

    explicit SealedPINBoxes(QWidget *parent = nullptr);
    int count() const { return m_count; }
    void setCount(int count);
    // Whether the boxes take digits now (focused, at the PIN).
    void setTaking(bool taking);
    bool taking() const { return m_taking; }
    // The shake's sideways offset, in points.
    void setShift(double shift);
    // The size of box i's dot, 0 to about 1: the dots a change of count adds grow in, the ones it
    // takes away shrink out.
    double dotScale(int box) const;
    QVariantAnimation *countSpring() const { return m_spring; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
    int m_countBefore = 0;
    bool m_taking = false;
    double m_shift = 0;
    QVariantAnimation *m_spring;
};

// Swings a PIN row sideways and back: sin(times × 4π) × 10 points.
class SealedShake : public QObject {
    Q_OBJECT
public:
    static double offset(double times);

    explicit SealedShake(SealedPINBoxes *boxes);
    // Animates times from n to n + 1 over 0.4 s, linearly.
    void shakeTo(int times);

private:
    QPointer<SealedPINBoxes> m_boxes;
    QVariantAnimation *m_animation;
};

// Secure keyboard entry while a PIN is typed in the active window. Every enable is matched by
// one disable; the calls themselves do nothing on this platform.
class SecureKeyboardEntry {
public:
    using Call = std::function<void(bool enable)>;
    explicit SecureKeyboardEntry(Call call = {}) : m_call(std::move(call)) {}
    ~SecureKeyboardEntry() { disappear(); }
    SecureKeyboardEntry(const SecureKeyboardEntry &) = delete;
    SecureKeyboardEntry &operator=(const SecureKeyboardEntry &) = delete;

    // The wanted state: active and its window the key window.
    void update(bool active, bool keyWindow);
    void disappear();
    bool on() const { return m_on; }

private:
    Call m_call;
    bool m_on = false;
};

} // namespace tovra
