#include "tools/bridge_page.h"

#include "ui/window_layout.h"

namespace zelvik {

namespace {

std::string Escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Caption(ControlId id) {
    return Escaped(kControls[id].caption);
}

// One of the window's boxes: its caption, and two rows of a label and the
// record's field that the window's field beside it shows.
std::string Box(ControlId box, ControlId first_label, ControlId second_label,
                const char *const fields[2]) {
    std::string html = "<fieldset><legend>" + Caption(box) + "</legend>\n";
    const ControlId labels[] = {first_label, second_label};
    for (int row = 0; row < 2; ++row) {
        const std::string field = fields[row];
        html += "<label>" + Caption(labels[row]) + " <output id=\"" + field + "\" data-field=\"" +
                field + "\"></output></label><br>\n";
    }
    return html + "</fieldset>\n";
}

}  // namespace

std::string BridgePage(const std::vector<const char *> &fields) {
    const char *const first[2] = {fields.at(0), fields.at(1)};
    const char *const second[2] = {fields.at(2), fields.at(3)};
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>" +
           Escaped(kWindowCaption) +
           "</title>\n<script src=\"/bridge.js\" defer></script>\n</head>\n<body>\n"
           "<h1>" +
           Escaped(kWindowCaption) + "</h1>\n" + Box(grp1, Label6, Label1, first) +
           Box(GroupBox1, Label2, Label3, second) +
           "<p id=\"reader\"></p>\n<h2>Readers</h2>\n<ul id=\"readers\"></ul>\n"
           "<p id=\"state\">connecting</p>\n</body>\n</html>\n";
}

std::string BridgeScript() {
    return R"js("use strict";
// The bridge's page: the readers from /readers, each card from /events.
function showReaders() {
  fetch("/readers").then((answer) => answer.text()).then((text) => {
    const list = document.getElementById("readers");
    list.replaceChildren();
    for (const line of text.split("\n").filter((l) => l)) {
      const reader = JSON.parse(line);
      const item = document.createElement("li");
      item.textContent = reader.error || reader.reader + ": " + reader.state;
      list.append(item);
    }
  });
}
function showCard(card) {
  for (const output of document.querySelectorAll("output[data-field]")) {
    output.textContent = card[output.dataset.field];
  }
  document.getElementById("reader").textContent = card.reader + ", " + card.time;
}
const events = new EventSource("/events");
events.addEventListener("open", () => {
  document.getElementById("state").textContent = "connected";
  showReaders();
});
events.addEventListener("error", () => {
  document.getElementById("state").textContent = "reconnecting";
});
events.addEventListener("card", (e) => { showCard(JSON.parse(e.data)); showReaders(); });
for (const name of ["removed", "reader-added", "reader-removed", "service-lost", "service-back"]) {
  events.addEventListener(name, showReaders);
}
)js";
}

}  // namespace zelvik
