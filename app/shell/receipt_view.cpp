/*
 * Computes what the receipt card and the move's toast say from a stored receipt, without drawing.
 * sums_of counts each item once and adds what comes back; receipt_toast and receipt_note turn
 * those counts into sentences. receipt_row gives one row of the items box, and share_view decides
 * the share button and message from whether the receipt makes a card and from the last share
 * outcome.
 */
#include "app/shell/receipt_view.h"

#include "app/kit/share.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/view_types.h"
#include "app/shell/words.h"
#include "base/numbers.h"
#include "base/paths.h"

namespace app {

const Rule* rule_by_id(std::string_view id) {
    for (const Rule& r : rules::RULES) {
        // The first rule with that id wins.
        if (r.id == id) return &r;
    }
    return nullptr;
}

ReceiptSums sums_of(const model::Receipt& receipt) {
    ReceiptSums s;
    for (const model::ReceiptItem& item : receipt.items) {
        // Each item counts once: a trashed item is moved even if marked untold, and untold beats
        // stayed.
        if (item.trashed) {
            ++s.moved;
        } else if (item.untold) {
            ++s.untold;
        } else {
            ++s.stayed;
        }
        // The sum follows its own test, so an evicted item that did not reach the Trash still adds
        // its bytes unless put back; add_sat keeps it from overflowing.
        if ((item.trashed || item.evicted) && !item.put_back) s.sum = numbers::add_sat(s.sum, item.reclaim);
    }
    return s;
}

ToastText receipt_toast(const ReceiptSums& sums, std::optional<std::string> not_saved) {
    ToastText t;
    t.templ = "Moved {} to the Trash";
    t.values.push_back(items(sums.moved));
    // Counts in plain digits, no grouping.
    if (sums.stayed != 0) {
        t.templ += ", {} stayed";
        t.values.push_back(std::to_string(sums.stayed));
    }
    if (sums.untold != 0) {
        t.templ += "; {} could not be told";
        t.values.push_back(std::to_string(sums.untold));
    }
    t.templ += ". {} comes back when you empty it.";
    t.values.push_back(model::bytes(sums.sum));
    if (not_saved) {
        t.templ += " The receipt could not be saved: {}.";
        t.values.push_back(std::move(*not_saved));
    }
    return t;
}

ReceiptRow receipt_row(const model::ReceiptItem& item) {
    ReceiptRow row;
    // An id that no rule has passes null to title_for.
    row.title = one_line(title_for(item.original, item.rule ? rule_by_id(*item.rule) : nullptr));
    row.where = one_line(tilde(item.original));
    row.moved = item.trashed.has_value();
    // untold is kept only for items that did not move, matching sums_of.
    row.untold = !row.moved && item.untold;
    if (row.moved) {
        row.size = model::bytes(item.reclaim);
    } else {
        row.outcome = one_line(item.outcome);
    }
    return row;
}

std::string receipt_note(const model::Receipt& receipt) {
    const uint64_t stayed = sums_of(receipt).stayed;
    if (stayed == 0) {
        return platform::say("Empty the Trash in Finder to get the space back. Until then, anything can be put back "
                             "from History.")
            .str();
    }
    return worded("{} stayed because it changed or was in use after the scan. Empty the Trash in Finder to get the "
                "space back; until then, anything can be put back from History.",
                {items(stayed)});
}

std::string saved_folder(std::string_view path) {
    const std::string_view name = paths::last_component(paths::parent(path));
    return name.empty() ? std::string("Downloads") : std::string(name);
}

ShareView share_view(const model::Receipt& receipt, size_t index, const std::optional<ShareOutcome>& outcome,
                     const std::function<bool(size_t item)>& in_trash) {
    ShareView v;
    // Without a card from this receipt there is nothing to share, and the button stays None.
    if (!share::Card::from_receipt(receipt, in_trash)) return v;
    // An outcome recorded for another receipt is ignored: the button reads Share and no message
    // shows.
    const ShareOutcome* mine = outcome && outcome->receipt == index ? &*outcome : nullptr;
    v.button = mine && mine->saved ? ShareView::Button::Show : ShareView::Button::Share;
    if (!mine) return v;
    if (mine->saved) {
        v.picture = *mine->saved;
        const std::string folder = saved_folder(*mine->saved);
        v.message = mine->copied ? worded("Saved to {} and copied. Paste it into a post, or attach the file.", {folder})
                                 : worded("Saved to {}. Attach the file to a post.", {folder});
    } else {
        v.message = mine->copied ? worded("Copied, but it could not be saved: {}", {mine->saved.error()})
                                 : worded("It could not be saved or copied: {}", {mine->saved.error()});
    }
    return v;
}

}  // namespace app
