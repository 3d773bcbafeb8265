#pragma once
// Where a background thread stands against the threads that draw.

namespace threads {

// Moves the calling thread to the idle scheduling class, or to the lowest
// nice level where that is refused: it then takes only a core that nothing
// else wants. A software OpenGL renderer draws each frame on every core,
// and a thread at an ordinary priority, or even a nice one, still holds a
// core when the renderer wakes and makes the frame wait for it.
void lower_to_idle();

}  // namespace threads
