#pragma once

#include <atomic>
#include <memory>

namespace klov
{
class PredictControlsModel;

/** Holds at most one timbre model on its way from the thread that built it to the frame loop.
    exchange() is one atomic pointer exchange: wait-free on both sides, and each model has exactly
    one owner at every moment (the loader, the slot, then the frame loop). */
class PendingModelSlot
{
public:
    PendingModelSlot() = default;

    /** Deletes a model that was never taken. */
    ~PendingModelSlot();

    /** Puts `model` (or nothing) into the slot and returns what it held. Any thread; wait-free,
        allocates nothing. */
    std::unique_ptr<PredictControlsModel> exchange (std::unique_ptr<PredictControlsModel> model) noexcept;

private:
    std::atomic<PredictControlsModel*> slot { nullptr };
    static_assert (std::atomic<PredictControlsModel*>::is_always_lock_free);

    PendingModelSlot (const PendingModelSlot&) = delete;
    PendingModelSlot& operator= (const PendingModelSlot&) = delete;
};
} // namespace klov
