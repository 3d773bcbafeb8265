#pragma once
// Asking for a frame. The desktop loop sleeps until an event or the earliest
// requested frame; anything that changes what is on screen asks here. Any
// thread may ask.

#include <cstdint>

namespace repaint {

using Requester = void (*)(uint32_t after_ms);

// The window installs its own requester at start and removes it (nullptr)
// when it closes; without one, requests are dropped.
void set_requester(Requester requester);

// A frame within after_ms milliseconds (0: as soon as possible).
void request(uint32_t after_ms = 0);

}  // namespace repaint
