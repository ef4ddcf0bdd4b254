// The sheet "Import content from other apps": how to export from six other applications and
// what each kind of file becomes here. Fixed text only; its one action closes it. The list
// of sources also gives the Import pane's card its symbols. Main thread only.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QDialog>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

class QLabel;
class QPushButton;

namespace tovra {

class ImportGuideView : public QDialog {
    Q_OBJECT
public:
    struct Source {
        QString name;
        QString symbol;
        QColor tint;
        QStringList steps;
    };
    // The six sources, in the order the guide shows them.
    static const std::vector<Source> &sources();
    // The source's symbol: its tint behind the first letter of its name, `size` pixels. A
    // source without a tint of its own takes the palette's text colour.
    static QPixmap symbolPixmap(const Source &source, int size, const QPalette &palette, qreal ratio = 1);

    explicit ImportGuideView(QWidget *parent = nullptr);

    QPushButton *doneButton() const { return m_done; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QPixmap otherSymbol() const;

    QPushButton *m_done;
    std::vector<QLabel *> m_symbols; // in the order of sources()
    QLabel *m_otherSymbol = nullptr;
};

} // namespace tovra
