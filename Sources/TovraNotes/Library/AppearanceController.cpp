#include "TovraNotes/Library/AppearanceController.h"

#include "TovraNotes/Support/Phosphor.h"
#include "TovraNotes/Support/Settings.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOption>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>

#include <cmath>

namespace tovra {

namespace {

const QString fusion = QStringLiteral("fusion");

// Dialogs that pick colours, fonts or files must show true colours; menus are left alone too.
bool staysUnfiltered(const QWidget *window)
{
    return qobject_cast<const QColorDialog *>(window) || qobject_cast<const QFontDialog *>(window)
        || qobject_cast<const QFileDialog *>(window)
        || QLatin1String(window->metaObject()->className()).contains(QLatin1String("Menu"));
}

// Fusion as the schemes draw it. Its check box edge is a shade darker than the window, which on
// a dark window (and a card of the field colour) hardly shows: there the edge takes the secondary
// ink, or the line colour when the box is disabled.
class SchemeStyle final : public QProxyStyle {
public:
    SchemeStyle() : QProxyStyle(QStyleFactory::create(fusion)) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox || option->palette.color(QPalette::Window).lightness() >= 128)
            return;
        // The keyboard's focus edge stays the style's.
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(option->state & State_Enabled ? option->palette.color(QPalette::PlaceholderText)
                                                      : option->palette.color(QPalette::Mid));
        painter->drawRect(QRectF(option->rect.adjusted(0, 0, -1, -1)));
        painter->restore();
    }
};

void useStyle(const QString &name)
{
    if (name.isEmpty())
        return;
    if (name.compare(fusion, Qt::CaseInsensitive) == 0) {
        if (!dynamic_cast<const SchemeStyle *>(QApplication::style()))
            QApplication::setStyle(new SchemeStyle);
    } else if (AppearanceController::styleName().compare(name, Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(name);
    }
}

// Windows hear of a new application palette through posted events; deliver them now, so that
// whatever paints next (an effect, a grab) sees the new colours.
void settlePalette()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    // A style sheet takes its palette() colours when it is set: every open window's cards,
    // links and the controls drawn through them would keep the scheme they were made in.
    for (QWidget *widget : QApplication::allWidgets()) {
        const QString sheet = widget->styleSheet();
        if (sheet.contains(QLatin1String("palette("))) {
            widget->setStyleSheet(QString());
            widget->setStyleSheet(sheet);
        }
    }
}

} // namespace

AppearanceController::AppearanceController(std::unique_ptr<ColorSchemeSource> scheme, QObject *parent)
    : QObject(parent), m_scheme(std::move(scheme)), m_platformPalette(QApplication::palette()),
      m_platformStyle(styleName())
{
    // The scheme matters in "system" only; the accent in every appearance.
    connect(m_scheme.get(), &ColorSchemeSource::changed, this, &AppearanceController::applyPalette);
}

AppearanceController::~AppearanceController() = default;

void AppearanceController::start(std::unique_ptr<Settings> settings)
{
    m_settings = std::move(settings);
    // "system" at launch still follows a desktop that prefers light or dark.
    if (m_scheme->preference() != ColorSchemePreference::none || m_scheme->accent())
        applyPalette();
    followPreference();
    connect(&Settings::changes(), &SettingsSignals::changed, this, &AppearanceController::followPreference);
}

void AppearanceController::followPreference()
{
    if (!m_settings)
        return;
    const AppAppearance wanted = appearanceFromRaw(m_settings->appearance());
    if (wanted != m_current)
        apply(wanted);
}

void AppearanceController::apply(AppAppearance mode)
{
    m_current = mode;
    applyPalette();
    if (mode == AppAppearance::greenScreen && !m_watchingWindows) {
        // Windows made later get their effect as they show; once used, the filter stays and
        // acts according to the current mode.
        qApp->installEventFilter(this);
        m_watchingWindows = true;
    }
    for (QWidget *window : QApplication::topLevelWidgets())
        style(window);
}

