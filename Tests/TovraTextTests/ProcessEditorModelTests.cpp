// The process diagram editor's model: rows and result, editing steps and ways, commands and
// templates, and how often it notifies.
#include "TovraText/Diagrams/ProcessDiagramLayout.h"
#include "TovraText/Diagrams/ProcessEditorModel.h"

#include "ProcessEditorFixtures.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace tovra;
using namespace tovra::testing;

namespace {


QUuid rowAt(const ProcessEditorModel &m, int i) { return m.rows()[std::size_t(i)].id; }
const ProcessStep &stepAt(const ProcessEditorModel &m, int i) { return m.rows()[std::size_t(i)].step; }

QStringList texts(const ProcessEditorModel &m)
{
    QStringList out;
    for (const auto &r : m.rows())
        out << r.step.text;
    return out;
}

} // namespace

TEST(ProcessEditorModel, InitGivesIdsSelectsTheClampedFocusRowAndRemembersInventedIds)
{
    const ProcessDiagram d = diagramOf({step("A", QStringLiteral("a")), step("B"), step("C", QStringLiteral("a"))});
    struct Case {
        std::optional<int> focus;
        std::optional<int> selected;
    };
    for (const Case &c : {Case{7, 2}, Case{-2, 0}, Case{1, 1}, Case{std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.focus.value_or(-99));
        ProcessEditorModel m(d, c.focus);
        ASSERT_EQ(m.rows().size(), 3u);
        EXPECT_EQ(m.focusStep(), c.focus);
        EXPECT_EQ(m.selection(), c.selected ? rowAt(m, *c.selected) : QUuid());
        EXPECT_EQ(stepAt(m, 0).id, QStringLiteral("a"));
        EXPECT_EQ(m.givenIDs(), (QSet<QString>{*stepAt(m, 1).id, *stepAt(m, 2).id}));
        EXPECT_NE(rowAt(m, 0), rowAt(m, 1));
        EXPECT_EQ(m.original(), d);
    }
    ProcessEditorModel empty(ProcessDiagram{}, 3);
    EXPECT_TRUE(empty.selection().isNull());
}

TEST(ProcessEditorModel, ResultKeepsRowsThatCarrySomethingAndDropsInventedIdsNothingTargets)
{
    struct Case {
        const char *name;
        std::function<void(ProcessStep &middle, ProcessStep &first)> edit;
        bool middleKept;
    };
    const Case cases[] = {
        {"blank", [](ProcessStep &, ProcessStep &) {}, false},
        {"colour only", [](ProcessStep &m, ProcessStep &) { m.color = ProcessColor::red; }, false},
        {"spaces only", [](ProcessStep &m, ProcessStep &) { m.text = QStringLiteral("  \n"); }, false},
        {"a way to it", [](ProcessStep &, ProcessStep &f) { f.links = std::vector{ProcessLink{QStringLiteral("mid"), {}}}; }, true},
        {"its own empty ways", [](ProcessStep &m, ProcessStep &) { m.links = std::vector<ProcessLink>{}; }, true},
        {"a note", [](ProcessStep &m, ProcessStep &) { m.note = linkedNoteHref; }, true},
        {"another shape", [](ProcessStep &m, ProcessStep &) { m.shape = ProcessShape::delay(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessStep first = step(QStringLiteral("  Review\n")), middle = step(QString(), QStringLiteral("mid")),
                    last = step(QStringLiteral("Done"));
        c.edit(middle, first);
        ProcessEditorModel m(diagramOf({first, middle, last}));
        const std::optional<ProcessDiagram> r = m.result();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->steps.size(), c.middleKept ? 3u : 2u);
        EXPECT_EQ(r->steps[0].text, QStringLiteral("Review"));
        // Ids the diagram came with stay; invented ones only while a way points at them.
        if (c.middleKept) {
            EXPECT_EQ(r->steps[1].id, QStringLiteral("mid"));
        }
        EXPECT_FALSE(r->steps[0].id);
        EXPECT_FALSE(r->steps.back().id);
    }
    ProcessEditorModel blank(diagramOf({step(QString()), step(QStringLiteral(" "))}));
    EXPECT_FALSE(blank.result());
    EXPECT_FALSE(blank.isEnabled(ProcessEditorCommand::done));
}

TEST(ProcessEditorModel, PreviewNamesBlankStepsByRowButLeavesGatesEmpty)
{
    ProcessEditorModel m(diagramOf({step("Start"), step(QString(), std::nullopt, ProcessShape::parallelGate()),
                                    step(QStringLiteral(" ")), step("Done")}));
    const ProcessDiagram p = m.preview();
    ASSERT_EQ(p.steps.size(), 4u);
    EXPECT_EQ(p.steps[1].text, QString());
    EXPECT_EQ(p.steps[2].text, QStringLiteral("Step 3"));
    EXPECT_EQ(m.name(1), QStringLiteral("All paths"));
    EXPECT_EQ(m.name(2), QStringLiteral("Step 3"));
    EXPECT_EQ(m.previewLabel(), QStringLiteral("Preview: ") + p.spokenText());
    EXPECT_EQ(ProcessEditorModel::prompt(1), QStringLiteral("Step 2"));
}

TEST(ProcessEditorModel, TargetsWayTextsAndSpokenRows)
{
    ProcessEditorModel m(diagramOf({step("A"), step("B"), step("Review"), step("D")}));
    const auto t = m.targets(rowAt(m, 1));
    ASSERT_EQ(t.back.size(), 2u);
    ASSERT_EQ(t.on.size(), 2u);
    EXPECT_EQ(t.back[1].name, QStringLiteral("B"));
    EXPECT_TRUE(t.on[0].linked);
    EXPECT_FALSE(t.on[1].linked);
    EXPECT_TRUE(m.targets(QUuid::createUuid()).back.empty());

    const QString review = *stepAt(m, 2).id;
    EXPECT_EQ(m.wayTitle({review, QStringLiteral("No")}, rowAt(m, 3)), QStringLiteral("No → back to Review"));
    EXPECT_EQ(m.wayTitle({review, {}}, rowAt(m, 0)), QStringLiteral("→ Review"));
    EXPECT_EQ(m.targetName({QStringLiteral("gone"), {}}, rowAt(m, 0)), QStringLiteral("a removed step"));
    EXPECT_EQ(m.wayLabel(rowAt(m, 0), 0), QString());

    ProcessEditorModel d(ProcessDiagram{});
    d.apply(ProcessTemplate::decision);
    EXPECT_EQ(d.spokenRow(rowAt(d, 1)), QStringLiteral("Step 2, Decision: Question?, Then: Yes → Do this, No → Do that"));
    EXPECT_EQ(d.spokenRow(rowAt(d, 0)), QStringLiteral("Step 1, Start: Start, Then: Question?"));
    EXPECT_EQ(d.wayLabel(rowAt(d, 1), 1), QStringLiteral("Way 2: No → Do that"));
    d.setNote(linkedNoteHref, std::nullopt, rowAt(d, 3));
    EXPECT_EQ(d.spokenRow(rowAt(d, 3)), QStringLiteral("Step 4, Do that, opens a linked note, Then: Done"));
    EXPECT_EQ(d.spokenRow(rowAt(d, 4)), QStringLiteral("Step 5, End: Done, Ends here"));
    EXPECT_EQ(d.spokenRow(QUuid::createUuid()), QString());
    EXPECT_EQ(d.shapeLabel(rowAt(d, 1)), QStringLiteral("Shape: Decision"));
    EXPECT_EQ(d.colorLabel(rowAt(d, 4)), QStringLiteral("Color: Green, filled"));
    EXPECT_EQ(d.shapeLabel(QUuid::createUuid()), QStringLiteral("Shape: Step"));
}

TEST(ProcessEditorModel, AddingAndRemovingSteps)
{
    ProcessDiagram d = diagramOf({step("A"), step("B"), step("C")});
    d.steps[0].color = ProcessColor::teal;
    d.steps[0].filled = true;
    ProcessEditorModel m(d);
    const std::optional<QUuid> added = m.addStep(rowAt(m, 0));
    ASSERT_TRUE(added);
    EXPECT_EQ(m.index(*added), 1);
    EXPECT_EQ(m.selection(), *added);
    const ProcessStep &s = stepAt(m, 1);
    EXPECT_EQ(s.color, ProcessColor::teal);
    EXPECT_FALSE(s.filled);
    EXPECT_TRUE(s.text.isEmpty() && !s.links && !s.note && s.shape == ProcessShape::process());
    EXPECT_TRUE(m.givenIDs().contains(*s.id));

    ProcessEditorModel empty(ProcessDiagram{});
    ASSERT_TRUE(empty.addStep({}));
    EXPECT_FALSE(stepAt(empty, 0).color);

    ProcessEditorModel full(diagramOf(std::vector<ProcessStep>(100, step("x"))));
    EXPECT_FALSE(full.addStep({}));
    EXPECT_EQ(full.rows().size(), 100u);

    // Removal keeps one row, moves the selection back and closes the row's pickers.
    ProcessEditorModel r(diagramOf({step("A"), step("B"), step("C")}));
    r.select(rowAt(r, 2));
    r.setShapePicker(rowAt(r, 2));
    r.removeStep(rowAt(r, 2));
    EXPECT_EQ(texts(r), (QStringList{"A", "B"}));
    EXPECT_EQ(r.selection(), rowAt(r, 1));
    EXPECT_TRUE(r.shapePicker().isNull());
    r.select(rowAt(r, 0));
    r.removeStep(rowAt(r, 0));
    EXPECT_EQ(r.selection(), rowAt(r, 0));
    r.removeStep(rowAt(r, 0));
    EXPECT_EQ(texts(r), QStringList{"B"});

    ProcessEditorModel all(diagramOf({step("A"), step("B"), step("C")}));
    all.removeSteps({2, 0, 1});
    EXPECT_EQ(texts(all), QStringList{"C"});

    ProcessEditorModel blank(diagramOf({step("   "), step("X")}));
    EXPECT_FALSE(blank.removeStepIfEmpty(rowAt(blank, 1)));
    EXPECT_TRUE(blank.removeStepIfEmpty(rowAt(blank, 0)));
    EXPECT_FALSE(blank.removeStepIfEmpty(rowAt(blank, 0)));
}

TEST(ProcessEditorModel, RemovingAStepDropsTheWaysToIt)
{
    ProcessEditorModel m(ProcessDiagram{});
    m.apply(ProcessTemplate::decision);
    m.removeStep(rowAt(m, 3));  // "Do that", the No way's target
    ASSERT_EQ(stepAt(m, 1).links->size(), 1u);
    EXPECT_EQ(stepAt(m, 1).links->front().label, QStringLiteral("Yes"));
    m.removeStep(rowAt(m, 3));  // "Done", the only target of "Do this"
    EXPECT_EQ(m.then(rowAt(m, 2)).kind, ProcessEditorModel::Then::Kind::stopsHere);
}

TEST(ProcessEditorModel, MovingRowsKeepsWays)
{
    ProcessEditorModel m(diagramOf({step("A"), step("B"), step("C"), step("D")}));
    const QString c = *stepAt(m, 2).id;
    m.addWay(rowAt(m, 0), c);
    EXPECT_FALSE(m.moveStep(rowAt(m, 0), -1));
    EXPECT_TRUE(m.moveStep(rowAt(m, 0), 1));
    EXPECT_EQ(texts(m), (QStringList{"B", "A", "C", "D"}));
    EXPECT_EQ(stepAt(m, 1).links->back().to, c);
    m.moveSteps({0, 2}, 4);
    EXPECT_EQ(texts(m), (QStringList{"A", "D", "B", "C"}));
    m.moveSteps({3}, 0);
    EXPECT_EQ(texts(m), (QStringList{"C", "A", "D", "B"}));
}

TEST(ProcessEditorModel, ShapesAndFlow)
{
    ProcessEditorModel m(ProcessDiagram{});
    m.apply(ProcessTemplate::decision);
    const QUuid q = rowAt(m, 1);
    m.setShapePicker(q);
    m.setShape(ProcessShape::end(), q);
    EXPECT_FALSE(stepAt(m, 1).links);
    EXPECT_TRUE(m.shapePicker().isNull());
    EXPECT_EQ(m.then(q).kind, ProcessEditorModel::Then::Kind::endsHere);
    m.stopHere(q);
    EXPECT_FALSE(stepAt(m, 1).links);
    m.setShape(ProcessShape::process(), q);
    EXPECT_EQ(m.then(q), (ProcessEditorModel::Then{ProcessEditorModel::Then::Kind::nextStep, QStringLiteral("Do this")}));
    m.stopHere(q);
    EXPECT_EQ(m.then(q).kind, ProcessEditorModel::Then::Kind::stopsHere);
    m.goOnToNextStep(q);
    EXPECT_FALSE(stepAt(m, 1).links);
    EXPECT_TRUE(m.offersNoteFirst(rowAt(m, 0)) == false);
    m.setShape(ProcessShape::subprocess(), q);
    EXPECT_TRUE(m.offersNoteFirst(q));
}

TEST(ProcessEditorModel, AddingWaysMakesTheImplicitOneExplicitAndLabelsDecisions)
{
    ProcessEditorModel m(diagramOf({step("A"), step("Q?", std::nullopt, ProcessShape::decision()), step("C"), step("D"),
                                    step("E")}));
    const QUuid q = rowAt(m, 1);
    m.setWayPicker(q);
    m.addWay(q, *stepAt(m, 4).id);
    ASSERT_TRUE(stepAt(m, 1).links);
    EXPECT_EQ(*stepAt(m, 1).links, (std::vector<ProcessLink>{{*stepAt(m, 2).id, QStringLiteral("Yes")},
                                                             {*stepAt(m, 4).id, QStringLiteral("No")}}));
    EXPECT_TRUE(m.wayPicker().isNull());
    // Already reached, then a label the user gave by hand.
    m.addWay(q, *stepAt(m, 2).id);
    EXPECT_EQ(stepAt(m, 1).links->size(), 2u);
    m.setLabel(QStringLiteral("No"), q, 0);
    m.removeWay(q, 1);
    m.addWay(q, *stepAt(m, 3).id);
    EXPECT_FALSE(stepAt(m, 1).links->back().label);
    EXPECT_EQ(m.labelPrompt(q, 1), QStringLiteral("No"));
    EXPECT_EQ(m.labelPrompt(q, 2), QStringLiteral("Label"));
    EXPECT_EQ(m.labelPrompt(rowAt(m, 0), 0), QStringLiteral("Label"));

    // Eight ways, the implicit one counted, is the most.
    std::vector<ProcessStep> many;
    for (int i = 0; i < 10; ++i)
        many.push_back(step(QString::number(i)));
    ProcessEditorModel w(diagramOf(many));
    for (int i = 2; i < 10; ++i)
        w.addWay(rowAt(w, 0), *stepAt(w, i).id);
    EXPECT_EQ(stepAt(w, 0).links->size(), 8u);
    EXPECT_FALSE(w.canAddWay(rowAt(w, 0)));
    EXPECT_FALSE(w.canAddWay(QUuid::createUuid()));
    w.setShape(ProcessShape::end(), rowAt(w, 9));
    EXPECT_FALSE(w.canAddWay(rowAt(w, 9)));
}

TEST(ProcessEditorModel, EditingOneWay)
{
    ProcessEditorModel m(diagramOf({step("A"), step("B"), step("C"), step("D")}));
    const QUuid a = rowAt(m, 0);
    m.addWay(a, *stepAt(m, 2).id);
    m.addWay(a, *stepAt(m, 3).id);
    const auto before = *stepAt(m, 0).links;
    m.retargetWay(a, 0, before[1].to);
    EXPECT_EQ(*stepAt(m, 0).links, before);
    m.retargetWay(a, 0, before[0].to);
    EXPECT_EQ(*stepAt(m, 0).links, before);
    m.retargetWay(a, 0, QStringLiteral("nosuchstep"));
    EXPECT_EQ(*stepAt(m, 0).links, before);
    m.moveWay(a, 0, 10);
    EXPECT_EQ(stepAt(m, 0).links->back(), before[0]);
    m.setLabel(QStringLiteral("\n\t"), a, 0);
    EXPECT_EQ(stepAt(m, 0).links->front().label, QStringLiteral("  "));
    m.setLabel(QString(), a, 0);
    EXPECT_FALSE(stepAt(m, 0).links->front().label);
    m.removeWay(a, 7);
    EXPECT_EQ(stepAt(m, 0).links->size(), 3u);
}

TEST(ProcessEditorModel, NotesAreStoredOnlyAsNoteLinksAndPickedThroughTheHost)
{
    ProcessEditorModel m(diagramOf({step("A")}));
    const QUuid a = rowAt(m, 0);
    m.setNote(linkedNoteHref, QStringLiteral("Plan"), a);
    EXPECT_EQ(stepAt(m, 0).note, linkedNoteHref);
    EXPECT_EQ(m.noteTitle(a), QStringLiteral("Plan"));
    m.setNote(QStringLiteral("https://example.com"), QStringLiteral("Web"), a);
    EXPECT_FALSE(stepAt(m, 0).note);
    EXPECT_FALSE(m.noteTitles().contains(QStringLiteral("https://example.com")));
    m.setNote(linkedNoteHref, std::nullopt, a);
    m.setNote(std::nullopt, std::nullopt, a);
    EXPECT_FALSE(stepAt(m, 0).note);

    ProcessEditorModel::NoteCompletion completion;
    m.setPickNote([&](ProcessEditorModel::NoteCompletion c) { completion = std::move(c); });
    m.linkNote(a);
    ASSERT_TRUE(completion);
    QSignalSpy rows(&m, &ProcessEditorModel::rowsChanged);
    completion(linkedNoteHref, QStringLiteral("Plan"));
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(stepAt(m, 0).note, linkedNoteHref);

    auto gone = std::make_unique<ProcessEditorModel>(diagramOf({step("A")}));
    gone->setPickNote([&](ProcessEditorModel::NoteCompletion c) { completion = std::move(c); });
    gone->linkNote(gone->rows()[0].id);
    gone.reset();
    completion(linkedNoteHref, QStringLiteral("Plan"));  // the model is gone: nothing happens
}

TEST(ProcessEditorModel, SettersNotifyOnChangeAndRowEditsOncePerMutation)
{
    ProcessEditorModel m(diagramOf({step("A"), step("B")}));
    QSignalSpy selection(&m, &ProcessEditorModel::selectionChanged);
    QSignalSpy rows(&m, &ProcessEditorModel::rowsChanged);
    QSignalSpy direction(&m, &ProcessEditorModel::directionChanged);
    QSignalSpy pick(&m, &ProcessEditorModel::pickNoteChanged);
    QSignalSpy width(&m, &ProcessEditorModel::previewWidthChanged);
    m.select(rowAt(m, 0));
    m.select(rowAt(m, 0));
    EXPECT_EQ(selection.count(), 1);
    m.setDirection(ProcessDirection::right);
    EXPECT_EQ(direction.count(), 0);
    m.setPickNote({});
    m.setPickNote({});
    EXPECT_EQ(pick.count(), 2);
    m.setPreviewWidth(300);
    m.setPreviewWidth(300);
    m.setPreviewWidth(std::nullopt);
    EXPECT_EQ(width.count(), 2);
    m.setRows(m.rows());
    EXPECT_EQ(rows.count(), 0);
    m.setText(QStringLiteral("A"), rowAt(m, 0));
    EXPECT_EQ(rows.count(), 1);
    m.moveStep(rowAt(m, 0), 1);
    EXPECT_EQ(rows.count(), 3);
    m.setShape(ProcessShape::end(), rowAt(m, 0));
    EXPECT_EQ(rows.count(), 5);
    m.setText(QStringLiteral("x"), QUuid::createUuid());
    EXPECT_EQ(rows.count(), 5);
}

TEST(ProcessEditorModel, CommandsNeedASelectedRowExceptDone)
{
    ProcessEditorModel m(diagramOf({step("A"), step(QStringLiteral(" ")), step("C", std::nullopt, ProcessShape::end())}));
    for (ProcessEditorCommand c : allProcessEditorCommands) {
        SCOPED_TRACE(title(c).toStdString());
        EXPECT_EQ(m.isEnabled(c), c == ProcessEditorCommand::done);
        EXPECT_EQ(m.perform(c), c == ProcessEditorCommand::done);
    }
    struct Case {
        int row;
        ProcessEditorCommand command;
        bool enabled;
    };
    const Case cases[] = {
        {0, ProcessEditorCommand::moveUp, false},          {0, ProcessEditorCommand::moveDown, true},
        {2, ProcessEditorCommand::moveDown, false},        {0, ProcessEditorCommand::removeEmptyStep, false},
        {1, ProcessEditorCommand::removeEmptyStep, true},  {2, ProcessEditorCommand::addWay, false},
        {0, ProcessEditorCommand::addWay, true},           {2, ProcessEditorCommand::chooseShape, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        SCOPED_TRACE(title(c.command).toStdString());
        m.select(rowAt(m, c.row));
        EXPECT_EQ(m.isEnabled(c.command), c.enabled);
    }
    m.select(rowAt(m, 2));
    EXPECT_TRUE(m.perform(ProcessEditorCommand::chooseShape));
    EXPECT_EQ(m.shapePicker(), rowAt(m, 2));
    EXPECT_FALSE(m.perform(ProcessEditorCommand::addWay));
    EXPECT_TRUE(m.wayPicker().isNull());
    m.select(rowAt(m, 1));
    EXPECT_TRUE(m.perform(ProcessEditorCommand::removeEmptyStep));
    EXPECT_EQ(texts(m), (QStringList{"A", "C"}));
    EXPECT_EQ(m.selection(), rowAt(m, 0));

    ProcessEditorModel one(diagramOf({step(QString())}));
    one.select(rowAt(one, 0));
    EXPECT_FALSE(one.isEnabled(ProcessEditorCommand::removeEmptyStep));

    QSignalSpy presses(&m, &ProcessEditorModel::keyPressChanged);
    m.press(ProcessEditorCommand::moveUp);
    m.press(ProcessEditorCommand::moveUp);
    EXPECT_EQ(presses.count(), 2);
    EXPECT_EQ(m.keyPress(), (ProcessEditorModel::KeyPress{ProcessEditorCommand::moveUp, 2}));
    EXPECT_EQ(shortcut(ProcessEditorCommand::removeEmptyStep), QStringLiteral("Ctrl+Backspace"));
    EXPECT_EQ(title(ProcessEditorCommand::chooseShape), QStringLiteral("Choose Shape…"));
}

TEST(ProcessEditorModel, TemplatesReplaceBlankRows)
{
    ProcessDiagram fresh = diagramOf({step(QString())});
    fresh.steps[0].color = ProcessColor::red;
    fresh.steps[0].id = QStringLiteral("x");
    fresh.direction = ProcessDirection::down;
    ProcessEditorModel m(fresh);
    EXPECT_TRUE(m.offersTemplates());
    m.apply(ProcessTemplate::approvalLoop);
    EXPECT_FALSE(m.offersTemplates());
    ASSERT_EQ(m.rows().size(), 5u);
    EXPECT_EQ(m.direction(), ProcessDirection::right);
    EXPECT_EQ(m.selection(), rowAt(m, 0));
    std::vector<std::optional<QString>> ids;
    const ProcessDiagram approval = *m.result();
    for (const ProcessStep &s : approval.steps)
        ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::optional<QString>>{std::nullopt, QStringLiteral("draft"), std::nullopt,
                                                        std::nullopt, QStringLiteral("publish")}));

    m.apply(ProcessTemplate::parallelWork);
    EXPECT_EQ(m.name(1), QStringLiteral("All paths"));
    EXPECT_EQ(m.preview().steps[1].text, QString());
    ids.clear();
    const ProcessDiagram parallel = *m.result();
    for (const ProcessStep &s : parallel.steps)
        ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::optional<QString>>{std::nullopt, std::nullopt, QStringLiteral("design"),
                                                        QStringLiteral("build"), QStringLiteral("join"), std::nullopt}));

    for (auto edit : std::vector<std::function<void(ProcessEditorModel &)>>{
             [](ProcessEditorModel &e) { e.setText(QStringLiteral("x"), rowAt(e, 0)); },
             [](ProcessEditorModel &e) { e.setShape(ProcessShape::start(), rowAt(e, 0)); },
             [](ProcessEditorModel &e) { e.stopHere(rowAt(e, 0)); },
             [](ProcessEditorModel &e) { e.setNote(linkedNoteHref, std::nullopt, rowAt(e, 0)); }}) {
        ProcessEditorModel e(diagramOf({step(QString()), step(QString())}));
        EXPECT_TRUE(e.offersTemplates());
        edit(e);
        EXPECT_FALSE(e.offersTemplates());
    }
    EXPECT_TRUE(ProcessEditorModel(ProcessDiagram{}).offersTemplates());
}

TEST(ProcessEditorModel, SelectStepInThePreviewLayout)
{
    ProcessEditorModel m(diagramOf({step("A"), step("B")}));
    const ProcessDiagramLayout layout(m.preview(), 600, 13, false);
    const QRectF b = layout.nodes()[1].frame;
    EXPECT_TRUE(m.selectStep(b.center(), layout));
    EXPECT_EQ(m.selection(), rowAt(m, 1));
    EXPECT_FALSE(m.selectStep(QPointF(-50, -50), layout));
    EXPECT_EQ(m.selection(), rowAt(m, 1));
    ProcessEditorModel fewer(diagramOf({step("A")}));
    EXPECT_FALSE(fewer.selectStep(b.center(), layout));
}
