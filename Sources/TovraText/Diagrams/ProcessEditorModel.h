// The editing state behind the process diagram editor: one row per step with a stable row id,
// the selection, the open pickers, the diagrams derived from the rows (`result`, `working`,
// `preview`), the editing operations the row controls call, the keyboard commands and the
// starter templates. Operations name rows by id and silently do nothing for an id that matches
// no row or an index out of range. Setters notify only on a change; every row edit notifies
// once per mutation. Main thread only.
#pragma once

#include "TovraCore/ProcessDiagram.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tovra {

class ProcessDiagramLayout;

enum class ProcessEditorCommand { moveUp, moveDown, removeEmptyStep, chooseShape, addWay, done };
inline constexpr ProcessEditorCommand allProcessEditorCommands[] = {
    ProcessEditorCommand::moveUp,      ProcessEditorCommand::moveDown, ProcessEditorCommand::removeEmptyStep,
    ProcessEditorCommand::chooseShape, ProcessEditorCommand::addWay,   ProcessEditorCommand::done};
QString title(ProcessEditorCommand command);
// The key as a QKeySequence string ("Ctrl+Up").
QString shortcut(ProcessEditorCommand command);

enum class ProcessTemplate { approvalLoop, decision, parallelWork };
inline constexpr ProcessTemplate allProcessTemplates[] = {ProcessTemplate::approvalLoop, ProcessTemplate::decision,
                                                          ProcessTemplate::parallelWork};
QString title(ProcessTemplate value);
ProcessDiagram diagram(ProcessTemplate value);

// The focusable text fields of the editor: a row's text, or the label of a row's way.
struct ProcessEditorField {
    enum class Kind { text, label };
    Kind kind = Kind::text;
    QUuid row;
    int way = 0;  // label only

    static ProcessEditorField text(QUuid row) { return {Kind::text, row, 0}; }
    static ProcessEditorField label(QUuid row, int way) { return {Kind::label, row, way}; }
    friend bool operator==(const ProcessEditorField &, const ProcessEditorField &) = default;
};
inline size_t qHash(const ProcessEditorField &f, size_t seed = 0)
{
    return qHashMulti(seed, int(f.kind), f.row, f.kind == ProcessEditorField::Kind::label ? f.way : 0);
}

class ProcessEditorModel : public QObject {
    Q_OBJECT
public:
    struct Row {
        QUuid id;
        ProcessStep step;
        explicit Row(ProcessStep s) : id(QUuid::createUuid()), step(std::move(s)) {}
        friend bool operator==(const Row &, const Row &) = default;
    };
    // What follows a row.
    struct Then {
        enum class Kind { nextStep, endsHere, stopsHere, ways };
        Kind kind = Kind::endsHere;
        QString next;  // nextStep: the next row's name
        friend bool operator==(const Then &, const Then &) = default;
    };
    // A step a way may point at.
    struct Target {
        QString id;
        int index = 0;
        QString name;
        ProcessShape shape;
        std::optional<ProcessColor> color;
        bool filled = false;
        bool linked = false;
        friend bool operator==(const Target &, const Target &) = default;
    };
    struct Targets {
        std::vector<Target> back;
        std::vector<Target> on;
    };
    struct KeyPress {
        ProcessEditorCommand command = ProcessEditorCommand::done;
        int number = 0;
        friend bool operator==(const KeyPress &, const KeyPress &) = default;
    };
    // Called by the host's note picker with the note's href and title.
    using NoteCompletion = std::function<void(const QString &href, const QString &title)>;
    using PickNote = std::function<void(NoteCompletion)>;

    explicit ProcessEditorModel(const ProcessDiagram &diagram, std::optional<int> focusing = std::nullopt,
                                QObject *parent = nullptr);

    // State. A null QUuid means none.
    const std::vector<Row> &rows() const { return m_rows; }
    void setRows(std::vector<Row> rows);
    ProcessDirection direction() const { return m_direction; }
    void setDirection(ProcessDirection direction);
    QUuid selection() const { return m_selection; }
    void select(QUuid id);
    QUuid shapePicker() const { return m_shapePicker; }
    void setShapePicker(QUuid id);
    QUuid wayPicker() const { return m_wayPicker; }
    void setWayPicker(QUuid id);
    const QHash<QString, QString> &noteTitles() const { return m_noteTitles; }
    void setNoteTitles(QHash<QString, QString> titles);
    std::optional<double> previewWidth() const { return m_previewWidth; }
    void setPreviewWidth(std::optional<double> width);
    bool focusesOnAppear() const { return m_focusesOnAppear; }
    void setFocusesOnAppear(bool on);
    const PickNote &pickNote() const { return m_pickNote; }
    // Always notifies.
    void setPickNote(PickNote pick);
    const ProcessDiagram &original() const { return m_original; }
    std::optional<int> focusStep() const { return m_focusStep; }
    const QSet<QString> &givenIDs() const { return m_givenIDs; }
    std::optional<KeyPress> keyPress() const { return m_keyPress; }

