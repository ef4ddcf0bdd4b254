// Views/Assistant/ holds the assistant's screens: asking about the library and a note's assistant sheet.
// The content of the Ask Your Notes window: questions asked one at a time and answered from the
// notes by the model, each answer with the passages it came from; a source opens its note at
// its heading. Nothing of the exchanges is stored. While the model is unavailable the window
// says why and asks nothing. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraAI/Questions.h"

#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tovra {

class AIService;
class NoteStore;
struct NoteLink;

class AskView : public QWidget {
    Q_OBJECT
public:
    struct Exchange {
        QUuid id;
        QString question;
        std::optional<NotesAnswer> answer;
        std::optional<QString> failure;
    };
    // `open` brings the main window forward and opens the link there.
    AskView(AIService &ai, NoteStore &store, std::function<void(const NoteLink &)> open, QWidget *parent = nullptr);
    ~AskView() override;

    static constexpr qsizetype excerptLength = 160;
    static QString excerpt(const QString &text);
    // The note title ("Untitled" for none) and the heading after " › ".
    static QString sourceTitle(const Passage &passage);
    static QString failureText(const std::exception_ptr &error);

    void ask();
    void open(const Passage &passage);

    const std::vector<Exchange> &exchanges() const { return m_exchanges; }
    bool asking() const { return m_asking; }
    QLineEdit *questionField() const { return m_field; }
    QPushButton *askButton() const { return m_askButton; }
    // The page shown: "unavailable", "empty" or "exchanges".
    QString shownPage() const;
    QLabel *unavailableText() const { return m_unavailableText; }
    // The rows' source buttons of an exchange, in order.
    QList<QPushButton *> sourceButtons(int exchange) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildExchange(std::size_t index);

    AIService &m_ai;
    NoteStore &m_store;
    std::function<void(const NoteLink &)> m_open;
    std::vector<Exchange> m_exchanges;
    std::vector<QWidget *> m_rows;
    bool m_asking = false;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_unavailable = nullptr;
    QLabel *m_unavailableText = nullptr;
    QLabel *m_footer = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_list = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_askButton = nullptr;
    QProgressBar *m_spinner = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
