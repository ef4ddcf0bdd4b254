#include "TovraText/Diagrams/ProcessEditorModel.h"

#include "TovraCore/LinkPolicy.h"
#include "TovraText/Diagrams/ProcessDiagramLayout.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <algorithm>

namespace tovra {

namespace {

QString trimmed(const QString &text) { return text.trimmed(); }

bool hasWayTo(const std::vector<ProcessLink> &links, const QString &id)
{
    return std::any_of(links.begin(), links.end(), [&](const ProcessLink &l) { return l.to == id; });
}

ProcessStep templateStep(const char *text, const ProcessShape &shape, ProcessColor color, bool filled,
                         const char *id, std::optional<std::vector<ProcessLink>> links = std::nullopt)
{
    ProcessStep s;
    s.text = QString::fromUtf8(text);
    s.shape = shape;
    s.color = color;
    s.filled = filled;
    s.id = QString::fromUtf8(id);
    s.links = std::move(links);
    return s;
}

ProcessLink way(const char *to, const char *label = nullptr)
{
    return {QString::fromUtf8(to), label ? std::optional(QString::fromUtf8(label)) : std::nullopt};
}

} // namespace

QString title(ProcessEditorCommand command)
{
    switch (command) {
    case ProcessEditorCommand::moveUp: return QStringLiteral("Move Step Up");
    case ProcessEditorCommand::moveDown: return QStringLiteral("Move Step Down");
    case ProcessEditorCommand::removeEmptyStep: return QStringLiteral("Remove Empty Step");
    case ProcessEditorCommand::chooseShape: return QStringLiteral("Choose Shape…");
    case ProcessEditorCommand::addWay: return QStringLiteral("Add Way…");
    case ProcessEditorCommand::done: return QStringLiteral("Done");
    }
    return {};
}

QString shortcut(ProcessEditorCommand command)
{
    switch (command) {
    case ProcessEditorCommand::moveUp: return QStringLiteral("Ctrl+Up");
    case ProcessEditorCommand::moveDown: return QStringLiteral("Ctrl+Down");
    case ProcessEditorCommand::removeEmptyStep: return QStringLiteral("Ctrl+Backspace");
    case ProcessEditorCommand::chooseShape: return QStringLiteral("Ctrl+Alt+S");
    case ProcessEditorCommand::addWay: return QStringLiteral("Ctrl+Alt+L");
    case ProcessEditorCommand::done: return QStringLiteral("Ctrl+Return");
    }
    return {};
}

QString title(ProcessTemplate value)
{
    switch (value) {
    case ProcessTemplate::approvalLoop: return QStringLiteral("Approval loop");
    case ProcessTemplate::decision: return QStringLiteral("Decision");
    case ProcessTemplate::parallelWork: return QStringLiteral("Parallel work");
    }
    return {};
}

ProcessDiagram diagram(ProcessTemplate value)
{
    using C = ProcessColor;
    using S = ProcessShape;
    ProcessDiagram d;
    switch (value) {
    case ProcessTemplate::approvalLoop:
        d.steps = {templateStep("Request", S::start(), C::green, false, "request"),
                   templateStep("Draft", S::process(), C::blue, false, "draft"),
                   templateStep("Review", S::process(), C::blue, false, "review"),
                   templateStep("Approved?", S::decision(), C::yellow, false, "approved",
                                std::vector{way("publish", "Yes"), way("draft", "No")}),
                   templateStep("Publish", S::end(), C::green, true, "publish")};
        break;
    case ProcessTemplate::decision:
        d.steps = {templateStep("Start", S::start(), C::green, false, "start"),
                   templateStep("Question?", S::decision(), C::yellow, false, "question",
                                std::vector{way("this", "Yes"), way("that", "No")}),
                   templateStep("Do this", S::process(), C::blue, false, "this", std::vector{way("done")}),
                   templateStep("Do that", S::process(), C::blue, false, "that"),
                   templateStep("Done", S::end(), C::green, true, "done")};
        break;
    case ProcessTemplate::parallelWork:
        d.steps = {templateStep("Kick-off", S::start(), C::green, false, "kickoff"),
                   templateStep("", S::parallelGate(), C::purple, false, "split",
                                std::vector{way("design"), way("build")}),
                   templateStep("Design", S::process(), C::blue, false, "design", std::vector{way("join")}),
                   templateStep("Build", S::process(), C::blue, false, "build"),
                   templateStep("", S::parallelGate(), C::purple, false, "join"),
                   templateStep("Launch", S::end(), C::green, true, "launch")};
        break;
    }
    return d;
}

ProcessEditorModel::ProcessEditorModel(const ProcessDiagram &diagram, std::optional<int> focusing, QObject *parent)
    : QObject(parent), m_direction(diagram.direction), m_original(diagram), m_focusStep(focusing)
{
    const ProcessDiagram identified = diagram.withStepIDs();
    m_rows.reserve(identified.steps.size());
    for (std::size_t i = 0; i < identified.steps.size(); ++i) {
        const ProcessStep &step = identified.steps[i];
        if (step.id && step.id != diagram.steps[i].id)
            m_givenIDs.insert(*step.id);
        m_rows.emplace_back(step);
    }
    if (focusing && !m_rows.empty())
        m_selection = m_rows[std::size_t(std::clamp(*focusing, 0, int(m_rows.size()) - 1))].id;
}

void ProcessEditorModel::setRows(std::vector<Row> rows)
{
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    emit rowsChanged();
}

void ProcessEditorModel::setDirection(ProcessDirection direction)
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    emit directionChanged();
}

