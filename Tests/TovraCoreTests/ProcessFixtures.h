// Small builders of process diagrams shared by the diagram, Mermaid, layout and SVG tests.
#pragma once

#include "TovraCore/ProcessDiagram.h"

#include <random>

namespace tovra::process_fixtures {

// A null id leaves the step without one. Neither the id nor the shape name is checked here, so
// tests can build steps with values such as "bad id" or "fancyThing".
inline ProcessStep step(const char *text, const char *id = nullptr, const char *shape = "process")
{
    ProcessStep s;
    s.text = QString::fromUtf8(text);
    if (id)
        s.id = QString::fromLatin1(id);
    s.shape = ProcessShape(QString::fromLatin1(shape));
    return s;
}

inline ProcessStep withWays(ProcessStep s, std::vector<ProcessLink> ways)
{
    // The list is set even when no ways are given, and an empty list means something other than
    // none: the step then leads nowhere.
    s.links = std::move(ways);
    return s;
}

// A null label gives a link without a label, while "" gives a label that is present but empty.
inline ProcessLink way(const char *to, const char *label = nullptr)
{
    return ProcessLink{QString::fromLatin1(to), label ? std::optional(QString::fromUtf8(label)) : std::nullopt};
}

// The writer's worked example: a labelled way back from a decision.
inline ProcessDiagram approvalExample()
{
    ProcessStep request = step("Request", nullptr, "start");
    request.color = ProcessColor::blue;
    ProcessStep release = step("Release", "rl", "end");
    release.color = ProcessColor::green;
    release.filled = true;
    // Only Review and Release carry ids, because the decision's ways have to name them; Request is
    // reached by none.
    return ProcessDiagram{{request, step("Review", "rv"),
                           withWays(step("Approved?", nullptr, "decision"), {way("rl"), way("rv", "Start over")}),
                           release},
                          ProcessDirection::right};
}

// A random normalised diagram for round trips: every shape and an unknown valid name, colours,
// ids, labelled ways and loops, notes, both directions, texts full of Mermaid's special forms.
inline ProcessDiagram randomDiagram(std::mt19937 &rng)
{
    // Several pieces already look like entities or line breaks of Mermaid, so a writer that failed
    // to escape them would get a different text back.
    static const QStringList pieces = {QStringLiteral("\""),      QStringLiteral("#quot;"), QStringLiteral("#35;"),
                                       QStringLiteral("<br>"),    QStringLiteral("`"),      QStringLiteral("\u00E9t\u00E9"),
                                       QStringLiteral("\U0001F600"), QStringLiteral("Step"),   QStringLiteral(" "),
                                       QStringLiteral("#"),       QStringLiteral("<BR/>"),  QStringLiteral("\n"),
                                       QStringLiteral("\u00D7"),  QStringLiteral("#12345678;"), QStringLiteral("|"),
                                       QStringLiteral("[x]"),     QStringLiteral("\u4E2D"),  QStringLiteral("&amp;")};
    // Gives 0 to n - 1, so n must be at least 1. Adding, removing or reordering calls changes
    // every later draw from the same seed.
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    auto text = [&](bool oneLine) {
        QString t;
        const int parts = pick(5);
        for (int k = 0; k < parts; ++k) {
            const QString &piece = pieces[pick(int(pieces.size()))];
            // Labels are built on one line, so a line break is dropped and not replaced; a text or
            // label may therefore be empty.
            if (!(oneLine && piece == QLatin1String("\n")))
                t += piece;
        }
        return t;
    };
    ProcessDiagram d;
    d.direction = pick(2) ? ProcessDirection::down : ProcessDirection::right;
    const int count = 1 + pick(12);
    std::vector<ProcessShape> shapes = ProcessShape::known();
    shapes.push_back(ProcessShape(QStringLiteral("fancyThing")));
    for (int i = 0; i < count; ++i) {
        ProcessStep s;
        s.text = text(false);
        if (pick(3))
            s.color = ProcessColor(pick(8));
        s.filled = pick(3) == 0;
        if (pick(2))
            s.id = QStringLiteral("id%1").arg(i);
        s.shape = shapes[pick(int(shapes.size()))];
        if (pick(4) == 0)
            s.note = QStringLiteral("tovranotes://note/0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b");
        // A gate whose text equals its own marker is a special case of the round trip, too rare to
        // leave to the random pieces. The marker is dereferenced only after isGate().
        if (s.shape.isGate() && pick(3) == 0)
            s.text = *s.shape.gateMarker();
        d.steps.push_back(std::move(s));
    }
    // Ways are added in a second pass because a target may be any step, also a later one or the
    // step itself.
    for (int i = 0; i < count; ++i) {
        if (pick(2))
            continue;
        std::vector<ProcessLink> ways;
        // Zero is possible and leaves a present but empty list.
        const int n = pick(4);
        for (int k = 0; k < n; ++k) {
            const int target = pick(count);
            // The target must have an id for the way to reach it. The name depends only on the
            // position, so a step that already had one keeps it.
            d.steps[target].id = QStringLiteral("id%1").arg(target);
            std::optional<QString> label;
            if (pick(2))
                label = text(true);
            ways.push_back(ProcessLink{QStringLiteral("id%1").arg(target), label});
        }
        d.steps[i].links = ways;
    }
    return d.normalized();
}

} // namespace tovra::process_fixtures
