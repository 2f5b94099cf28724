#include "engine/pipeline/FrameLoopOwner.h"

#include <thread>

namespace klov
{
void FrameLoopOwner::takeOver() noexcept
{
    audioThreadOwnsFrameLoop.store (true);
    // Offline there is time to wait: a tick already inside finishes its frames first.
    while (timerInFrameLoop.load())
        std::this_thread::yield();
}
} // namespace klov
