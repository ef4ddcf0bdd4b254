// The pieces the vault's key sheets share: the column with its margins, the title, wrapped
// text, the red error line and the trailing button row. Main thread.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QCheckBox;
template <typename T> class QFuture;

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace tovra {
class FileCalls;
}

namespace tovra::VaultSheetParts {

// A fixed-size sheet's column, 24 px margins and `spacing` between items, with its title.
QVBoxLayout *column(QDialog *sheet, const QString &title, int width, int height, int spacing = 12);
QLabel *wrapped(const QString &text, QWidget *parent);
// Hidden until `show` gives it a text.
QLabel *errorLine(QWidget *parent);
void show(QLabel *error, const std::optional<QString> &text);
QLineEdit *secureField(const QString &placeholder, const QString &name, QWidget *parent);
// Placed after a flexible space, aligned to the trailing edge.
QHBoxLayout *buttonRow(QVBoxLayout *column);
// The sheet's default button, which also takes the keys when what had them was hidden (a button
// of the page before): Return, Enter and Space then reach the button shown.
void makeDefault(QDialog *sheet, QPushButton *primary);
// What a finished encrypting run tells the person (nothing when it worked); `what` names the run
// in the log, which gets the error's kind only.
std::optional<QString> encryptingFailure(const QFuture<void> &finished, const char *what);
// After a failed change: removes what it left unfinished, on the pool (a staging copy can be as
// large as the library). True when the change had taken effect after all; a failure to clean up
// counts as not.
QFuture<bool> cancelUncommitted(const QString &dataDirectory, const QString &databasePath,
                                std::shared_ptr<const FileCalls> files);

// A new recovery key shown once: the explanation, its grid, Copy (the brief secret copy) and
// Save as File..., and the checkbox that says it was saved.
class KeyPanel : public QWidget {
public:
    KeyPanel(const QString &explanation, QWidget *parent);
    // Shows `formatted`'s groups and clears the checkbox; an empty text shows none.
    void setKey(const QString &formatted, const QStringList &groups);
    QCheckBox *savedToggle() const { return m_saved; }

private:
    QString m_key;
    QVBoxLayout *m_gridHolder = nullptr;
    QCheckBox *m_saved = nullptr;
};

} // namespace tovra::VaultSheetParts