void ProcessEditorModel::select(QUuid id)
{
    if (id == m_selection)
        return;
    m_selection = id;
    emit selectionChanged();
}

void ProcessEditorModel::setShapePicker(QUuid id)
{
    if (id == m_shapePicker)
        return;
    m_shapePicker = id;
    emit shapePickerChanged();
}

void ProcessEditorModel::setWayPicker(QUuid id)
{
    if (id == m_wayPicker)
        return;
    m_wayPicker = id;
    emit wayPickerChanged();
}

void ProcessEditorModel::setNoteTitles(QHash<QString, QString> titles)
{
    if (titles == m_noteTitles)
        return;
    m_noteTitles = std::move(titles);
    emit noteTitlesChanged();
}

void ProcessEditorModel::setPreviewWidth(std::optional<double> width)
{
    if (width == m_previewWidth)
        return;
    m_previewWidth = width;
    emit previewWidthChanged();
}

void ProcessEditorModel::setFocusesOnAppear(bool on)
{
    if (on == m_focusesOnAppear)
        return;
    m_focusesOnAppear = on;
    emit focusesOnAppearChanged();
}

void ProcessEditorModel::setPickNote(PickNote pick)
{
    m_pickNote = std::move(pick);
    emit pickNoteChanged();
}

std::optional<int> ProcessEditorModel::index(QUuid id) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return std::nullopt;
}

std::optional<int> ProcessEditorModel::indexOfStep(const QString &id) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].step.id == id)
            return int(i);
    return std::nullopt;
}

ProcessEditorModel::Row *ProcessEditorModel::row(QUuid id)
{
    const std::optional<int> i = index(id);
    return i ? &m_rows[std::size_t(*i)] : nullptr;
}

const ProcessEditorModel::Row *ProcessEditorModel::row(QUuid id) const
{
    const std::optional<int> i = index(id);
    return i ? &m_rows[std::size_t(*i)] : nullptr;
}

bool ProcessEditorModel::selectStep(QPointF point, const ProcessDiagramLayout &layout)
{
    const std::optional<int> i = layout.step(point);
    if (!i || *i < 0 || *i >= int(m_rows.size()))
        return false;
    select(m_rows[std::size_t(*i)].id);
    return true;
}

