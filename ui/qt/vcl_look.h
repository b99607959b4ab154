// The Windows controls' 3D colours and edges that the window draws as the
// VCL drew them on Windows: a panel's raised bevel in the highlight and
// shadow colours, an edit's sunken client edge, a group box's etched frame
// and a push button's 3D edge and focus rectangle.
#ifndef ZELVIK_UI_VCL_LOOK_H
#define ZELVIK_UI_VCL_LOOK_H

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvik {

// A raised one-pixel bevel: highlight at the top and left, shadow at the
// bottom and right (BDR_RAISEDINNER).
void GiveRaisedBevel(QLabel *panel);

// The sunken client edge (WS_EX_CLIENTEDGE): shadow, then dark shadow, at
// the top and left; highlight, then light, at the bottom and right.
void GiveClientEdge(QLineEdit *edit);

// An etched frame (EDGE_ETCHED: shadow, highlight one pixel inside) whose
// top line runs through the caption's middle and stops short of it; no
// fill, the window shows through.
void GiveEtchedFrame(QGroupBox *box);

// A square push button with Windows' 3D edge (raised: highlight and light,
// shadow and dark shadow; sunken while pressed) and, while it has the
// focus, the dotted focus rectangle three pixels inside.
void GiveWindowsEdge(QPushButton *button);

}  // namespace zelvik

#endif
