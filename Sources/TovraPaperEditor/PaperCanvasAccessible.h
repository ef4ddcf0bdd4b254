// What screen readers see of a paper canvas: the canvas as the group "Paper pages", one group
// per page labelled as the page is spoken (with the actions Next Page, Previous Page, Add Page
// and Bookmark), and inside it one element per described object, static text for a single
// text box and a graphic otherwise, selected when every object it stands for is. The tree is
// rebuilt when the document, the selection or the pages change; frames follow scrolling and
// zoom. Main thread only.
#pragma once

namespace tovra::PaperCanvasAccessible {

// Installs the interface factory once; later calls do nothing.
void install();

} // namespace tovra::PaperCanvasAccessible
