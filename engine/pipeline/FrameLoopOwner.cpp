#include "engine/pipeline/FrameLoopOwner.h"

namespace klov
{
void FrameLoopOwner::takeOver() noexcept
{
    audioThreadOwnsFrameLoop.store (true);
    // Offline there is time to wait: a tick already inside finishes its frames first. The wait
    // blocks (a futex on Linux) rather than yields, because an audio thread that outranks the
    // timer's real-time thread on its core would never let it run again by yielding.
    timerInFrameLoop.wait (true);
}
} // namespace klov
