// Builds session and metadata archives for the reader's tests, member by member, so that each
// test can leave out or spoil exactly one part.
#pragma once

#include "TovraNotability/BinaryPlistWriter.h"
#include "TovraNotability/NotabilityFormat.h"

#include <cstring>

namespace tovra::test {

// Values that object(), text() and the methods built on them return belong to this archive's
// writer, so a test must combine and encode them with the same SessionArchive. The static methods
// return plain values or fields that aren't tied to a writer.
class SessionArchive {
public:
    using Value = BinaryPlistWriter::Value;
    using Fields = KeyedArchiveWriter::Fields;

    KeyedArchiveWriter w{QStringLiteral("GLKeyedArchiver")};

    Value object(Fields fields) { return w.add(Value::dictionary(std::move(fields))); }
    Value text(const QString &s) { return w.string(s); }
    // An archived dictionary: NS.keys and NS.objects.
    Value dictionary(const std::vector<std::pair<QString, Value>> &entries)
    {
        // The two arrays run in parallel: the key at index i belongs to the value at index i, so
        // both must grow together.
        std::vector<Value> keys, values;
        for (const auto &[key, value] : entries) {
            keys.push_back(text(key));
            values.push_back(value);
        }
        return object({{QStringLiteral("NS.keys"), Value::array(keys)}, {QStringLiteral("NS.objects"), Value::array(values)}});
    }
    Value array(std::vector<Value> items) { return object({{QStringLiteral("NS.objects"), Value::array(std::move(items))}}); }

    static Value floats(const std::vector<float> &values)
    {
        QByteArray out(qsizetype(values.size() * 4), Qt::Uninitialized);
        if (!values.empty()) // the test machines are little-endian
            std::memcpy(out.data(), values.data(), values.size() * 4);
        return Value::data(out);
    }
    static Value int32s(const std::vector<std::int32_t> &values)
    {
        QByteArray out(qsizetype(values.size() * 4), Qt::Uninitialized);
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!values.empty())
            std::memcpy(out.data(), values.data(), values.size() * 4);
        return Value::data(out);
    }

    // Ink fields for strokes of the given points (x, y pairs); every stroke black, 2 wide.
    static Fields ink(const std::vector<std::vector<float>> &strokes)
    {
        // The counts and arrays are all derived from the strokes, so they agree until a test
        // spoils one. For {1, 2, 3, 4} and {5, 6} the counts are {2, 1}, numPoints is 3 and the
        // point data is six floats, or 24 bytes.
        std::vector<std::int32_t> counts;
        std::vector<float> points, widths;
        QByteArray colors;
        for (const auto &s : strokes) {
            counts.push_back(std::int32_t(s.size() / 2));
            points.insert(points.end(), s.begin(), s.end());
            widths.push_back(2);
            // The length is given because the text starts with a zero byte and would otherwise end
            // there. Each stroke takes four bytes.
            colors.append(QByteArray("\x00\x00\x00\xff", 4));
        }
        namespace K = NotabilityFormat::Key;
        return {
            {K::numCurves, Value::integer(std::int64_t(counts.size()))},
            {K::numPoints, Value::integer(std::int64_t(points.size() / 2))},
            {K::curvesNumPoints, int32s(counts)},
            {K::curvesPoints, floats(points)},
            {K::curvesWidth, floats(widths)},
            {K::curvesColors, Value::data(colors)},
        };
    }

    // A picture media object with the given geometry texts.
    Value picture(const QString &path, const QString &origin, const QString &size,
                  std::optional<QString> crop = std::nullopt, std::optional<QString> className = std::nullopt)
    {
        namespace K = NotabilityFormat::Key;
        // The path lies three levels below the figure: figureBackground, then snapshot, then
        // relativePath.
        const Value snapshot = object({{K::relativePath, text(path)}});
        const Value background = object({{K::snapshot, snapshot}});
        Fields figure{{K::figureBackground, background}};
        // Without a crop the key is left out altogether, which is a different case from a crop the
        // reader can't use.
        if (crop)
            figure.emplace_back(K::figureCrop, text(*crop));
        Fields fields{{K::documentOrigin, text(origin)}, {K::unscaledContentSize, text(size)},
                      {K::figure, object(figure)}};
        // With a class name the object is archived as that class, otherwise as a plain dictionary.
        // The callback is handed a number it has no use for here.
        if (className)
            return w.object(*className, std::nullopt, [&](std::int64_t) { return fields; });
        return object(fields);
    }

    // A whole session: the root's fields beside a rich-text object of `rich` fields.
    QByteArray session(Fields rich, Fields root = {}, const QString &topKey = QStringLiteral("$0"))
    {
        // The rich-text object is added last, so a caller passes only the other root fields. For a
        // session without richText a test has to encode the root itself.
        root.emplace_back(NotabilityFormat::Key::richText, object(std::move(rich)));
        return w.encoded({{topKey, object(std::move(root))}});
    }
    // Wraps ink fields the way a session nests them, handwritingOverlay and then spatialHash. The
    // result is meant as the `rich` argument of session() on the same archive.
    Fields overlay(Fields inkFields)
    {
        namespace K = NotabilityFormat::Key;
        return {{K::handwritingOverlay, object({{K::spatialHash, object(std::move(inkFields))}})}};
    }
};

} // namespace tovra::test
