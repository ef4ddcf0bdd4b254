// A new recovery key shown once: its groups in rows of seven numbered cells on a tinted
// panel, so someone copying it by hand keeps their place. Read as one accessible element,
// "Recovery key: " and the groups. Displays only. Main thread.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

namespace tovra {

class RecoveryKeyGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 7;
    explicit RecoveryKeyGrid(QStringList groups, QWidget *parent = nullptr);

    const QStringList &groups() const { return m_groups; }
    static QString accessibleLabel(const QStringList &groups);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_groups;
};

// Keeping a recovery key as a text file.
namespace RecoveryKeyActions {
// The file's text: two header lines, an empty line, the key and a line end.
QByteArray fileText(const QString &key);
// Writes the file whole or not at all, replacing one that is there; false when it couldn't.
bool write(const QString &path, const QString &key);
// Asks where (proposing "TovraNotes Recovery Key.txt") and writes there; a cancelled panel
// writes nothing.
void save(const QString &key, QWidget *parent);
} // namespace RecoveryKeyActions

} // namespace tovra
