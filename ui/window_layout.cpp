/*
 * Derives the keyboard order from the kControls table by sorting one parent's children at a time
 * and descending into group boxes, with no state kept between calls.
 */
#include "window_layout.h"

#include <algorithm>

namespace zelvik {

bool IsTabStop(ControlKind kind) {
    return kind == ControlKind::Button || kind == ControlKind::Edit;
}

std::vector<ControlId> ChildrenInTabOrder(int parent) {
    std::vector<ControlId> siblings;
    for (std::size_t id = 0; id < kControlCount; ++id) {
        if (kControls[id].parent == parent && kControls[id].tab_order != kNoTabOrder) {
            siblings.push_back(static_cast<ControlId>(id));
        }
    }
    // Creation order differs from tab order: pnl_info (5) precedes grp1 (3) in the table but ends
    // last. Equal values would keep creation order.
    std::stable_sort(siblings.begin(), siblings.end(), [](ControlId a, ControlId b) {
        return kControls[a].tab_order < kControls[b].tab_order;
    });
    return siblings;
}

namespace {

void AppendTabStops(int parent, std::vector<ControlId> *order) {
    for (ControlId id : ChildrenInTabOrder(parent)) {
        if (IsTabStop(kControls[id].kind)) {
            order->push_back(id);
        } else if (kControls[id].kind == ControlKind::GroupBox) {
            // Recursing here puts grp1's two edits before GroupBox1's; the panel matches neither
            // branch and drops out.
            AppendTabStops(static_cast<int>(id), order);
        }
    }
}

}  // namespace

std::vector<ControlId> TabStopOrder() {
    std::vector<ControlId> order;
    AppendTabStops(kNoParent, &order);
    return order;
}

}  // namespace zelvik