std::optional<ProcessDiagram> ProcessEditorModel::result() const
{
    QSet<QString> targets;
    for (const Row &r : m_rows)
        if (r.step.links)
            for (const ProcessLink &l : *r.step.links)
                targets.insert(l.to);
    ProcessDiagram d;
    d.direction = m_direction;
    for (const Row &r : m_rows) {
        ProcessStep step = r.step;
        step.text = trimmed(step.text);
        const bool carries = !step.text.isEmpty() || step.shape != ProcessShape::process() || step.links || step.note
                             || (step.id && targets.contains(*step.id));
        if (carries)
            d.steps.push_back(std::move(step));
    }
    if (d.steps.empty())
        return std::nullopt;
    d = d.normalized();
    QSet<QString> kept;
    for (const ProcessStep &s : d.steps)
        if (s.links)
            for (const ProcessLink &l : *s.links)
                kept.insert(l.to);
    for (ProcessStep &s : d.steps)
        if (s.id && m_givenIDs.contains(*s.id) && !kept.contains(*s.id))
            s.id.reset();
    return d;
}

ProcessDiagram ProcessEditorModel::working() const
{
    ProcessDiagram d;
    d.direction = m_direction;
    d.steps.reserve(m_rows.size());
    for (const Row &r : m_rows)
        d.steps.push_back(r.step);
    return d;
}

ProcessDiagram ProcessEditorModel::preview() const
{
    ProcessDiagram d;
    d.direction = m_direction;
    d.steps.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        ProcessStep step = m_rows[i].step;
        step.text = trimmed(step.text);
        if (step.text.isEmpty() && !step.shape.isGate())
            step.text = QStringLiteral("Step %1").arg(i + 1);
        d.steps.push_back(std::move(step));
    }
    return d.normalized();
}

QString ProcessEditorModel::previewLabel() const { return QStringLiteral("Preview: ") + preview().spokenText(); }

QString ProcessEditorModel::name(int index) const
{
    const ProcessStep &step = m_rows[std::size_t(index)].step;
    QString text = trimmed(step.text);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!text.isEmpty())
        return text;
    if (step.shape.isGate())
        return step.shape.title();
    return QStringLiteral("Step %1").arg(index + 1);
}

ProcessEditorModel::Then ProcessEditorModel::then(QUuid id) const
{
    const std::optional<int> i = index(id);
    if (!i)
        return {Then::Kind::endsHere, {}};
    const ProcessStep &step = m_rows[std::size_t(*i)].step;
    if (step.shape.isEnd())
        return {Then::Kind::endsHere, {}};
    if (step.links)
        return {step.links->empty() ? Then::Kind::stopsHere : Then::Kind::ways, {}};
    if (*i + 1 < int(m_rows.size()))
        return {Then::Kind::nextStep, name(*i + 1)};
    return {Then::Kind::endsHere, {}};
}

std::vector<ProcessLink> ProcessEditorModel::ways(QUuid id) const
{
    const Row *r = row(id);
    return r && r->step.links ? *r->step.links : std::vector<ProcessLink>{};
}

ProcessEditorModel::Targets ProcessEditorModel::targets(QUuid from) const
{
    Targets out;
    const std::optional<int> s = index(from);
    if (!s)
        return out;
    QSet<QString> linked;
    for (const ProcessLink &l : working().ways(*s))
        linked.insert(l.to);
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const ProcessStep &step = m_rows[std::size_t(i)].step;
        if (!step.id)
            continue;
        Target t{*step.id, i, name(i), step.shape, step.color, step.filled, linked.contains(*step.id)};
        (i > *s ? out.on : out.back).push_back(std::move(t));
    }
    return out;
}

QString ProcessEditorModel::targetName(const ProcessLink &link, QUuid from) const
{
    const std::optional<int> s = index(from);
    const std::optional<int> t = indexOfStep(link.to);
    if (!s || !t)
        return QStringLiteral("a removed step");
    return *t <= *s ? QStringLiteral("back to ") + name(*t) : name(*t);
}

QString ProcessEditorModel::wayTitle(const ProcessLink &link, QUuid from) const
{
    return (link.label ? *link.label + QLatin1Char(' ') : QString()) + QStringLiteral("→ ") + targetName(link, from);
}

