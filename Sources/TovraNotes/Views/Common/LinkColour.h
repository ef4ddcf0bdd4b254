// A button drawn as a link: its text in the link colour of where it stands, again whenever that
// palette changes (Settings switching the appearance while it shows). The colour is read from
// the button's parent, whose palette follows the window's even when a style sheet on the button
// keeps the button's own palette from following. Main thread only.
#pragma once

class QAbstractButton;

namespace tovra {

void showInLinkColour(QAbstractButton *button);

} // namespace tovra
