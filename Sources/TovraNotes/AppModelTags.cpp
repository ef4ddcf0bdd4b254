// The library model's tags: the tree beside the flat list, and the tag commands.
#include "TovraNotes/AppModelInternal.h"

#include "TovraStore/NoteStore.h"

namespace tovra {

using namespace model_internal;

void AppModel::setTags(std::vector<Tag> tags)
{
    // The comparison must come before the move below, which overwrites the old tags. The tree is
    // rebuilt on every call, and listeners hear of a change in either form after both members are
    // up to date.
    const bool changed = tags != m_tags;
    m_tags = std::move(tags);
    std::vector<TagNode> tree = TagNode::tree(m_tags);
    const bool treeChanged = tree != m_tagTree;
    m_tagTree = std::move(tree);
    if (changed || treeChanged)
        emit tagsChanged();
}

std::optional<Tag> AppModel::tag(const QString &id) const
{
    for (const Tag &candidate : m_tags) {
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

void AppModel::tagError(const std::exception_ptr &error, const QString &fallback)
{
    // An error without a store kind is treated as sqlite, which has no message of its own here, so
    // it takes the default path and is reported with the caller's fallback text.
    switch (storeErrorKind(error).value_or(StoreError::Kind::sqlite)) {
    case StoreError::Kind::duplicateName:
        setErrorMessage(QStringLiteral("There's already a tag with that name."));
        return;
    case StoreError::Kind::invalidName:
        setErrorMessage(
            QStringLiteral("Tag names can't contain commas or double quotes, or be longer than 100 characters."));
        return;
    case StoreError::Kind::emptyName:
        setErrorMessage(QStringLiteral("A tag needs a name."));
        return;
    default:
        report(error, fallback);
    }
}

// The common end of adding and removing a tag. The rows are updated first so the list shows the
// change at once, then a list that depends on a query is reloaded, then the notebooks. The promise
// ends after that last step.
void AppModel::tagsChangedOnNotes(const std::vector<NoteSummary> &summaries, std::shared_ptr<QPromise<void>> done)
{
    updateRows(summaries);
    auto reload = [this, done] { finishAfter(this, refreshNotebooks(), done); };
    refreshIfQueryDependent().then(this, reload);
}

// The future doesn't carry the store's exception: a failure shows its message through tagError and
// yields an absent tag, so the caller just checks for a value.
QFuture<std::optional<Tag>> AppModel::createTag(const QString &name, const std::optional<QString> &parentID)
{
    auto promise = std::make_shared<QPromise<std::optional<Tag>>>();
    promise->start();
    // Taking the future instead of the tag lets result() rethrow inside the try, where the failure
    // can be turned into a message.
    m_store->createTag(name, parentID).then(this, [this, promise](QFuture<Tag> created) {
        try {
            const Tag made = created.result();
            // The tag is handed over after the reload, so a caller that looks it up in the model
            // doesn't run ahead of the lists.
            refreshNotebooks().then(this, [promise, made] {
                promise->addResult(std::optional<Tag>(made));
                promise->finish();
            });
        } catch (...) {
            tagError(std::current_exception(), QStringLiteral("Couldn't create the tag"));
            promise->addResult(std::optional<Tag>());
            promise->finish();
        }
    });
    return promise->future();
}

QFuture<void> AppModel::renameTag(const QString &id, const QString &name)
{
    auto done = startedPromise();
    // The title is empty because the error handler at the end supplies the text, telling a
    // duplicate or invalid name apart from other failures.
    then(
        this, m_store->renameTag(id, name), QString(), done,
        [this, done](const Tag &) {
            refreshNotebooks().then(this, [this, done] {
                // A scope on any tag reloads the notes, not just one on the renamed tag. Other
                // scopes end once the lists are reloaded.
                if (m_scope.scopeCase == NoteScope::Case::tag)
                    finishAfter(this, refreshNotes(), done);
                else
                    done->finish();
            });
        },
        [this](std::exception_ptr error) { tagError(error, QStringLiteral("Couldn't rename the tag")); });
    return done->future();
}

QFuture<void> AppModel::setTagColor(const QString &id, const std::optional<QString> &color)
{
    auto done = startedPromise();
    then(this, m_store->setTagColor(id, color), QStringLiteral("Couldn't change the tag's color"), done,
         [this, done](const Tag &) { finishAfter(this, refreshNotebooks(), done); });
    return done->future();
}

QFuture<void> AppModel::moveTag(const QString &id, const std::optional<QString> &parentID)
{
    auto done = startedPromise();
    then(
        this, m_store->moveTag(id, parentID), QString(), done,
        [this, done](const Tag &) {
            refreshNotebooks().then(this, [this, done] {
                if (m_scope.scopeCase == NoteScope::Case::tag)
                    finishAfter(this, refreshNotes(), done);
                else
                    done->finish();
            });
        },
        [this](std::exception_ptr error) {
            // This kind gets its own text here because tagError has no case for it. Other errors
            // go to the general report.
            if (storeErrorKind(error) == StoreError::Kind::invalidParent)
                setErrorMessage(QStringLiteral(
                    "A tag can't go inside itself or a tag inside it, or more than 16 levels deep."));
            else
                report(error, QStringLiteral("Couldn't move the tag"));
        });
    return done->future();
}

QFuture<void> AppModel::deleteTag(const QString &id)
{
    auto done = startedPromise();
    then(this, m_store->deleteTag(id), QStringLiteral("Couldn't delete the tag"), done, [this, done, id] {
        // The deleted id is taken out of the filters on a copy. When it wasn't among them, the
        // copy equals m_filters and setFilters returns without a signal or a refresh.
        ListFilters filters = m_filters;
        std::erase(filters.tagIDs, id);
        setFilters(filters);
        // Filters and scope both let go of the tag before the reloads below, so neither still asks
        // for a tag the store has removed.
        if (m_scope == NoteScope::tag(id))
            setScope(NoteScope::all());
        refreshNotebooks().then(this, [this, done] { finishAfter(this, refreshNotes(), done); });
    });
    return done->future();
}

QFuture<void> AppModel::addTag(const QString &name, const std::vector<QString> &noteIDs)
{
    auto done = startedPromise();
    // Shared by both store calls below, so failing to find or make the tag and failing to attach
    // it read the same to the user.
    auto failed = [this](std::exception_ptr error) { tagError(error, QStringLiteral("Couldn't add the tag")); };
    then(
        this, m_store->ensureTag(name), QString(), done,
        [this, done, noteIDs, failed](const Tag &tag) {
            // The notes are tagged by the id that ensureTag returned, so this call has to be
            // nested. The promise passes on to it and ends in tagsChangedOnNotes.
            then(
                this, m_store->addTag(tag.id, noteIDs), QString(), done,
                [this, done](const std::vector<NoteSummary> &summaries) { tagsChangedOnNotes(summaries, done); }, failed);
        },
        failed);
    return done->future();
}

QFuture<void> AppModel::toggleTag(const QString &id, const std::vector<QString> &noteIDs)
{
    auto done = startedPromise();
    // The tag is removed when every given note carries it, and added otherwise: with A tagged and
    // B not, the first toggle tags both and the next clears both. The emptiness check is needed
    // because all_of is true for an empty list.
    const bool remove = !noteIDs.empty() && std::all_of(noteIDs.begin(), noteIDs.end(), [&](const QString &noteID) {
        auto row = std::find_if(m_items.begin(), m_items.end(), [&](const NoteItemPtr &item) { return item->id() == noteID; });
        // A note outside the loaded rows counts as untagged, since its tags can't be read here;
        // one such note turns the toggle into an add.
        if (row == m_items.end())
            return false;
        const std::vector<QString> &tagIDs = (*row)->tagIDs();
        return std::find(tagIDs.begin(), tagIDs.end(), id) != tagIDs.end();
    });
    auto changed = [this, done](const std::vector<NoteSummary> &summaries) { tagsChangedOnNotes(summaries, done); };
    if (remove)
        then(this, m_store->removeTag(id, noteIDs), QStringLiteral("Couldn't remove the tag"), done, changed);
    else
        then(this, m_store->addTag(id, noteIDs), QStringLiteral("Couldn't add the tag"), done, changed);
    return done->future();
}

} // namespace tovra