QString ProcessEditorModel::wayLabel(QUuid id, int index) const
{
    const std::vector<ProcessLink> w = ways(id);
    if (index < 0 || index >= int(w.size()))
        return {};
    return QStringLiteral("Way %1: ").arg(index + 1) + wayTitle(w[std::size_t(index)], id);
}

QString ProcessEditorModel::spokenRow(QUuid id) const
{
    const std::optional<int> i = index(id);
    if (!i)
        return {};
    const ProcessStep &step = m_rows[std::size_t(*i)].step;
    QStringList parts{QStringLiteral("Step %1").arg(*i + 1)};
    QString text = trimmed(step.text);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (const std::optional<QString> spoken = step.shape.spokenName())
        parts << (text.isEmpty() ? *spoken : *spoken + QStringLiteral(": ") + text);
    else
        parts << (text.isEmpty() ? QStringLiteral("no text") : text);
    if (step.note)
        parts << QStringLiteral("opens ") + m_noteTitles.value(*step.note, QStringLiteral("a linked note"));
    const Then flow = then(id);
    switch (flow.kind) {
    case Then::Kind::endsHere: parts << QStringLiteral("Ends here"); break;
    case Then::Kind::stopsHere: parts << QStringLiteral("Stops here"); break;
    case Then::Kind::nextStep: parts << QStringLiteral("Then: ") + flow.next; break;
    case Then::Kind::ways: {
        QStringList titles;
        for (const ProcessLink &l : *step.links)
            titles << wayTitle(l, id);
        parts << QStringLiteral("Then: ") + titles.join(QStringLiteral(", "));
        break;
    }
    }
    return parts.join(QStringLiteral(", "));
}

QString ProcessEditorModel::shapeLabel(QUuid id) const
{
    const Row *r = row(id);
    return QStringLiteral("Shape: ") + (r ? r->step.shape.title() : QStringLiteral("Step"));
}

QString ProcessEditorModel::colorLabel(QUuid id) const
{
    const Row *r = row(id);
    if (!r)
        return {};
    return QStringLiteral("Color: ") + (r->step.color ? title(*r->step.color) : QStringLiteral("None"))
           + (r->step.filled ? QStringLiteral(", filled") : QString());
}

QString ProcessEditorModel::prompt(int index) { return QStringLiteral("Step %1").arg(index + 1); }

const std::vector<ProcessShape> &ProcessEditorModel::shapes() { return ProcessShape::known(); }

std::optional<QUuid> ProcessEditorModel::addStep(QUuid after)
{
    if (m_rows.size() > 99)
        return std::nullopt;
    const std::optional<int> found = after.isNull() ? std::nullopt : index(after);
    const int anchor = found ? *found : int(m_rows.size()) - 1;
    ProcessStep step;
    if (anchor >= 0)
        step.color = m_rows[std::size_t(anchor)].step.color;
    QSet<QString> ids;
    for (const Row &r : m_rows)
        if (r.step.id)
            ids.insert(*r.step.id);
    const QString id = ProcessDiagram::newStepID(ids);
    m_givenIDs.insert(id);
    step.id = id;
    Row made(std::move(step));
    const QUuid rowID = made.id;
    const int at = std::min(int(m_rows.size()), anchor + 1);
    mutate([&](std::vector<Row> &rows) { rows.insert(rows.begin() + at, std::move(made)); });
    select(rowID);
    return rowID;
}

void ProcessEditorModel::removeStep(QUuid id)
{
    const std::optional<int> p = index(id);
    if (m_rows.size() < 2 || !p)
        return;
    const Row removed = m_rows[std::size_t(*p)];
    mutate([&](std::vector<Row> &rows) { rows.erase(rows.begin() + *p); });
    if (removed.step.id) {
        const QString gone = *removed.step.id;
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const auto &links = m_rows[i].step.links;
            if (!links || !hasWayTo(*links, gone))
                continue;
            mutate([&](std::vector<Row> &rows) {
                auto &l = *rows[i].step.links;
                l.erase(std::remove_if(l.begin(), l.end(), [&](const ProcessLink &w) { return w.to == gone; }),
                        l.end());
            });
        }
    }
    if (m_selection == id)
        select(m_rows[std::size_t(std::max(*p - 1, 0))].id);
    if (m_shapePicker == id)
        setShapePicker({});
    if (m_wayPicker == id)
        setWayPicker({});
}

