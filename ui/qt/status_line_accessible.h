// Makes the status panel known to screen readers as a status line, whose
// text is its accessible name.
#ifndef ZELVIK_UI_STATUS_LINE_ACCESSIBLE_H
#define ZELVIK_UI_STATUS_LINE_ACCESSIBLE_H

class QLabel;

namespace zelvik {

// Installs the accessibility factory for labels marked as status lines.
void InstallStatusLineAccessible();

// Marks `label` as a status line.
void MarkAsStatusLine(QLabel *label);

// Tells assistive technology that the status line's text changed.
void AnnounceStatusLine(QLabel *label);

}  // namespace zelvik

#endif
