/*
 * Hands models across threads through one atomic pointer: exchange stores its released argument
 * and wraps the previous pointer, and destruction deletes any leftover.
 */
#include "engine/pipeline/PendingModelSlot.h"

#include "engine/models/PredictControlsModel.h"

namespace klov
{
PendingModelSlot::~PendingModelSlot()
{
    exchange (nullptr);
}

std::unique_ptr<PredictControlsModel> PendingModelSlot::exchange (std::unique_ptr<PredictControlsModel> model) noexcept
{
    return std::unique_ptr<PredictControlsModel> (slot.exchange (model.release(), std::memory_order_acq_rel));
}
} // namespace klov