void ProcessEditorModel::removeSteps(const std::vector<int> &offsets)
{
    std::vector<int> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<QUuid> ids;
    for (int o : sorted)
        if (o >= 0 && o < int(m_rows.size()))
            ids.push_back(m_rows[std::size_t(o)].id);
    for (const QUuid &id : ids)
        removeStep(id);
}

bool ProcessEditorModel::removeStepIfEmpty(QUuid id)
{
    const Row *r = row(id);
    if (m_rows.size() < 2 || !r || !trimmed(r->step.text).isEmpty())
        return false;
    removeStep(id);
    return true;
}

void ProcessEditorModel::moveSteps(const std::vector<int> &offsets, int destination)
{
    const int n = int(m_rows.size());
    std::vector<bool> moving(std::size_t(n), false);
    for (int o : offsets)
        if (o >= 0 && o < n)
            moving[std::size_t(o)] = true;
    const int dest = std::clamp(destination, 0, n);
    mutate([&](std::vector<Row> &rows) {
        std::vector<Row> moved, rest;
        int insertAt = 0;
        for (int i = 0; i < n; ++i) {
            if (moving[std::size_t(i)]) {
                moved.push_back(rows[std::size_t(i)]);
            } else {
                if (i < dest)
                    ++insertAt;
                rest.push_back(rows[std::size_t(i)]);
            }
        }
        rest.insert(rest.begin() + insertAt, moved.begin(), moved.end());
        rows = std::move(rest);
    });
}

bool ProcessEditorModel::moveStep(QUuid id, int offset)
{
    const std::optional<int> p = index(id);
    if (!p)
        return false;
    const int target = *p + offset;
    if (target < 0 || target >= int(m_rows.size()))
        return false;
    Row moved = m_rows[std::size_t(*p)];
    mutate([&](std::vector<Row> &rows) { rows.erase(rows.begin() + *p); });
    mutate([&](std::vector<Row> &rows) { rows.insert(rows.begin() + target, std::move(moved)); });
    return true;
}

void ProcessEditorModel::setShape(const ProcessShape &shape, QUuid id)
{
    const std::optional<int> p = index(id);
    if (!p)
        return;
    const std::size_t i = std::size_t(*p);
    mutate([&](std::vector<Row> &rows) { rows[i].step.shape = shape; });
    if (shape.isEnd())
        mutate([&](std::vector<Row> &rows) { rows[i].step.links.reset(); });
    if (m_shapePicker == id)
        setShapePicker({});
}

void ProcessEditorModel::stopHere(QUuid id)
{
    const std::optional<int> p = index(id);
    if (!p || m_rows[std::size_t(*p)].step.shape.isEnd())
        return;
    mutate([&](std::vector<Row> &rows) { rows[std::size_t(*p)].step.links = std::vector<ProcessLink>{}; });
}

void ProcessEditorModel::goOnToNextStep(QUuid id)
{
    const std::optional<int> p = index(id);
    if (!p)
        return;
    mutate([&](std::vector<Row> &rows) { rows[std::size_t(*p)].step.links.reset(); });
}

void ProcessEditorModel::setText(const QString &text, QUuid id)
{
    const std::optional<int> p = index(id);
    if (p)
        mutate([&](std::vector<Row> &rows) { rows[std::size_t(*p)].step.text = text; });
}

void ProcessEditorModel::setColor(std::optional<ProcessColor> color, QUuid id)
{
    const std::optional<int> p = index(id);
    if (p)
        mutate([&](std::vector<Row> &rows) { rows[std::size_t(*p)].step.color = color; });
}

