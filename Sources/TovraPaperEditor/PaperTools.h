// The drawing tools every paper editor shares: the active tool, the pen kind, the width and
// colour presets of each brush with the chosen one, custom colours and opacities, the eraser,
// the shape tool and shape recognition, and the sticky-note colour. The state saves itself as
// one record after every change through a small key-value storage that the application backs
// with its per-device settings; without a storage it neither reads nor saves. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QString>

#include <map>
#include <optional>
#include <vector>

namespace tovra {

enum class PaperTool { lasso, pen, highlighter, eraser, text, sticky, shape, image };
enum class PaperPen { fountain, ballpoint, pencil, marker };
enum class PaperEraserMode { stroke, partial, object };
enum class PaperShapeKind { line, arrow, rect, ellipse, triangle, diamond };

struct PaperTools {
    static const std::vector<PaperTool> &allTools();
    static const std::vector<PaperPen> &allPens();
    static const std::vector<PaperEraserMode> &allEraserModes();
    static const std::vector<PaperShapeKind> &allShapeKinds();

    static QString rawValue(PaperTool tool);
    static QString title(PaperTool tool);
    static QString symbol(PaperTool tool);
    static QChar key(PaperTool tool);
    static std::optional<PaperTool> tool(const QString &raw);
    // Lower-case letters only; callers lowercase typed text.
    static std::optional<PaperTool> forKey(QChar key);

    static QString rawValue(PaperPen pen);
    static QString title(PaperPen pen);
    static QString symbol(PaperPen pen);
    static std::optional<PaperPen> pen(const QString &raw);

    static QString rawValue(PaperEraserMode mode);
    static QString title(PaperEraserMode mode);
    static std::optional<PaperEraserMode> eraserMode(const QString &raw);

    static QString rawValue(PaperShapeKind kind);
    static QString title(PaperShapeKind kind);
    static QString symbol(PaperShapeKind kind);
    static std::optional<PaperShapeKind> shapeKind(const QString &raw);
    // The defining points of a shape dragged from `from` to `to`.
    static std::vector<std::vector<double>> points(PaperShapeKind kind, QPointF from, QPointF to);
};

struct PaperColor {
    QString name;
    QString hex;

    static const std::vector<PaperColor> &inkPresets();
    static const std::vector<PaperColor> &highlighterPresets();
    static const QStringList &stickyNames();
    // The preset or extra colour's name, either case of hex; else the text itself.
    static QString nameOf(const QString &hex);
    friend bool operator==(const PaperColor &, const PaperColor &) = default;
};

// Where the tool state keeps its record: the application's per-device settings.
class PaperToolStorage {
public:
    virtual ~PaperToolStorage() = default;
    virtual std::optional<QByteArray> data(const QString &key) const = 0;
    virtual void setData(const QString &key, const QByteArray &data) = 0;
};

class PaperToolState : public QObject {
    Q_OBJECT
public:
    using Widths = std::map<QString, std::vector<double>>;
    using Colors = std::map<QString, std::vector<QString>>;
    using Indices = std::map<QString, int>;

    static const char *const storageKey;
    static const Widths &defaultWidths();
    static const Colors &defaultColors();

    // Reads the saved record from the storage (not owned; may be null) and saves there after
    // every change.
    explicit PaperToolState(PaperToolStorage *storage = nullptr, QObject *parent = nullptr);

    PaperTool tool() const { return m_tool; }
    PaperPen pen() const { return m_pen; }
    const Widths &widths() const { return m_widths; }
    const Indices &widthIndex() const { return m_widthIndex; }
    const Colors &colors() const { return m_colors; }
    const Indices &colorIndex() const { return m_colorIndex; }
    const std::map<QString, QString> &customColor() const { return m_customColor; }
    const std::map<QString, double> &opacity() const { return m_opacity; }
    PaperEraserMode eraserMode() const { return m_eraserMode; }
    double eraserSize() const { return m_eraserSize; }
    PaperShapeKind shapeKind() const { return m_shapeKind; }
    const std::optional<QString> &shapeFill() const { return m_shapeFill; }
    bool autoRecognize() const { return m_autoRecognize; }
    // Seconds the pen rests before a held stroke becomes a shape.
    double dwell() const { return m_dwell; }
    const QString &stickyColor() const { return m_stickyColor; }

    // Each write tells observers when the value differs and saves, except dwell, which is
    // never saved.
    void setTool(PaperTool tool);
    void setPen(PaperPen pen);
    void setWidths(Widths widths);
    void setWidthIndex(const QString &brush, int index);
    void setColors(Colors colors);
    void setColorIndex(const QString &brush, int index);
    void setCustomColor(const QString &brush, const QString &color);
    void setOpacity(const QString &brush, double opacity);
    void setEraserMode(PaperEraserMode mode);
    void setEraserSize(double size);
    void setShapeKind(PaperShapeKind kind);
    void setShapeFill(std::optional<QString> fill);
    void setAutoRecognize(bool on);
    void setDwell(double seconds);
    void setStickyColor(QString name);

    // "highlighter" for the highlighter, else the pen's brush.
    QString brush() const;
    bool isDrawingTool() const { return m_tool == PaperTool::pen || m_tool == PaperTool::highlighter; }
    std::vector<double> widthPresets(const QString &brush) const;
    std::vector<QString> colorPresets(const QString &brush) const;
    double width(const QString &brush) const;
    QString color(const QString &brush) const;
    // The opacity a new stroke stores: none while it is the brush's own.
    std::optional<double> strokeOpacity(const QString &brush) const;
    double effectiveOpacity(const QString &brush) const;
    // Selects the matching preset, or makes the colour the brush's custom one.
    void choose(const QString &color, const QString &brush);

signals:
    void changed();

private:
    void wrote(bool differs);
    void save();
    void load();

    PaperToolStorage *m_storage;
    bool m_loading = false;
    PaperTool m_tool = PaperTool::pen;
    PaperPen m_pen = PaperPen::fountain;
    Widths m_widths;
    Indices m_widthIndex;
    Colors m_colors;
    Indices m_colorIndex;
    std::map<QString, QString> m_customColor;
    std::map<QString, double> m_opacity;
    PaperEraserMode m_eraserMode = PaperEraserMode::stroke;
    double m_eraserSize = 6;
    PaperShapeKind m_shapeKind = PaperShapeKind::rect;
    std::optional<QString> m_shapeFill;
    bool m_autoRecognize = false;
    double m_dwell = 0.5;
    QString m_stickyColor = QStringLiteral("yellow");
};

} // namespace tovra
