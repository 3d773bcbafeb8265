// The plan: adding and removing items, the item menu, the plan box and the
// plan card.
//
// No plan item lies inside another, nor equals one: adding a folder takes
// the items inside it out, and an item inside a planned folder is not
// added. A move therefore never reaches one file twice. Paths are compared
// by whole components on bytes (base/paths).

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/kit/wording.h"
#include "app/shell/app.h"
#include "app/shell/plan_view.h"
#include "base/paths.h"

namespace app {

void App::plan_add(uint32_t node) {
    if (!analysis) return;
    const model::Analysis& a = *analysis;
    // An index from a menu or a job answer may name a node of an older tree.
    if (node >= a.tree.size()) return;
    if (const std::optional<std::string_view> reason = a.refuse(node)) {
        say(*reason);
        return;
    }
    const std::string path = a.tree.path(node);
    if (const std::optional<size_t> holder = plan_holder(plan, path)) {
        say("Already in the plan, inside {}", {plan[*holder].name});
        return;
    }
    model::PlanItem item = model::PlanItem::of(a, node);
    std::erase_if(plan, [&](const model::PlanItem& p) { return paths::within(p.path, path); });
    plan.push_back(std::move(item));
    open_receipt.reset();
}

void App::plan_remove(std::string_view path) {
    std::erase_if(plan, [&](const model::PlanItem& p) { return paths::same(p.path, path); });
    open_receipt.reset();
}

void App::item_menu(const model::Analysis& a, uint32_t node) {
    std::optional<MenuEntry> chosen;
    for (const MenuEntry entry : menu_entries(plan, a, node)) {
        const std::string text = platform::say(menu_text(entry)).str();
        if (ImGui::MenuItem(text.c_str())) chosen = entry;
    }
    if (!chosen) return;
    const std::string path = a.tree.path(node);
    switch (*chosen) {
        case MenuEntry::RemoveFromPlan: plan_remove(path); break;
        case MenuEntry::AddToPlan: plan_add(node); break;
        case MenuEntry::OpenInMap: open_folder(node); break;
        case MenuEntry::ShowInFinder: desktop.reveal(path); break;
        case MenuEntry::QuickLook: desktop.preview(path); break;
    }
}

void App::plan_box(const Rect&) {}

void App::plan_card(float, float) {}

}  // namespace app
