#pragma once
// What the pointer did to an area this frame, in the kit's terms.
//
// Dear ImGui reports a double click at the second press and a click at each
// release. A page that opens a folder on a double click must see the double
// click together with the click that ends it: were it told at the press, the
// release that follows would land on whatever the opened folder shows there.
// So every click here is reported at its release: a primary click, the
// release that ends a primary double click (a click as well), and a
// secondary (right) click. SDL gives no long touch; only the right button
// makes a secondary click.

#include <imgui.h>
#include <imgui_internal.h>

namespace sense {

struct Response {
    ImGuiID id = 0;  // the area's item id (a context menu can open on it)
    ImRect rect;
    bool hovered = false;            // the pointer is over the area and nothing else holds it
    ImVec2 pointer;                  // where the pointer is, while hovered
    bool clicked = false;            // a primary press on the area was released over it, or the area was activated from the keyboard
    bool double_clicked = false;     // that release ended the second click of a double click
    bool secondary_clicked = false;  // a secondary press on the area was released over it
};

// Claims r in the current window as one interactive area that senses
// primary and secondary clicks; the layout cursor moves below it. An area
// without a positive, finite size claims nothing and senses nothing.
Response area(const char* id, const ImRect& r);

}  // namespace sense
