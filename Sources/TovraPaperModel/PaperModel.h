// The typed values of a paper note (paper, pages, strokes, shapes, text boxes, pictures,
// transforms), their exact node forms, and the document-level helpers of paper notes with
// the name tables. Readers give no value for nodes they cannot read and never throw; only
// InkStroke::inlinePoints throws. Plain values; any thread.
#pragma once

#include "TovraCore/DocNode.h"
#include "TovraCore/InkCodec.h"

#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tovra {

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty). Stored as [a, b, c, d, tx, ty].
struct PaperTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static PaperTransform identity() { return {}; }
    JSONValue json() const;
    // Exactly six numbers; anything else gives no transform.
    static std::optional<PaperTransform> fromJSON(const JSONValue *value);

    std::pair<double, double> apply(double x, double y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
    // `other` first, then this one.
    PaperTransform composed(const PaperTransform &other) const;
    double determinant() const { return a * d - b * c; }
    // How much stroke widths scale: the square root of |determinant|.
    double widthScale() const;
    // None when |determinant| < 1e-12.
    std::optional<PaperTransform> inverted() const;
    // (larger, smaller) singular values of the linear part.
    std::pair<double, double> singularValues() const;
    std::vector<double> values() const { return {a, b, c, d, tx, ty}; }
    static std::optional<PaperTransform> fromValues(const std::vector<double> &values);
    // a-d to six decimals, tx and ty to two; none when that is exactly the identity.
    std::optional<PaperTransform> canonical() const;
    static PaperTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static PaperTransform scaling(double sx, double sy, double x, double y);
    static PaperTransform rotation(double cos, double sin, double x, double y);
    friend bool operator==(const PaperTransform &, const PaperTransform &) = default;
};

struct InkStroke {
    struct Inline {
        QString text;
        friend bool operator==(const Inline &, const Inline &) = default;
    };
    struct Chunk {
        QString resourceID;
        std::int64_t entry = 0;
        friend bool operator==(const Chunk &, const Chunk &) = default;
    };
    using Points = std::variant<Inline, Chunk>;

    // Where a fragment lies along the uncut stroke, in point positions.
    struct Source {
        QString strokeID;
        double from = 0;
        double to = 0;
        friend bool operator==(const Source &, const Source &) = default;
    };

    std::optional<QString> id;
    QString brush;
    QString color;
    double width = 0;
    std::optional<double> opacity;
    std::vector<double> box;
    std::int64_t count = 0;
    InkChannels channels = InkChannels::time();
    Points points;
    std::optional<PaperTransform> transform;
    std::optional<Source> source;
    std::optional<QString> group;

    InkStroke() = default;
    InkStroke(std::optional<QString> id, QString brush, QString color, double width, std::vector<double> box,
              std::int64_t count, InkChannels channels, Points points);

    static std::optional<InkStroke> fromAttrs(const Attrs &attrs);
    Attrs attrs() const;
    DocNode node() const;
    bool isInline() const { return std::holds_alternative<Inline>(points); }
    // The decoded inline points; none for a chunk stroke. Throws InkCodec::CodecError.
    std::optional<InkCodec::Points> inlinePoints() const;
    friend bool operator==(const InkStroke &, const InkStroke &) = default;
};

struct PaperShape {
    QString id;
    QString shape;
    std::vector<std::vector<double>> points;
    QString color;
    double width = 0;
    std::optional<double> opacity;
    std::optional<QString> fill;
    std::optional<QString> heads;
    std::optional<InkStroke> sourceInk;
    std::optional<QString> group;

    PaperShape() = default;
    PaperShape(QString id, QString shape, std::vector<std::vector<double>> points, QString color, double width);
    // Any node type with the shape's attributes.
    static std::optional<PaperShape> fromNode(const DocNode &node);
    DocNode node() const;
    friend bool operator==(const PaperShape &, const PaperShape &) = default;
};

struct PaperTextBox {
    QString id;
    double x = 0, y = 0;
    double width = 0;
    std::optional<double> height;
    std::optional<PaperTransform> transform;
    std::optional<QString> sticky;
    std::optional<QString> group;
    std::vector<DocNode> paragraphs;

    PaperTextBox() = default;
    PaperTextBox(QString id, double x, double y, double width, std::vector<DocNode> paragraphs);
    static std::optional<PaperTextBox> fromNode(const DocNode &node);
    DocNode node() const;
    friend bool operator==(const PaperTextBox &, const PaperTextBox &) = default;
};

