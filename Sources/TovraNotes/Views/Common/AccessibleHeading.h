// A label that assistive technologies read as a heading: QLabel has no such role of its own.
// Main thread only.
#pragma once

class QLabel;

namespace tovra {

// Marks the label before its accessible interface is first asked for (when it is made).
void markAsHeading(QLabel *label);

} // namespace tovra
