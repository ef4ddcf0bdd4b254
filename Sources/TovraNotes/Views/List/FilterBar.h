// Views/List/ holds the note list and the sidebar: rows, drag and drop, filters, search suggestions, saved searches and tags.
// The strip above the note list that shows each active quick filter as a removable chip,
// then "Clear". Reads and writes the note list's filters; the list shows it only while a
// filter is on. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Library/NoteListController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;

namespace tovra {

class NoteListController;
class OrganizationController;

struct FilterChip {
    QString symbol;
    QString title;
    // The filters with this chip's filter taken out (a tag chip toggles its tag off).
    std::function<ListFilters(const ListFilters &)> removed;
};

// The chips of the active filters in the bar's order; a tag that no longer exists has an
// empty title.
std::vector<FilterChip> filterChips(const ListFilters &filters,
                                    const std::function<QString(const QString &tagID)> &tagName);

class FilterBar : public QWidget {
    Q_OBJECT
public:
    FilterBar(NoteListController &list, OrganizationController &organization, QWidget *parent = nullptr);
    ~FilterBar() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *chip(const FilterChip &filter);

    QPointer<NoteListController> m_list;
    QPointer<OrganizationController> m_organization;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_layout = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