struct PaperImage {
    QString id;
    QString resourceID;
    double x = 0, y = 0;
    double width = 0, height = 0;
    std::optional<PaperTransform> transform;
    std::optional<QString> alt;
    std::optional<QString> group;

    PaperImage() = default;
    PaperImage(QString id, QString resourceID, double x, double y, double width, double height);
    static std::optional<PaperImage> fromNode(const DocNode &node);
    DocNode node() const;
    friend bool operator==(const PaperImage &, const PaperImage &) = default;
};

// One object on a page; the alternatives in their case order.
struct PaperObject {
    std::variant<InkStroke, PaperShape, PaperTextBox, PaperImage> value;

    PaperObject() = default;
    PaperObject(InkStroke s) : value(std::move(s)) {}
    PaperObject(PaperShape s) : value(std::move(s)) {}
    PaperObject(PaperTextBox t) : value(std::move(t)) {}
    PaperObject(PaperImage i) : value(std::move(i)) {}

    // Chosen by the node's type; any other type gives no value.
    static std::optional<PaperObject> fromNode(const DocNode &node);
    DocNode node() const;
    // The payload's id; empty for a stroke without one.
    QString id() const;
    std::optional<QString> group() const;

    const InkStroke *ink() const { return std::get_if<InkStroke>(&value); }
    const PaperShape *shape() const { return std::get_if<PaperShape>(&value); }
    const PaperTextBox *text() const { return std::get_if<PaperTextBox>(&value); }
    const PaperImage *image() const { return std::get_if<PaperImage>(&value); }
    InkStroke *ink() { return std::get_if<InkStroke>(&value); }
    PaperShape *shape() { return std::get_if<PaperShape>(&value); }
    PaperTextBox *text() { return std::get_if<PaperTextBox>(&value); }
    PaperImage *image() { return std::get_if<PaperImage>(&value); }
    friend bool operator==(const PaperObject &, const PaperObject &) = default;
};

struct PaperPage {
    QString id;
    double width = 0, height = 0;
    std::optional<QString> templateName;
    std::optional<double> spacing;
    std::optional<QString> tint;
    bool margin = false;
    bool bookmark = false;
    std::optional<QString> label;
    std::vector<PaperObject> objects;

    PaperPage() = default;
    PaperPage(QString id, double width, double height) : id(std::move(id)), width(width), height(height) {}
    static std::optional<PaperPage> fromNode(const DocNode &node);
    DocNode node() const;
    friend bool operator==(const PaperPage &, const PaperPage &) = default;
};

struct Paper {
    QString id;
    std::optional<QString> size;
    std::optional<QString> templateName;
    std::optional<double> spacing;
    std::optional<QString> tint;
    std::vector<PaperPage> pages;

    Paper() = default;
    explicit Paper(QString id) : id(std::move(id)) {}
    static std::optional<Paper> fromNode(const DocNode &node);
    DocNode node() const;
    friend bool operator==(const Paper &, const Paper &) = default;
};

void PrintTo(const PaperObject &object, std::ostream *os);
void PrintTo(const PaperPage &page, std::ostream *os);
void PrintTo(const Paper &paper, std::ostream *os);

// Paper notes among documents, new paper documents and pages, page sizes and the name tables.
struct PaperNote {
    struct Size {
        double width;
        double height;
        friend bool operator==(const Size &, const Size &) = default;
    };
    using MakeID = std::function<QString()>;

    static const std::vector<std::pair<QString, Size>> &sizes();
    static const QSet<QString> &letterRegions();
    static const QStringList &templates();
    static const QStringList &tints();
    static const QStringList &brushes();
    static const QStringList &shapeKinds();
    static const QStringList &stickyColors();

    // Exactly one child and it is a "paper" node, readable or not.
    static bool isPaper(const DocNode &document);
    static const DocNode *paper(const DocNode &document);
    // The named size, or A4 for an absent or unknown name.
    static Size pageSize(const std::optional<QString> &name);
    static QString size(const std::optional<QString> &region);
    static PaperPage newPage(const Paper &paper, const MakeID &makeID);
    // makeID is called for the paper first, then for its page; empty uses ID::make.
    static DocNode newDocument(const std::optional<QString> &size, const std::optional<QString> &templateName,
                               std::optional<double> spacing, const std::optional<QString> &tint,
                               const MakeID &makeID = {});
};

} // namespace tovra
