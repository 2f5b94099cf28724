#pragma once

namespace klov
{
/** The model wrappers' two diagnostics, each one line on standard error, flushed at once.
    Formatted into a fixed buffer on the stack, so neither allocates; a name longer than the
    buffer is cut short. Any thread. */
void reportInvalidTensorName (const char* name) noexcept;
void reportFailedCompute (int status) noexcept;
} // namespace klov
