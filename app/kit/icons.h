#pragma once
// Small pictograms drawn as characters of the embedded icon font.

#include <array>
#include <cstdint>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/kit/paint.h"
#include "app/kit/theme.h"

enum class Icon : uint8_t {
    Gauge,
    LayoutGrid,
    Trash2,
    Search,
    AppWindow,
    History,
    HardDrive,
    House,
    FolderDown,
    Folder,
    FolderOpen,
    ShieldCheck,
    ChevronLeft,
    ChevronRight,
    Plus,
    Check,
    X,
    File,
    RefreshCw,
    Lock,
    Eye,
    ExternalLink,
    CodeXml,
    Hammer,
    Clock4,
    Info,
    CircleAlert,
    Filter,
    Copy,
    CloudDownload,
    Cloud,
    CornerDownLeft,
    MessageSquare,
    Bug,
    None = 255,  // widgets that take an optional icon: no icon
};

namespace icons {

struct Glyph {
    Icon icon;
    std::string_view name;  // the glyph's name in the font's own name table
    uint32_t code_point;
};

// Every icon, in value order.
extern const std::array<Glyph, 34> GLYPHS;

// The icon's code point, or 0 for Icon::None and values outside the table.
uint32_t code_point(Icon icon);

// The font size a rectangle gives: its shorter side (the width when a side is
// not a number), rounded half away from zero.
float size_for(const ImVec2& min, const ImVec2& max);

// Draws the icon in the "icons" family at size_for(rect), in the colour,
// centred on the rectangle's centre. Returns the rectangle the glyph covers.
ImRect paint(paint::Painter& painter, const ImVec2& min, const ImVec2& max, Icon icon, theme::Rgba colour);
// The same into a draw list.
ImRect paint(ImDrawList* painter, const ImVec2& min, const ImVec2& max, Icon icon, theme::Rgba colour);

}  // namespace icons
