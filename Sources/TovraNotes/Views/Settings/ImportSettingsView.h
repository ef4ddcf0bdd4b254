// The Import pane of Settings: the notebook an import goes into, a drop zone (and "browse
// files"), the running import's progress, one graded row per item of the last run, and the
// card that opens the import guide. Every import is a run of the model's one ImportRun, so
// progress and results show whoever started the run. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Services/FileImporter.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QScrollArea>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tovra {

class AppModel;
class ImportGuideView;
class ImportDropZone;

class ImportSettingsView : public QScrollArea {
    Q_OBJECT
public:
    enum class Grade { notImported, partly, imported };
    static Grade grade(const FileImporter::Item::Outcome &outcome);
    // "Imported 3 items.", "Imported 2 of 3; 1 couldn't be imported."
    static QString resultsHeading(const std::vector<FileImporter::Item> &items);

    explicit ImportSettingsView(AppModel &model, QWidget *parent = nullptr);
    ~ImportSettingsView() override;

    // The notebook the next import goes into.
    std::optional<QString> notebookID() const { return m_notebookID; }
    // Starts a run with the URLs; nothing before the storage choice or while a run is going on.
    void start(const QList<QUrl> &urls);
    // The drop action: the local files among the URLs start a run; false when refused.
    bool dropURLs(const QList<QUrl> &urls);
    void browse();
    void showGuide();

    QComboBox *picker() const { return m_picker; }
    QLabel *setupNote() const { return m_setupNote; }
    QWidget *dropZone() const;
    QPushButton *browseButton() const { return m_browse; }
    QWidget *progressBlock() const { return m_progressBlock; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *statusLine() const { return m_status; }
    QWidget *resultsBox() const { return m_results; }
    QLabel *resultsHeadingLabel() const { return m_heading; }
    QPushButton *guideCard() const { return m_card; }
    ImportGuideView *guide() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void paintCard();
    void chooseDefaultTarget();
    void refreshTargets();
    void refreshRun();
    void refreshResults();

    AppModel &m_model;
    std::optional<QString> m_notebookID;
    QComboBox *m_picker;
    QLabel *m_setupNote;
    ImportDropZone *m_dropZone;
    QPushButton *m_browse;
    QWidget *m_progressBlock;
    QProgressBar *m_bar;
    QLabel *m_status;
    QWidget *m_results;
    QLabel *m_heading;
    QVBoxLayout *m_rows;
    QPushButton *m_card;
    std::vector<QLabel *> m_symbols; // the card's, in the order of the guide's sources
    QLabel *m_learn = nullptr;
    QPointer<ImportGuideView> m_guide;
    OutsideConnections m_outside;
};

} // namespace tovra
