// The assistant's work on one note or the selected part of one: the note's blocks as the
// Markdown the model reads (with its input limit), a summary, action items and a title asked
// of the model, and the answers turned back into blocks; the texts of blocks to translate and
// the translations put back. `NoteAssistant` is pure and callable from any thread; the model's
// calls block their caller.
#pragma once

#include "TovraAI/OnDeviceModel.h"
#include "TovraCore/Blocks.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class LanguageModel;

struct ActionItem {
    QString title;
    std::optional<QString> due; // absent when the model gave no due text
    friend bool operator==(const ActionItem &, const ActionItem &) = default;
};

// What the sheet asks of a model. Each call throws ModelFailure only.
class NoteAssistantModel {
public:
    virtual ~NoteAssistantModel() = default;
    virtual QString summary(const QString &text) = 0;
    virtual std::vector<ActionItem> actionItems(const QString &text) = 0;
    virtual QString title(const QString &text) = 0;
};

// The assistant on a language model: one call per operation with the fixed instructions.
class ModelNoteAssistant final : public NoteAssistantModel {
public:
    explicit ModelNoteAssistant(std::shared_ptr<LanguageModel> model) : m_model(std::move(model)) {}
    static QString instructions();
    static const std::vector<OnDeviceModel::GuidedProperty> &itemsSchema();
    // The items of a guided reply; throws `declined` when it doesn't follow the schema.
    static std::vector<ActionItem> readItems(const QString &reply);
    QString summary(const QString &text) override;
    std::vector<ActionItem> actionItems(const QString &text) override;
    QString title(const QString &text) override;

private:
    QString respond(const QString &prompt);
    std::shared_ptr<LanguageModel> m_model;
};

namespace NoteAssistant {

// In user-perceived characters.
constexpr qsizetype inputLimit = 6000;
constexpr qsizetype actionTitleLimit = 500;
constexpr qsizetype dueLimit = 60;
constexpr qsizetype titleLimit = 120;

// The prepared text is longer than inputLimit.
struct TooLong : std::exception {
    const char *what() const noexcept override { return "NoteAssistant::TooLong"; }
};

// The blocks as trimmed Markdown without colours; throws TooLong past inputLimit.
QString markdown(const std::vector<Block> &blocks);
// The same cut to its first inputLimit characters.
QString markdownStart(const std::vector<Block> &blocks);
// Every link target of the blocks' runs (not inside tables).
QSet<QString> links(const std::vector<Block> &blocks);
// The model's Markdown as blocks without atoms; with an allowed set, other links become text.
std::vector<Block> blocksFromMarkdown(const QString &markdown, const std::optional<QSet<QString>> &allowedLinks);
// One info callout titled "Summary" holding what the summary reads back to; none for nothing.
std::vector<Block> summaryBlocks(const QString &summary, const std::optional<QSet<QString>> &allowedLinks);
// One task list, an item per action item with a title.
std::vector<Block> checklist(const std::vector<ActionItem> &items);
// The first line without surrounding quotes, marks and spaces, at most titleLimit characters.
QString cleanTitle(const QString &title);
// The segments of a text split at line breaks, empty ones dropped.
std::vector<QString> lines(const QString &text);

// The blocks with every translatable text through `transform`, in visiting order.
std::vector<Block> visitTexts(const std::vector<Block> &blocks, const std::function<QString(const QString &)> &transform);
std::vector<Inline> translatedInlines(const std::vector<Inline> &inlines,
                                      const std::function<QString(const QString &)> &transform);
std::vector<QString> translatableTexts(const std::vector<Block> &blocks);
// The n-th text replaced by texts[n]; past the end, texts stay as they were.
std::vector<Block> replacingTexts(const std::vector<Block> &blocks, const std::vector<QString> &texts);

} // namespace NoteAssistant

} // namespace tovra