void AppearanceController::applyPalette()
{
    const std::optional<QColor> accent = m_scheme->accent();
    AppAppearance effective = m_current;
    if (m_current == AppAppearance::system) {
        switch (m_scheme->preference()) {
        case ColorSchemePreference::dark: effective = AppAppearance::dark; break;
        case ColorSchemePreference::light: effective = AppAppearance::light; break;
        case ColorSchemePreference::none:
            // The platform's own palette, with the desktop's accent where it gives one.
            if (!accent && !m_paletteChanged)
                return;
            useStyle(m_platformStyle);
            QApplication::setPalette(withAccent(m_platformPalette, accent));
            m_paletteChanged = accent.has_value();
            settlePalette();
            return;
        }
    }
    useStyle(fusion);
    QApplication::setPalette(withAccent(effective == AppAppearance::light ? lightPalette() : darkPalette(), accent));
    m_paletteChanged = true;
    settlePalette();
}

QPalette AppearanceController::withAccent(QPalette palette, const std::optional<QColor> &accent)
{
    if (!accent)
        return palette;
    // Text on the accent in whichever of black and white stands out more from it.
    const auto luminance = [](const QColor &c) {
        const auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear(c.redF()) + 0.7152f * linear(c.greenF()) + 0.0722f * linear(c.blueF());
    };
    const float l = luminance(*accent);
    const QColor text = (l + 0.05f) / 0.05f > 1.05f / (l + 0.05f) ? QColor(Qt::black) : QColor(Qt::white);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, *accent);
        palette.setColor(group, QPalette::HighlightedText, text);
    }
    return palette;
}

void AppearanceController::style(QWidget *window)
{
    if (!window)
        return;
    const bool green = m_current == AppAppearance::greenScreen && !staysUnfiltered(window);
    if (green) {
        if (!window->graphicsEffect())
            window->setGraphicsEffect(new PhosphorEffect(window));
    } else if (qobject_cast<PhosphorEffect *>(window->graphicsEffect())) {
        // Only our own effect: another effect on the window is its owner's business.
        window->setGraphicsEffect(nullptr);
    }
}

bool AppearanceController::isGreen(const QWidget *window)
{
    return window && window->graphicsEffect();
}

bool AppearanceController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && m_current == AppAppearance::greenScreen)
            style(widget);
    }
    return QObject::eventFilter(watched, event);
}

QPalette AppearanceController::lightPalette()
{
    static const QPalette palette = [] {
        std::unique_ptr<QStyle> style(QStyleFactory::create(fusion));
        QPalette p = style ? style->standardPalette() : QPalette(Qt::white);
        // Secondary text readable on the window and on white (4.5:1 and more); the style's own
        // grey is half-transparent black, fainter than that on the window.
        p.setColor(QPalette::PlaceholderText, QColor(0x6a, 0x6a, 0x6a));
        return p;
    }();
    return palette;
}

QString AppearanceController::styleName()
{
    const QStyle *style = QApplication::style();
    if (const auto *ours = dynamic_cast<const SchemeStyle *>(style))
        return ours->baseStyle()->name();
    return style ? style->name() : QString();
}

QPalette AppearanceController::darkPalette()
{
    static const QPalette palette = [] {
        // Secondary text stands out from the window, the fields and the buttons by 4.5:1 and
        // more, unlike the disabled grey; lines (Mid) show on the window and the fields.
        const QColor text(0xe6, 0xe6, 0xe6), disabled(0x80, 0x80, 0x80), secondary(0xa8, 0xa8, 0xa8);
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, QColor(0x21, 0x21, 0x21));
        p.setColor(QPalette::AlternateBase, QColor(0x29, 0x29, 0x29));
        p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, secondary);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
        p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
        p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
        p.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x55));
        p.setColor(QPalette::Dark, QColor(0x1c, 0x1c, 0x1c));
        p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
        p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Link, QColor(0x6c, 0xb0, 0xff));
        p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xff));
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, disabled);
        p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
        return p;
    }();
    return palette;
}

} // namespace tovra