void ProcessEditorModel::setFilled(bool filled, QUuid id)
{
    const std::optional<int> p = index(id);
    if (p)
        mutate([&](std::vector<Row> &rows) { rows[std::size_t(*p)].step.filled = filled; });
}

bool ProcessEditorModel::canAddWay(QUuid id) const
{
    const std::optional<int> p = index(id);
    if (!p || m_rows[std::size_t(*p)].step.shape.isEnd())
        return false;
    // working().ways(p), counted without copying every step.
    const ProcessStep &step = m_rows[std::size_t(*p)].step;
    std::size_t count = 0;
    if (step.links)
        count = step.links->size();
    else if (std::size_t(*p) + 1 < m_rows.size() && m_rows[std::size_t(*p) + 1].step.id)
        count = 1;
    return count < std::size_t(ProcessDiagram::maxLinks);
}

void ProcessEditorModel::addWay(QUuid from, const QString &target)
{
    const std::optional<int> p = index(from);
    if (!p || !canAddWay(from) || !indexOfStep(target))
        return;
    std::vector<ProcessLink> w = working().ways(*p);
    if (hasWayTo(w, target))
        return;
    const bool wasPresent = m_rows[std::size_t(*p)].step.links.has_value();
    w.push_back({target, std::nullopt});
    if (m_rows[std::size_t(*p)].step.shape.drawn() == ProcessShape::decision()) {
        const QString defaults[] = {QStringLiteral("Yes"), QStringLiteral("No")};
        for (int pos = 0; pos < 2; ++pos) {
            const bool candidate = wasPresent ? pos == int(w.size()) - 1 : true;
            if (pos >= int(w.size()) || !candidate || w[std::size_t(pos)].label)
                continue;
            const bool taken = std::any_of(w.begin(), w.end(), [&](const ProcessLink &l) { return l.label == defaults[pos]; });
            if (!taken)
                w[std::size_t(pos)].label = defaults[pos];
        }
    }
    mutate([&](std::vector<Row> &rows) { rows[std::size_t(*p)].step.links = std::move(w); });
    if (m_wayPicker == from)
        setWayPicker({});
}

void ProcessEditorModel::removeWay(QUuid from, int index)
{
    const Row *r = row(from);
    if (!r || !r->step.links || index < 0 || index >= int(r->step.links->size()))
        return;
    Row *m = row(from);
    mutate([&](std::vector<Row> &) { m->step.links->erase(m->step.links->begin() + index); });
}

void ProcessEditorModel::moveWay(QUuid from, int index, int destination)
{
    Row *r = row(from);
    if (!r || !r->step.links || index < 0 || index >= int(r->step.links->size()))
        return;
    mutate([&](std::vector<Row> &) {
        auto &l = *r->step.links;
        ProcessLink taken = l[std::size_t(index)];
        l.erase(l.begin() + index);
        l.insert(l.begin() + std::clamp(destination, 0, int(l.size())), std::move(taken));
    });
}

void ProcessEditorModel::retargetWay(QUuid from, int index, const QString &target)
{
    Row *r = row(from);
    if (!r || !r->step.links || index < 0 || index >= int(r->step.links->size()) || !indexOfStep(target))
        return;
    const auto &l = *r->step.links;
    for (int k = 0; k < int(l.size()); ++k)
        if (k != index && l[std::size_t(k)].to == target)
            return;
    mutate([&](std::vector<Row> &) { (*r->step.links)[std::size_t(index)].to = target; });
}

void ProcessEditorModel::setLabel(const QString &label, QUuid id, int index)
{
    Row *r = row(id);
    if (!r || !r->step.links || index < 0 || index >= int(r->step.links->size()))
        return;
    mutate([&](std::vector<Row> &) { (*r->step.links)[std::size_t(index)].label = ProcessDiagram::sanitizedLabel(label); });
}

QString ProcessEditorModel::labelPrompt(QUuid id, int index) const
{
    const Row *r = row(id);
    if (r && r->step.shape.drawn() == ProcessShape::decision()) {
        if (index == 0)
            return QStringLiteral("Yes");
        if (index == 1)
            return QStringLiteral("No");
    }
    return QStringLiteral("Label");
}

