// Checklist items checked and unchecked, quotes, callouts and toggles wrapped, unwrapped,
// retyped and left, and dividers inserted or typed as a rule. Main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

#include <QtCore/QSet>
#include <QtCore/QVariant>

#include <vector>

namespace tovra::ContainerEditing {

bool isChecklistItem(const TovraTextView &view, const Projection::Paragraph &paragraph);
void setChecked(TovraTextView &view, bool checked, const std::vector<Projection::Paragraph> &items);
// Checks the selected items unless all are checked; beeps without any.
void toggleChecked(TovraTextView &view);
void toggleContainer(TovraTextView &view, ListKind kind, const QString &actionName);
// The callout command: the tone a menu item carries as its raw value ("warning"), else info.
void toggleCallout(TovraTextView &view, const std::optional<QString> &tone);
void retypeContainers(TovraTextView &view, const QSet<QString> &identifiers, ListKind kind, const QString &actionName);
// The first paragraph of its innermost quote, callout or toggle.
bool startsContainer(const TovraTextView &view, const Projection::Paragraph &paragraph);
void leaveContainer(TovraTextView &view, const Projection::Paragraph &paragraph);
// Takes the toggle with this identifier away from every paragraph ("Remove Toggle").
void unwrapToggle(TovraTextView &view, const QString &identifier);
bool convertRuleToDivider(TovraTextView &view);
void insertDivider(TovraTextView &view);
// The checklist item whose checkbox, grown by 4 points, holds the point; toggles it.
bool handleCheckboxClick(TovraTextView &view, QPointF point);

} // namespace tovra::ContainerEditing
