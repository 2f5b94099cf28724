#pragma once

#include <vector>

namespace klov::tools
{
/** Linear least squares with a ridge penalty, accumulated row by row in double precision and
    solved by Cholesky decomposition. The sums run in row order on one thread, so the result
    does not depend on the machine or on threading. Rows are gathered in blocks and added to the
    sums a block at a time, which keeps each row of the sums in the cache for a whole block and
    leaves the order of every sum as it is. */
class RidgeRegression
{
public:
    RidgeRegression (int numInputs, int numOutputs);

    /** Adds one observation with a weight (inputs: numInputs values, targets: numOutputs). */
    void add (const double* inputs, const double* targets, double weight = 1.0);

    /** Weights minimising sum w |y - W x|^2 + lambda |W|^2 (the last input, a constant 1 by
        convention, is not penalised). Row-major, numOutputs rows of numInputs. */
    std::vector<double> solve (double lambda) const;

    /** Weighted sum of squared errors of `weights` (as solve returns them) on the observations
        added to this regression, per output. */
    std::vector<double> squaredErrors (const std::vector<double>& weights) const;

    /** Adds another regression's observations to this one (same sizes). */
    void merge (const RidgeRegression& other);

    int getNumInputs() const noexcept { return numInputs; }
    /** Mean of the diagonal of the Gram matrix, to set lambda relative to the data's scale. */
    double meanDiagonal() const;

private:
    /** Adds the gathered rows to the sums. */
    void flush() const;

    static constexpr int blockRows = 32;

    int numInputs, numOutputs;
    // The sums, and the rows not yet in them (mutable: every reader flushes them first).
    mutable std::vector<double> gram;          // numInputs × numInputs, upper triangle filled
    mutable std::vector<double> crossTerm;     // numInputs × numOutputs
    mutable std::vector<double> targetSquares; // numOutputs
    mutable std::vector<double> pendingInputs, pendingTargets, pendingWeights;
    mutable int numPending = 0;
};
} // namespace klov::tools
