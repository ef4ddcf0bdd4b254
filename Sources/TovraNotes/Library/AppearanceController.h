// Follows the "appearance" preference: sets the application's palette (and the Fusion style for
// our own palettes) and, in Green Screen, puts a phosphor effect on every top-level window as it
// shows. "system" follows the desktop's colour scheme, else the palette the platform gave; every
// appearance takes the desktop's accent colour as its highlight where the desktop gives one.
// Main thread.
#pragma once

#include "TovraNotes/Support/AppAppearance.h"
#include "TovraNotes/Support/ColorScheme.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QPalette>

#include <memory>

class QWidget;

namespace tovra {

class Settings;

class AppearanceController : public QObject {
    Q_OBJECT
public:
    // The platform's palette and style are remembered here, before anything is applied.
    explicit AppearanceController(std::unique_ptr<ColorSchemeSource> scheme, QObject *parent = nullptr);
    ~AppearanceController() override;

    // Follows the preference once, then on every settings change and colour-scheme change.
    // Call once. With no preference or "system" and no desktop preference, nothing is touched.
    void start(std::unique_ptr<Settings> settings);
    // Applies at once: when it returns, the palette is set and every top-level window styled,
    // even when `mode` is already current.
    void apply(AppAppearance mode);
    AppAppearance current() const { return m_current; }
    // True when the window carries an effect (a window null or without content: false).
    static bool isGreen(const QWidget *window);

    static QPalette lightPalette();
    static QPalette darkPalette();
    // The application style's name, the style under this controller's own adjustments.
    static QString styleName();
    // The palette with the accent as its highlight (and text on it that reads), where given.
    static QPalette withAccent(QPalette palette, const std::optional<QColor> &accent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followPreference();
    void applyPalette();
    void style(QWidget *window);

    std::unique_ptr<ColorSchemeSource> m_scheme;
    std::unique_ptr<Settings> m_settings;
    AppAppearance m_current = AppAppearance::system;
    QPalette m_platformPalette;
    QString m_platformStyle;
    bool m_paletteChanged = false;
    bool m_watchingWindows = false;
};

} // namespace tovra
