/*
 * Maps each Icon to a code point of the icon font and draws it as one glyph centred in a
 * rectangle. code_point looks the icon up in GLYPHS by its enum value. paint takes the rectangle's
 * shorter side as the font size, encodes the code point as UTF-8, and measures that text with the
 * face to centre it before handing it to the painter. The draw-list overload wraps the list in a
 * paint::DrawList and takes the same path.
 */
#include "app/kit/icons.h"

#include <cmath>

namespace icons {

// Each entry sits at the index equal to its Icon value, which code_point relies on. An icon added
// to the enum must go at its value's position here, and the array's count must grow with it.
const std::array<Glyph, 34> GLYPHS = {{
    {Icon::Gauge, "gauge", 0xE1BF},
    {Icon::LayoutGrid, "layout-grid", 0xE105},
    {Icon::Trash2, "trash-2", 0xE18E},
    {Icon::Search, "search", 0xE155},
    {Icon::AppWindow, "app-window", 0xE42B},
    {Icon::History, "history", 0xE1F5},
    {Icon::HardDrive, "hard-drive", 0xE0F0},
    {Icon::House, "house", 0xE0F8},
    {Icon::FolderDown, "folder-down", 0xE336},
    {Icon::Folder, "folder", 0xE0DC},
    {Icon::FolderOpen, "folder-open", 0xE247},
    {Icon::ShieldCheck, "shield-check", 0xE1FF},
    {Icon::ChevronLeft, "chevron-left", 0xE072},
    {Icon::ChevronRight, "chevron-right", 0xE073},
    {Icon::Plus, "plus", 0xE141},
    {Icon::Check, "check", 0xE070},
    {Icon::X, "x", 0xE1B2},
    {Icon::File, "file", 0xE0C4},
    {Icon::RefreshCw, "refresh-cw", 0xE149},
    {Icon::Lock, "lock", 0xE10F},
    {Icon::Eye, "eye", 0xE0BE},
    {Icon::ExternalLink, "external-link", 0xE0BD},
    {Icon::CodeXml, "code-xml", 0xE206},
    {Icon::Hammer, "hammer", 0xE0EF},
    {Icon::Clock4, "clock-4", 0xE08B},
    {Icon::Info, "info", 0xE0FE},
    {Icon::CircleAlert, "circle-alert", 0xE07B},
    {Icon::Filter, "filter", 0xE0D5},
    {Icon::Copy, "copy", 0xE0A2},
    {Icon::CloudDownload, "cloud-download", 0xE08D},
    {Icon::Cloud, "cloud", 0xE08C},
    {Icon::CornerDownLeft, "corner-down-left", 0xE0A5},
    {Icon::MessageSquare, "message-square", 0xE11B},
    {Icon::Bug, "bug", 0xE20C},
}};

uint32_t code_point(Icon icon) {
    const auto i = static_cast<size_t>(icon);
    // Icon::None is 255, past the 34 entries, so it gives 0, as does any other value outside the
    // table.
    return i < GLYPHS.size() ? GLYPHS[i].code_point : 0;
}

float size_for(const ImVec2& min, const ImVec2& max) {
    const float w = max.x - min.x;
    const float h = max.y - min.y;
    // A 24×18 rectangle gives 18. When h is NaN the comparison is false, so w is returned.
    return std::round(h < w ? h : w);
}

ImRect paint(paint::Painter& painter, const ImVec2& min, const ImVec2& max, Icon icon, theme::Rgba colour) {
    const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    const float size = size_for(min, max);
    const uint32_t cp = code_point(icon);
    // Nothing to draw for no icon or a rectangle without a usable side.
    if (cp == 0 || !(size > 0) || !std::isfinite(size)) return ImRect(centre, centre);
    const theme::Font f = theme::font(theme::Family::Icons, size);
    if (!f.face) return ImRect(centre, centre);

    // Three-byte UTF-8, which holds for code points from U+0800 to U+FFFF, as every entry in the
    // table is. For example, 0xE1BF encodes as 0xEE 0x86 0xBF.
    const char text[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    // Measured with the same face and size the painter draws at, so half the extent centres the
    // glyph both ways.
    const ImVec2 extent = f.face->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text, text + 3);
    const ImVec2 at(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f);
    painter.text(at, theme::Family::Icons, size, colour, std::string_view(text, 3));
    // The measured text box at the drawn position, which callers can use for layout or
    // hit-testing.
    return ImRect(at, ImVec2(at.x + extent.x, at.y + extent.y));
}

ImRect paint(ImDrawList* painter, const ImVec2& min, const ImVec2& max, Icon icon, theme::Rgba colour) {
    paint::DrawList list(painter);
    return paint(list, min, max, icon, colour);
}

}  // namespace icons
