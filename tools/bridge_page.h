// The bridge's own page at "/", and its script at "/bridge.js": the
// readers, and the last card in the window's four fields under the
// window's own captions, kept live through /events. The script is a file
// of its own: the page's Content-Security-Policy allows no inline script.
#ifndef ZELVIK_TOOLS_BRIDGE_PAGE_H
#define ZELVIK_TOOLS_BRIDGE_PAGE_H

#include <string>
#include <vector>

namespace zelvik {

// `fields` are the record's number fields, the window's four first: the
// first box's decimal and hex, then the second box's.
std::string BridgePage(const std::vector<const char *> &fields);
std::string BridgeScript();

}  // namespace zelvik

#endif
