// The sheet of one assistant command on an open note: it runs the command (the model for a
// summary, action items and a title; translation for Translate), shows the result in a
// read-only preview or a title field, and on the user's choice places the blocks into the note
// as one undo step or sets the note's title. A failure is one sentence and never changes the
// note; a result arriving after the sheet closed changes nothing. Closing it any way clears the
// session's request. Main thread only.
#pragma once

#include "TovraEditor/AssistantCommand.h"
#include "TovraEditor/AssistantEditing.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tovra {

class EditorSession;
class EditorStyle;
class LanguageModel;
class NoteAssistantModel;
class NoteEditorView;
class TranslationService;

class AssistantSheet : public QDialog {
    Q_OBJECT
public:
    // In the order the sheet's states are named.
    enum class Phase { needsDownload, blocks, title, failed, choosingLanguage, working };

    struct Services {
        std::shared_ptr<LanguageModel> model; // its availability gates the model's commands
        std::shared_ptr<NoteAssistantModel> assistant;
        std::shared_ptr<TranslationService> translation;
        QStringList preferredLanguages; // the user's, first choice first
    };

    AssistantSheet(const AssistantRequest &request, EditorSession &session, Services services, QWidget *parent);
    ~AssistantSheet() override;

    // The command as the AI menu names it, without an ellipsis.
    static QString commandTitle(AssistantCommand command);
    // The place buttons' texts and placements, the second being the default.
    struct Place {
        QString text;
        AssistantPlacement placement;
    };
    static std::pair<Place, Place> places(AssistantCommand command, bool isSelection);
    // The sentence of a failure of the model's commands.
    static QString failureText(const std::exception_ptr &error);
    static QString undoName(AssistantCommand command);

    const AssistantRequest &request() const { return m_request; }
    Phase phase() const { return m_phase; }
    // The sentence of the failed and download phases.
    QString message() const;
    const std::vector<Block> &resultBlocks() const { return m_blocks; }
    NoteEditorView *preview() const { return m_preview; }
    const std::vector<QLocale::Language> &languages() const { return m_languages; }
    std::optional<QLocale::Language> target() const { return m_target; }
    void setTarget(std::optional<QLocale::Language> target);

    QLineEdit *titleField() const { return m_titleField; }
    QComboBox *languagePicker() const { return m_picker; }
    QPushButton *translateButton() const { return m_translate; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *firstPlaceButton() const { return m_firstPlace; }
    QPushButton *secondPlaceButton() const { return m_secondPlace; }
    QPushButton *useTitleButton() const { return m_useTitle; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *tryAgainButton() const { return m_tryAgain; }
    QLabel *footnote() const { return m_footnote; }

    // Runs the request; called once when the sheet is first shown.
    void start();
    // Translates the request to the chosen target; what "Translate" does.
    void translate();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setPhase(Phase phase);
    void fail(const QString &message);
    void showBlocks(std::vector<Block> blocks, const QString &empty);
    void apply(AssistantPlacement placement);
    void useTitle();
    void chooseLanguage();
    void translateTo(QLocale::Language source, QLocale::Language target);
    std::optional<QLocale::Language> sourceLanguage() const;
    void updateButtons();

    AssistantRequest m_request;
    QPointer<EditorSession> m_session;
    Services m_services;
    std::unique_ptr<EditorStyle> m_style;
    bool m_started = false;
    Phase m_phase = Phase::working;
    std::vector<Block> m_blocks;
    std::vector<QLocale::Language> m_languages;
    std::optional<QLocale::Language> m_target;
    // The recognised language of the request's text, read with the offered languages.
    std::optional<QLocale::Language> m_source;
    QString m_message;

    QStackedWidget *m_pages = nullptr;
    QLabel *m_messageLabel = nullptr;
    QWidget *m_previewFrame = nullptr;
    NoteEditorView *m_preview = nullptr;
    QLineEdit *m_titleField = nullptr;
    QWidget *m_workingPage = nullptr;
    QWidget *m_languagePage = nullptr;
    QComboBox *m_picker = nullptr;
    QPushButton *m_translate = nullptr;
    QLabel *m_footnote = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_firstPlace = nullptr;
    QPushButton *m_secondPlace = nullptr;
    QPushButton *m_useTitle = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_tryAgain = nullptr;
};

} // namespace tovra