void ProcessEditorModel::linkNote(QUuid id)
{
    if (!m_pickNote)
        return;
    QPointer<ProcessEditorModel> self(this);
    m_pickNote([self, id](const QString &href, const QString &title) {
        if (self)
            self->setNote(href, title, id);
    });
}

void ProcessEditorModel::setNote(const std::optional<QString> &note, const std::optional<QString> &title, QUuid id)
{
    Row *r = row(id);
    if (!r)
        return;
    const bool accepted = note && NoteLink::fromHref(*note);
    mutate([&](std::vector<Row> &) {
        if (accepted)
            r->step.note = *note;
        else
            r->step.note.reset();
    });
    if (accepted && title) {
        QHash<QString, QString> titles = m_noteTitles;
        titles.insert(*note, *title);
        setNoteTitles(std::move(titles));
    }
}

std::optional<QString> ProcessEditorModel::noteTitle(QUuid id) const
{
    const Row *r = row(id);
    if (!r || !r->step.note || !m_noteTitles.contains(*r->step.note))
        return std::nullopt;
    return m_noteTitles.value(*r->step.note);
}

bool ProcessEditorModel::offersNoteFirst(QUuid id) const
{
    const Row *r = row(id);
    return r && r->step.shape.drawn() == ProcessShape::subprocess();
}

bool ProcessEditorModel::isEnabled(ProcessEditorCommand command) const
{
    if (command == ProcessEditorCommand::done)
        return result().has_value();
    const std::optional<int> p = m_selection.isNull() ? std::nullopt : index(m_selection);
    if (!p)
        return false;
    switch (command) {
    case ProcessEditorCommand::moveUp: return *p > 0;
    case ProcessEditorCommand::moveDown: return *p + 1 < int(m_rows.size());
    case ProcessEditorCommand::removeEmptyStep:
        return m_rows.size() > 1 && trimmed(m_rows[std::size_t(*p)].step.text).isEmpty();
    case ProcessEditorCommand::chooseShape: return true;
    case ProcessEditorCommand::addWay: return canAddWay(m_selection);
    case ProcessEditorCommand::done: break;
    }
    return false;
}

bool ProcessEditorModel::perform(ProcessEditorCommand command)
{
    if (command == ProcessEditorCommand::done)
        return result().has_value();
    if (m_selection.isNull() || !index(m_selection))
        return false;
    const QUuid id = m_selection;
    switch (command) {
    case ProcessEditorCommand::moveUp: return moveStep(id, -1);
    case ProcessEditorCommand::moveDown: return moveStep(id, 1);
    case ProcessEditorCommand::removeEmptyStep: return removeStepIfEmpty(id);
    case ProcessEditorCommand::chooseShape: setShapePicker(id); return true;
    case ProcessEditorCommand::addWay:
        if (!canAddWay(id))
            return false;
        setWayPicker(id);
        return true;
    case ProcessEditorCommand::done: break;
    }
    return false;
}

void ProcessEditorModel::press(ProcessEditorCommand command)
{
    m_keyPress = KeyPress{command, (m_keyPress ? m_keyPress->number : 0) + 1};
    emit keyPressChanged();
}

bool ProcessEditorModel::offersTemplates() const
{
    return std::all_of(m_rows.begin(), m_rows.end(), [](const Row &r) {
        return trimmed(r.step.text).isEmpty() && r.step.shape.rawValue == QLatin1String("process") && !r.step.links
               && !r.step.note;
    });
}

void ProcessEditorModel::apply(ProcessTemplate value)
{
    const ProcessDiagram d = diagram(value);
    std::vector<Row> rows;
    for (const ProcessStep &s : d.steps) {
        if (s.id)
            m_givenIDs.insert(*s.id);
        rows.emplace_back(s);
    }
    setRows(std::move(rows));
    setDirection(d.direction);
    select(m_rows.empty() ? QUuid() : m_rows.front().id);
}

} // namespace tovra
