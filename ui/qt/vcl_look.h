// The Windows controls' 3D colours and edges that the window draws as the
// VCL drew them on Windows: a panel's raised bevel in the highlight and
// shadow colours, and an edit's sunken client edge.
#ifndef ZELVIK_UI_VCL_LOOK_H
#define ZELVIK_UI_VCL_LOOK_H

class QLabel;
class QLineEdit;

namespace zelvik {

// A raised one-pixel bevel: highlight at the top and left, shadow at the
// bottom and right (BDR_RAISEDINNER).
void GiveRaisedBevel(QLabel *panel);

// The sunken client edge (WS_EX_CLIENTEDGE): shadow, then dark shadow, at
// the top and left; highlight, then light, at the bottom and right.
void GiveClientEdge(QLineEdit *edit);

}  // namespace zelvik

#endif
