/*
 * Keeps the installed requester in an atomic, so any thread may ask for a frame; with none
 * installed, requests vanish.
 */
#include "app/kit/repaint.h"

#include <atomic>

namespace repaint {

namespace {
std::atomic<Requester> REQUESTER{nullptr};
}

void set_requester(Requester requester) { REQUESTER.store(requester, std::memory_order_release); }

void request(uint32_t after_ms) {
    if (Requester r = REQUESTER.load(std::memory_order_acquire)) r(after_ms);
}

}  // namespace repaint
