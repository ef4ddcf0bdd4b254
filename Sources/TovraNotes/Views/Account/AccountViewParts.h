// Small pieces of the account screens: the maker's wordmark, the version line, the placeholder
// the Tasks and Calendar windows show until the sign-in gate has passed, and the orange of
// account failures. Main thread.
#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

#include <functional>
#include <optional>

class QBoxLayout;
class QMessageBox;
class QPushButton;

namespace tovra {

// The wordmark under the application icon; shows nothing and takes no room without an image.
class QuandelWordmark : public QLabel {
    Q_OBJECT
public:
    explicit QuandelWordmark(QWidget *parent = nullptr);
    // The image for the scheme; an image found is kept for the process, a missing one is
    // looked up again next time.
    static std::optional<QPixmap> image(bool dark);

protected:
    void changeEvent(QEvent *event) override;

private:
    void load();
};

// "Version 1.0 (build 12)" in the caption size and secondary colour, selectable; hidden when
// the build has no version line.
class AppVersionLine : public QLabel {
    Q_OBJECT
public:
    explicit AppVersionLine(QWidget *parent = nullptr);
};

// The Tasks and Calendar windows' content until the gate has passed, laid out in `parent`.
void accountFirst(QWidget *parent);

// Replaces what `layout` holds by one new page with a margin-less vertical layout. The old
// pages go later: the click that asked for this may come from one of them.
QWidget *freshPage(QBoxLayout &layout);
// A push button named `name`, for tests and style sheets.
QPushButton *accountButton(const QString &text, const QString &name, QWidget *parent);
// A wrapping label in the orange of account failures.
QLabel *accountFailureLabel(const QString &text, QWidget *parent);
// An irreversible action's confirmation over `parent`, opened: the destructive button
// `confirmLabel` ("confirm") runs `act`, Cancel ("cancelConfirmation") is the default and runs
// nothing. It deletes itself when closed.
QMessageBox *openConfirmation(QWidget *parent, const QString &title, const QString &confirmLabel,
                              const QString &message, std::function<void()> act);
// A wrapping label in the secondary text colour.
QLabel *secondaryLabel(const QString &text, QWidget *parent);

} // namespace tovra
