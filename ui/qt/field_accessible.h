// What screen readers see of a read-only number field: its whole number as
// one run of text, so that every utterance of it is the whole number.
#ifndef ZELVIK_UI_FIELD_ACCESSIBLE_H
#define ZELVIK_UI_FIELD_ACCESSIBLE_H

namespace zelvik {

// Installs the accessibility factory for line edits: the program's only
// line edits are its four read-only number fields. (A mark set after the
// edit is made would come too late: Qt makes an edit's interface, and keeps
// it, as soon as the edit is made.)
void InstallNumberFieldAccessible();

}  // namespace zelvik

#endif