    // Derived.
    std::optional<int> index(QUuid id) const;
    bool selectStep(QPointF point, const ProcessDiagramLayout &layout);
    std::optional<ProcessDiagram> result() const;
    ProcessDiagram working() const;
    ProcessDiagram preview() const;
    QString previewLabel() const;
    // REQUIRES: 0 <= index < rows.
    QString name(int index) const;
    Then then(QUuid id) const;
    std::vector<ProcessLink> ways(QUuid id) const;
    Targets targets(QUuid from) const;
    QString wayTitle(const ProcessLink &link, QUuid from) const;
    QString targetName(const ProcessLink &link, QUuid from) const;
    QString wayLabel(QUuid id, int index) const;
    QString spokenRow(QUuid id) const;
    QString shapeLabel(QUuid id) const;
    QString colorLabel(QUuid id) const;
    static QString prompt(int index);
    static const std::vector<ProcessShape> &shapes();

    // Editing steps.
    std::optional<QUuid> addStep(QUuid after);
    void removeStep(QUuid id);
    void removeSteps(const std::vector<int> &offsets);
    bool removeStepIfEmpty(QUuid id);
    void moveSteps(const std::vector<int> &offsets, int destination);
    bool moveStep(QUuid id, int offset);
    void setShape(const ProcessShape &shape, QUuid id);
    void stopHere(QUuid id);
    void goOnToNextStep(QUuid id);
    // The row controls' own edits of a step.
    void setText(const QString &text, QUuid id);
    void setColor(std::optional<ProcessColor> color, QUuid id);
    void setFilled(bool filled, QUuid id);

    // Editing ways.
    bool canAddWay(QUuid id) const;
    void addWay(QUuid from, const QString &target);
    void removeWay(QUuid from, int index);
    void moveWay(QUuid from, int index, int destination);
    void retargetWay(QUuid from, int index, const QString &target);
    void setLabel(const QString &label, QUuid id, int index);
    QString labelPrompt(QUuid id, int index) const;

    // Notes.
    void linkNote(QUuid id);
    // A note NoteLink refuses is not stored; the step's note is cleared.
    void setNote(const std::optional<QString> &note, const std::optional<QString> &title, QUuid id);
    std::optional<QString> noteTitle(QUuid id) const;
    bool offersNoteFirst(QUuid id) const;

    // Commands and templates.
    bool isEnabled(ProcessEditorCommand command) const;
    bool perform(ProcessEditorCommand command);
    void press(ProcessEditorCommand command);
    bool offersTemplates() const;
    void apply(ProcessTemplate value);

signals:
    void rowsChanged();
    void directionChanged();
    void selectionChanged();
    void shapePickerChanged();
    void wayPickerChanged();
    void noteTitlesChanged();
    void previewWidthChanged();
    void focusesOnAppearChanged();
    void pickNoteChanged();
    void keyPressChanged();

private:
    std::optional<int> indexOfStep(const QString &id) const;
    Row *row(QUuid id);
    const Row *row(QUuid id) const;
    // One in-place edit of the rows, always reported.
    template <typename F>
    void mutate(F &&edit)
    {
        edit(m_rows);
        emit rowsChanged();
    }

    std::vector<Row> m_rows;
    ProcessDirection m_direction = ProcessDirection::right;
    QUuid m_selection;
    QUuid m_shapePicker;
    QUuid m_wayPicker;
    QHash<QString, QString> m_noteTitles;
    std::optional<double> m_previewWidth;
    bool m_focusesOnAppear = true;
    PickNote m_pickNote;
    ProcessDiagram m_original;
    std::optional<int> m_focusStep;
    QSet<QString> m_givenIDs;
    std::optional<KeyPress> m_keyPress;
};

} // namespace tovra
