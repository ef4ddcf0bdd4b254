/*
 * Exercises PaperToolState, the remembered choices of a drawing toolbar, along with the PaperTools
 * and PaperColor lookups. The tests drive the state through its setters and, where saving matters,
 * through an in-memory PaperToolStorage that counts writes. A record makes a round trip: one state
 * saves it under the shared key, a test reads or damages it, and a second state built on the same
 * storage loads it. Loading happens in the constructor, so the storage has to be filled before the
 * state is made, and it has to outlive the state, which is handed a bare pointer.
 */
#include "TovraPaperEditor/PaperTools.h"

#include "TovraPaperGeometry/BrushProfile.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

namespace tovra {
namespace {

class MemoryStorage : public PaperToolStorage {
public:
    std::optional<QByteArray> data(const QString &key) const override
    {
        // A key without a record gives nullopt, which stays distinct from a record that is stored
        // but empty.
        const auto found = values.find(key);
        return found != values.end() ? std::optional(found->second) : std::nullopt;
    }
    void setData(const QString &key, const QByteArray &data) override
    {
        values[key] = data;
        ++writes;
    }
    std::map<QString, QByteArray> values;
    // Counts calls to setData. Bytes planted straight into values leave it at 0, so a later count
    // above 0 means the state itself wrote.
    int writes = 0;
};

// The state's own key, so planted records land where its constructor looks.
const QString key = QLatin1String(PaperToolState::storageKey);

TEST(PaperToolState, FreshDefaults)
{
    // Without a storage there is nothing to load, so the built-in values show through.
    PaperToolState tools;
    EXPECT_EQ(tools.tool(), PaperTool::pen);
    EXPECT_EQ(tools.pen(), PaperPen::fountain);
    EXPECT_EQ(tools.brush(), QStringLiteral("fountain"));
    EXPECT_DOUBLE_EQ(tools.width(QStringLiteral("fountain")), 1.6);
    EXPECT_EQ(tools.color(QStringLiteral("fountain")), QStringLiteral("#202020"));
    EXPECT_FALSE(tools.strokeOpacity(QStringLiteral("fountain")));
    EXPECT_EQ(tools.eraserMode(), PaperEraserMode::stroke);
    EXPECT_DOUBLE_EQ(tools.eraserSize(), 6);
    EXPECT_EQ(tools.shapeKind(), PaperShapeKind::rect);
    EXPECT_FALSE(tools.shapeFill());
    EXPECT_FALSE(tools.autoRecognize());
    EXPECT_DOUBLE_EQ(tools.dwell(), 0.5);
    EXPECT_EQ(tools.stickyColor(), QStringLiteral("yellow"));
    EXPECT_DOUBLE_EQ(tools.width(QStringLiteral("highlighter")), 14);
    EXPECT_EQ(tools.color(QStringLiteral("highlighter")), QStringLiteral("#FFE14D"));
    // brush() is worked out from the tool and the pen together: the highlighter tool names its own
    // brush, and back on the pen tool the chosen pen decides.
    tools.setTool(PaperTool::highlighter);
    EXPECT_EQ(tools.brush(), QStringLiteral("highlighter"));
    tools.setTool(PaperTool::pen);
    tools.setPen(PaperPen::marker);
    EXPECT_EQ(tools.brush(), QStringLiteral("marker"));
}

TEST(PaperToolState, ClampsIndicesAndChoosesColours)
{
    PaperToolState tools;
    const QString marker = QStringLiteral("marker"), ballpoint = QStringLiteral("ballpoint");
    // Indices are clamped to the preset list: 7 lands on the last marker width, 8, and -2 on the
    // first, 3.
    tools.setWidthIndex(marker, 7);
    EXPECT_DOUBLE_EQ(tools.width(marker), 8);
    tools.setWidthIndex(marker, -2);
    EXPECT_DOUBLE_EQ(tools.width(marker), 3);
    // Lower-case input still finds the preset at index 1, so no custom colour is kept. The next
    // choice matches no preset, so it takes index 3 as the custom colour and reads back in upper
    // case.
    tools.choose(QStringLiteral("#1f3a93"), ballpoint);
    EXPECT_EQ(tools.colorIndex().at(ballpoint), 1);
    EXPECT_FALSE(tools.customColor().count(ballpoint));
    tools.choose(QStringLiteral("#abcdef"), ballpoint);
    EXPECT_EQ(tools.colorIndex().at(ballpoint), 3);
    EXPECT_EQ(tools.color(ballpoint), QStringLiteral("#ABCDEF"));
    tools.setColorIndex(QStringLiteral("pencil"), 3);
    EXPECT_EQ(tools.color(QStringLiteral("pencil")), QStringLiteral("#C62828")) << "no custom colour: the last preset";
    const double own = BrushProfile::named(marker).opacity;
    // An opacity this close to the brush's own counts as no override, so strokeOpacity is empty,
    // while effectiveOpacity still returns the exact number that was set.
    tools.setOpacity(marker, own + 0.004);
    EXPECT_FALSE(tools.strokeOpacity(marker));
    EXPECT_DOUBLE_EQ(tools.effectiveOpacity(marker), own + 0.004);
    // An emptied preset list falls back to the pen's first preset.
    PaperToolState::Widths widths = tools.widths();
    widths[QStringLiteral("odd")] = {};
    tools.setWidths(widths);
    EXPECT_DOUBLE_EQ(tools.width(QStringLiteral("odd")), 1.2);
}

TEST(PaperToolState, EnumerationsAndShapePoints)
{
    EXPECT_EQ(PaperTools::forKey(u'n'), PaperTool::sticky);
    EXPECT_EQ(PaperTools::forKey(u's'), PaperTool::shape);
    EXPECT_FALSE(PaperTools::forKey(u'P'));
    EXPECT_FALSE(PaperTools::forKey(u'x'));
    EXPECT_EQ(PaperTools::title(PaperTool::text), QStringLiteral("Text Box"));
    EXPECT_EQ(PaperTools::allTools().size(), 8u);
    using Points = std::vector<std::vector<double>>;
    // The corners may come in any order. These two span x 10 to 30 and y 20 to 50; the apex is at
    // the middle of the top, ((10 + 30) / 2, 20), followed by bottom right and bottom left.
    EXPECT_EQ(PaperTools::points(PaperShapeKind::triangle, {10, 50}, {30, 20}), (Points{{20, 20}, {30, 50}, {10, 50}}));
    // A line keeps its start and end as given; sorting them into a box would flip its direction.
    EXPECT_EQ(PaperTools::points(PaperShapeKind::line, {30, 20}, {10, 50}), (Points{{30, 20}, {10, 50}}));
    EXPECT_EQ(PaperTools::points(PaperShapeKind::diamond, {0, 0}, {10, 20}),
              (Points{{5, 0}, {10, 10}, {5, 20}, {0, 10}}));
    EXPECT_EQ(PaperColor::nameOf(QStringLiteral("#ffffff")), QStringLiteral("White"));
    // A colour without a name comes back as its own hex string.
    EXPECT_EQ(PaperColor::nameOf(QStringLiteral("#FFF3B0")), QStringLiteral("#FFF3B0"));
}

// Lets a real state write the record and then changes it through edit, so the result differs from
// a valid record by that edit alone.
QByteArray record(const std::function<void(QJsonObject &)> &edit)
{
    MemoryStorage storage;
    PaperToolState tools(&storage);
    // A saving setter has to run, or there is no record to read below. The lasso also differs from
    // the default pen, which lets a caller see whether the record was taken or ignored.
    tools.setTool(PaperTool::lasso);
    QJsonObject object = QJsonDocument::fromJson(storage.values.at(key)).object();
    edit(object);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(PaperToolState, SavesEveryWriteButDwell)
{
    MemoryStorage storage;
    PaperToolState tools(&storage);
    EXPECT_EQ(storage.writes, 0) << "loading writes nothing";
    tools.setDwell(1.5);
    EXPECT_EQ(storage.writes, 0);
    // Setting the fill triggers a save, yet the record leaves the fill out, so a state loaded from
    // it starts unfilled.
    tools.setShapeFill(QStringLiteral("#FF0000"));
    EXPECT_EQ(storage.writes, 1);
    const QJsonObject saved = QJsonDocument::fromJson(storage.values.at(key)).object();
    EXPECT_EQ(saved.size(), 13);
    EXPECT_FALSE(saved.contains(QStringLiteral("shapeFill")));
    tools.setEraserSize(12);
    tools.setTool(PaperTool::eraser);
    PaperToolState again(&storage);
    EXPECT_EQ(again.tool(), PaperTool::eraser);
    EXPECT_DOUBLE_EQ(again.eraserSize(), 12);
    EXPECT_FALSE(again.shapeFill());
}

TEST(PaperToolState, LoadFallbacks)
{
    struct Row {
        const char *name;
        std::function<void(QJsonObject &)> edit;
        std::function<void(const PaperToolState &)> check;
    };
    // The returned lambda outlives this call, hence the capture by value. k is copied as a
    // pointer, so it has to point to text that lives on, as a literal does.
    const auto set = [](const char *k, QJsonValue v) { return [=](QJsonObject &o) { o[QLatin1String(k)] = v; }; };
    // Damage has two outcomes. A bad value affects its own field, as when eraser size 100 is cut
    // to 40; a missing key or a wrong JSON type discards the whole record.
    const std::vector<Row> rows = {
        {"image tool", set("tool", "image"), [](const auto &t) { EXPECT_EQ(t.tool(), PaperTool::pen); }},
        {"unknown tool", set("tool", "brush"), [](const auto &t) { EXPECT_EQ(t.tool(), PaperTool::pen); }},
        {"eraser case", set("eraserMode", "Object"),
         [](const auto &t) { EXPECT_EQ(t.eraserMode(), PaperEraserMode::stroke); }},
        {"eraser size", set("eraserSize", 100), [](const auto &t) { EXPECT_DOUBLE_EQ(t.eraserSize(), 40); }},
        {"zero opacity", set("opacity", QJsonObject{{"pencil", 0}, {"marker", 1}}),
         [](const auto &t) {
             // Entries are judged one by one: the pencil's 0 is dropped while the marker's 1
             // stays.
             EXPECT_FALSE(t.opacity().count(QStringLiteral("pencil")));
             EXPECT_EQ(t.opacity().at(QStringLiteral("marker")), 1);
         }},
        {"sticky case", set("stickyColor", "Yellow"), [](const auto &t) { EXPECT_EQ(t.stickyColor(), "yellow"); }},
        {"two widths", set("widths", QJsonObject{{"fountain", QJsonArray{1.5, 2.5}}, {"odd", QJsonArray{4}}}),
         [](const auto &t) {
             // The two fountain widths are replaced as a list, not padded to three, while the
             // single width under "odd" is kept.
             EXPECT_EQ(t.widths().at(QStringLiteral("fountain")), (std::vector<double>{1, 2, 3}));
             EXPECT_EQ(t.widths().at(QStringLiteral("odd")), (std::vector<double>{4}));
         }},
        {"unknown shape", set("shapeKind", "star"), [](const auto &t) { EXPECT_EQ(t.shapeKind(), PaperShapeKind::rect); }},
        {"missing key ignores all", [](QJsonObject &o) { o.remove(QStringLiteral("stickyColor")); },
         [](const auto &t) { EXPECT_EQ(t.tool(), PaperTool::pen) << "the saved lasso is ignored too"; }},
        {"wrong type ignores all", set("autoRecognize", "yes"),
         [](const auto &t) { EXPECT_EQ(t.tool(), PaperTool::pen); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MemoryStorage storage;
        storage.values[key] = record(row.edit);
        PaperToolState tools(&storage);
        row.check(tools);
        // Falling back must not save the repaired values over the stored record.
        EXPECT_EQ(storage.writes, 0);
    }
    // A record that doesn't decode, or nests deeper than the reader goes, gives the defaults.
    for (const QByteArray &unreadable : {QByteArray("{not json"),
                                         "{\"tool\":\"lasso\",\"x\":" + QByteArray(200, '[') + QByteArray(200, ']') + "}"}) {
        SCOPED_TRACE(unreadable.left(24).toStdString());
        MemoryStorage garbage;
        garbage.values[key] = unreadable;
        EXPECT_EQ(PaperToolState(&garbage).tool(), PaperTool::pen);
    }
}

} // namespace
} // namespace tovra
