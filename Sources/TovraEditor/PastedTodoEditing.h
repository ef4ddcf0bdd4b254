// The offer after pasting a to-do list written as text: a popup under the pasted text with
// "Make Tasks", "Checklist" and "Keep as Text", or the standing answer applied at once, and
// the conversion of the pasted lines to task rows (with their task records) or to checklist
// items. One per text view, reached as `TovraTextView::pastedTodos()`. At most one offer is
// pending; any edit withdraws it. Main thread only.
#pragma once

#include "TovraPastedTodos/PastedTodos.h"
#include "TovraTasks/TaskRecord.h"
#include "TovraText/FragmentCodec.h"
#include "TovraText/Projection.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tovra {

class TovraTextView;

enum class PastedTodoAction { makeTasks, checklist, keepAsText };

struct PastedTodoOffer {
    TextRange range;  // the pasted text
    QString text;     // what it held when the offer was made
    std::vector<PastedTodos::Item> items;
    bool canMakeTasks = false;     // a task provider and a note id
    bool canMakeChecklist = false; // some line is no checklist item yet or has a marker
    QString title() const { return PastedTodos::offerTitle(qsizetype(items.size())); }
};

// The popup showing an offer. Deleted when it closes.
class PastedTodoOfferPopup : public QWidget {
    Q_OBJECT
public:
    PastedTodoOfferPopup(const PastedTodoOffer &offer, std::function<void(PastedTodoAction)> choose,
                         QWidget *parent = nullptr);
    // Called once when the popup closes, however it closes.
    std::function<void()> onClose;

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void(PastedTodoAction)> m_choose;
};

class PastedTodoEditing {
public:
    explicit PastedTodoEditing(TovraTextView &view) : m_view(view) {}
    ~PastedTodoEditing();
    PastedTodoEditing(const PastedTodoEditing &) = delete;
    PastedTodoEditing &operator=(const PastedTodoEditing &) = delete;

    struct PastedParagraph {
        Projection::Paragraph para;
        Block block;
    };

    // The standing answer, from the view's delegate.
    PastedTodoChoice choice() const;
    // Inserts pasted blocks under `actionName`. Blocks from another program (not `ownFragment`)
    // that hold more than one block are looked at for a to-do list; with the answer makeTasks
    // the paste and its task rows are one undo step. `taskSnapshots`: the records copied with
    // the fragment, as for `insertFragment`.
    void insertOfferingTodos(const FragmentCodec::Fragment &fragment, const QString &actionName, bool ownFragment,
                             const std::map<QString, TaskRecord> *taskSnapshots = nullptr);
    // Looks at the pasted range and makes an offer or applies the standing answer.
    void afterPaste(TextRange range);
    // The paragraphs wholly inside `range` as plain blocks; empty past 5,000.
    std::vector<PastedParagraph> pastedParagraphs(TextRange range) const;

    const std::optional<PastedTodoOffer> &offer() const { return m_offer; }
    bool hasOffer() const { return m_offer.has_value(); }
    PastedTodoOfferPopup *popup() const { return m_popup; }
    // Forgets the offer and closes its popup.
    void dismiss();
    // The user's answer to the pending offer; ignored once the pasted text changed.
    void choose(PastedTodoAction action);
    // Replaces the offer's lines by task rows or checklist items as one undo step.
    void convert(const PastedTodoOffer &offer, PastedTodoAction action, const QString &actionName);

    // When set, called with a new offer instead of showing the popup.
    std::function<void(const PastedTodoOffer &)> presentOffer;

private:
    void showPopup(const PastedTodoOffer &offer);

    TovraTextView &m_view;
    std::optional<PastedTodoOffer> m_offer;
    QPointer<PastedTodoOfferPopup> m_popup;
};

} // namespace tovra
