// The row of an open note's tags in its header: the tag symbol, the note's tags as coloured
// chips with a remove button each, and a field that adds tags by name, offering the library's
// tags as the user types; a comma or Return commits what was typed, or Return in the open list
// the suggestion highlighted there. Read-only (a note in the Trash) it shows the symbol and the
// chips alone. It keeps nothing but what it shows: the chips follow the store's record of the
// note, read again whenever the note's list row changes its tags, and changes go through the
// organisation controller. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraCore/Entities.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

class QCompleter;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QStringListModel;
class QToolButton;

namespace tovra {

class NoteListController;
class NoteStore;
class OrganizationController;
class PresentationController;
class SearchController;

class NoteTagsField : public QWidget {
    Q_OBJECT
public:
    // Where the note's tags are read, changed and followed; none is owned, the controllers are
    // held weakly (the store lives as long as they do).
    struct Parts {
        NoteStore &store;
        OrganizationController &organization;
        NoteListController &list;
        SearchController &search;
        PresentationController &presentation;
    };
    NoteTagsField(Parts parts, const QString &noteID, QWidget *parent = nullptr);
    ~NoteTagsField() override;

    QSize sizeHint() const override;

    // Read-only: no text field and no remove buttons.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

    // The note's tag identifiers as last read from the store (empty until the first read).
    const std::vector<QString> &tagIDs() const { return m_tagIDs; }
    // The chips: the loaded tags of `tagIDs`, in the localized standard order.
    std::vector<Tag> sortedTags() const;
    // What the completer offers for `text`: the tags whose lower-cased name begins with the
    // trimmed, lower-cased text, in the order of `tags`, none the note has, at most eight.
    static std::vector<Tag> suggestions(const QString &text, const std::vector<Tag> &tags,
                                        const std::vector<QString> &tagIDs);
    // The names in typed text: split at commas, trimmed of spaces, empty ones dropped.
    static std::vector<QString> names(const QString &text);

    QLineEdit *textField() const { return m_text; }
    // Names typed are going in: the read that follows the last of them is still to come.
    bool isCommitting() const { return m_committing != 0; }
    QCompleter *completer() const { return m_completer; }
    // The remove button of each chip, in chip order.
    std::vector<QToolButton *> removeButtons() const;

    // Reads the note's tags from the store; a failure keeps the chips (not reported).
    void load();
    // Adds the typed names, one after another, then reads the tags once; the field empties.
    void commit();
    void remove(const QString &tagID);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A read of the note's tags finished, whether it changed anything or not.
    void loaded();

private:
    void rebuildChips();
    void offerSuggestions();
    // Reads again when the note's list row shows other tags than before.
    void followRow();
    std::optional<std::vector<QString>> rowKey() const;

    NoteStore *m_store;
    QPointer<OrganizationController> m_organization;
    QPointer<NoteListController> m_list;
    QString m_noteID;
    bool m_readOnly = false;
    std::vector<QString> m_tagIDs;
    std::optional<std::vector<QString>> m_key;
    int m_loadGeneration = 0;
    int m_committing = 0; // commits whose names are still being added
    QScrollArea *m_strip;
    QHBoxLayout *m_chips; // in the strip
    QLineEdit *m_text;
    QCompleter *m_completer;
    QStringListModel *m_suggestions;
    OutsideConnections m_outside;
};

} // namespace tovra
