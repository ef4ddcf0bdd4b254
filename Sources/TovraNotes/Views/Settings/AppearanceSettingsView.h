// The Settings window's Appearance pane: four cards, one per appearance, each a miniature window
// drawn in that appearance's colours with a radio mark and its title. A click stores the
// choice; the selected card follows the stored value, whoever writes it. Main thread.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Support/AppAppearance.h"

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace tovra {

class Settings;

// The miniature window of the cards.
namespace AppearancePreview {

struct Palette {
    QColor window, sidebar, line, strong, accent, chip;
};
enum class Kind { light, dark, green };
// `accent` is the current accent colour; the green palette ignores it.
Palette palette(Kind kind, const QColor &accent);
// Draws `option`'s miniature filling `rect`; "system" is light with dark over its slanted
// right part, the boundary from 62 % of the width at the top to 38 % at the bottom.
void paint(QPainter &painter, const QRectF &rect, AppAppearance option, const QColor &accent);

} // namespace AppearancePreview

class AppearanceCard : public QAbstractButton {
    Q_OBJECT
public:
    AppearanceCard(AppAppearance option, std::function<void()> choose, QWidget *parent = nullptr);
    AppAppearance option() const { return m_option; }
    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    static QString title(AppAppearance option);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The stored value decides the selection, not the click itself.
    void nextCheckState() override {}

private:
    AppAppearance m_option;
};

class AppearanceSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSettingsView(QWidget *parent = nullptr);
    // The choice kept in `settings` instead of the application's own (a self-test's scratch file).
    explicit AppearanceSettingsView(std::unique_ptr<Settings> settings, QWidget *parent = nullptr);
    ~AppearanceSettingsView() override;
    const std::vector<AppearanceCard *> &cards() const { return m_cards; }

private:
    void load();

    std::unique_ptr<Settings> m_settings;
    std::vector<AppearanceCard *> m_cards;
    OutsideConnections m_outside;
};

} // namespace tovra
