#include "TovraText/FragmentCodec.h"

#include "TovraCore/AppIdentity.h"
#include "TovraCore/DocumentSchema.h"
#include "TovraCore/Migrations.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraText/EditorStyle.h"
#include "TovraText/Projection.h"

#include <map>

namespace tovra::FragmentCodec {

namespace {

const QString kFormat = QStringLiteral("notes-fragment");

// A list that the copy takes up again after other blocks becomes a list of its own in the
// canonical form; it starts where its numbering had got to, as the note numbers one list
// through the whole text.
void carryResumedNumbers(std::vector<Block> &blocks)
{
    std::map<QString, std::int64_t> numbered;
    const std::vector<ListLevel> *previous = nullptr;
    for (Block &b : blocks) {
        if (b.list) {
            std::vector<ListLevel> &levels = b.list->levels;
            for (std::size_t k = 0; k < levels.size(); ++k) {
                ListLevel &level = levels[k];
                const bool goesOn = previous && k < previous->size() && (*previous)[k].listID == level.listID;
                if (level.kind.tag() != ListKind::Tag::ordered || goesOn)
                    continue;
                if (const auto it = numbered.find(level.listID); it != numbered.end())
                    level.start = EditorStyle::number(level.start, it->second);
            }
            if (!b.list->continuation && !levels.empty())
                ++numbered[levels.back().listID];
        }
        previous = b.list ? &b.list->levels : nullptr;
    }
}

} // namespace

QString typeIdentifier()
{
    return QString::fromLatin1(AppIdentity::bundleIdentifier) + QStringLiteral(".fragment");
}

std::optional<QByteArray> encode(const std::vector<Block> &blocks, bool closedEnd, const JSONValue *tasks)
{
    try {
        JSONValue::Object doc;
        doc[QStringLiteral("format")] = kFormat;
        doc[QStringLiteral("version")] = 1;
        doc[QStringLiteral("schemaVersion")] = DocumentSchema::currentVersion;
        doc[QStringLiteral("closedEnd")] = closedEnd;
        doc[QStringLiteral("content")] = Blocks::build(blocks).json();
        doc[QStringLiteral("tasks")] = tasks ? *tasks : JSONValue(JSONValue::Object{});
        return JSONValue(std::move(doc)).encoded(false);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<Fragment> decode(const QByteArray &data, JSONValue *tasks)
{
    if (data.size() > maxBytes)
        return std::nullopt;
    JSONValue root;
    try {
        root = JSONValue::decode(data, maxDepth);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const JSONValue *format = root.find(QStringLiteral("format"));
    if (!format || format->stringValue() != kFormat)
        return std::nullopt;
    const JSONValue *version = root.find(QStringLiteral("version"));
    if (!version || version->integerValue() != 1)
        return std::nullopt;
    const JSONValue *schema = root.find(QStringLiteral("schemaVersion"));
    const auto schemaVersion = schema ? schema->integerValue() : std::nullopt;
    if (!schemaVersion || *schemaVersion < 1 || *schemaVersion > DocumentSchema::currentVersion)
        return std::nullopt;
    const JSONValue *content = root.find(QStringLiteral("content"));
    if (!content)
        return std::nullopt;
    JSONValue migrated;
    try {
        migrated = DocumentMigrations::migrate(*content, int(*schemaVersion));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    auto validated = DocumentSchema::validate(migrated);
    if (!validated.isValid())
        return std::nullopt;
    std::vector<Block> blocks = Blocks::flatten(validated.document());
    for (Block &b : blocks) {
        const bool code = b.kind.isCodeBlock();
        for (Inline &in : b.inlines) {
            if (in.isHardBreak())
                continue;
            in.text = TextSanitizer::sanitize(in.text);
            if (!code)
                in.text.replace(QChar(u'\n'), QChar(u'\u2028'));
        }
        // A run of only what the sanitizer drops is gone: written, it wouldn't be read back.
        std::erase_if(b.inlines, [](const Inline &in) { return !in.isHardBreak() && in.text.isEmpty(); });
    }
    if (blocks.empty())
        return std::nullopt;
    if (tasks) {
        const JSONValue *found = root.find(QStringLiteral("tasks"));
        *tasks = found ? *found : JSONValue();
    }
    const JSONValue *closed = root.find(QStringLiteral("closedEnd"));
    return Fragment{Blocks::canonicalize(blocks), closed && closed->boolValue() == true};
}

Fragment slice(const AttributedText &text, TextRange range)
{
    const auto paragraphs = Projection::paragraphs(text.string(), range);
    if (paragraphs.empty())
        return Fragment{reroot({}), false};
    std::vector<Block> blocks;
    blocks.reserve(paragraphs.size());
    for (const auto &p : paragraphs) {
        const qsizetype s = std::max(p.content.location, range.location);
        const qsizetype e = std::min(p.content.end(), range.end());
        const TextRange cut(s, std::max<qsizetype>(e - s, 0));
        const auto attribute = Projection::blockAttribute(text, p.content.location);
        if (attribute->kind().isAtom() && cut.isEmpty() && p.full().length > 0) {
            Block empty;
            empty.list = attribute->list();
            blocks.push_back(std::move(empty));
            continue;
        }
        Block b = Projection::block(text, Projection::Paragraph{cut, false});
        b.kind = attribute->kind();
        b.anchorID = attribute->anchorID();
        b.collapsed = attribute->collapsed();
        b.list = attribute->list();
        b.textAlign = attribute->textAlign();
        if (b.kind.isAtom())
            b.inlines.clear();
        blocks.push_back(std::move(b));
    }
    const auto &last = paragraphs.back();
    const bool closedEnd = range.end() > last.content.end() && last.hasTerminator;
    carryResumedNumbers(blocks);
    return Fragment{reroot(std::move(blocks)), closedEnd};
}

std::vector<Block> reroot(std::vector<Block> blocks)
{
    std::optional<std::size_t> minimum;
    for (const Block &b : blocks)
        if (b.list)
            minimum = std::min(minimum.value_or(b.list->depth()), b.list->depth());
    if (!minimum)
        return Blocks::canonicalize(blocks);
    const bool firstContinues = !blocks.empty() && blocks.front().list && blocks.front().list->continuation;
    if (*minimum <= 1 && !firstContinues)
        return Blocks::canonicalize(blocks);
    const std::size_t drop = *minimum > 0 ? *minimum - 1 : 0;
    for (Block &b : blocks) {
        if (!b.list)
            continue;
        auto &levels = b.list->levels;
        levels.erase(levels.begin(), levels.begin() + std::ptrdiff_t(std::min(drop, levels.size())));
        if (levels.empty())
            b.list.reset();
    }
    return Blocks::canonicalize(blocks);
}

} // namespace tovra::FragmentCodec
