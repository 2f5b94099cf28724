/*
 * Accumulates the normal equations of a weighted least-squares fit and solves them with a ridge
 * penalty. The sums are the Gram matrix X^T W X (upper triangle only), the cross term X^T W Y and
 * the per-output weighted sum of squared targets. add buffers rows and flush moves them into the
 * sums. Every const reader (solve, squaredErrors, meanDiagonal) and merge flushes first, so
 * pending rows are never lost. squaredErrors and solve work from the sums alone, without
 * revisiting any row.
 */
#include "tools/modelmaker/RidgeRegression.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace klov::tools
{
RidgeRegression::RidgeRegression (int inputs, int outputs)
    : numInputs (inputs)
    , numOutputs (outputs)
    , gram (static_cast<size_t> (inputs) * static_cast<size_t> (inputs))
    , crossTerm (static_cast<size_t> (inputs) * static_cast<size_t> (outputs))
    , targetSquares (static_cast<size_t> (outputs))
    , pendingInputs (static_cast<size_t> (blockRows) * static_cast<size_t> (inputs))
    , pendingTargets (static_cast<size_t> (blockRows) * static_cast<size_t> (outputs))
    , pendingWeights (static_cast<size_t> (blockRows))
{
}

void RidgeRegression::add (const double* inputs, const double* targets, double weight)
{
    // Precondition: inputs holds numInputs values and targets numOutputs values; row numPending is
    // the next free slot of the 32-row buffer.
    const auto n = static_cast<size_t> (numInputs);
    const auto m = static_cast<size_t> (numOutputs);
    const auto row = static_cast<size_t> (numPending);
    std::copy (inputs, inputs + n, pendingInputs.begin() + static_cast<std::ptrdiff_t> (row * n));
    std::copy (targets, targets + m, pendingTargets.begin() + static_cast<std::ptrdiff_t> (row * m));
    pendingWeights[row] = weight;
    // A full block is folded in at once; partial blocks wait for the next reader's flush.
    if (++numPending == blockRows)
        flush();
}

void RidgeRegression::flush() const
{
    const auto n = static_cast<size_t> (numInputs);
    const auto m = static_cast<size_t> (numOutputs);
    const auto rows = static_cast<size_t> (numPending);
    // Each output's weighted sum of y^2, needed only by squaredErrors.
    for (size_t r = 0; r < rows; ++r)
    {
        const double weight = pendingWeights[r];
        const double* targets = pendingTargets.data() + r * m;
        for (size_t k = 0; k < m; ++k)
            targetSquares[k] += weight * targets[k] * targets[k];
    }
    // Entry by entry the rows are added in their order, as one row at a time would add them.
    for (size_t i = 0; i < n; ++i)
    {
        double* gramRow = gram.data() + i * n;
        double* cross = crossTerm.data() + i * m;
        for (size_t r = 0; r < rows; ++r)
        {
            const double* inputs = pendingInputs.data() + r * n;
            const double* targets = pendingTargets.data() + r * m;
            const double a = pendingWeights[r] * inputs[i];
            // Only j >= i is filled, so the strict lower triangle of gram stays zero and readers
            // take G[i][j] for i > j from gram[j*n+i].
            for (size_t j = i; j < n; ++j)
                gramRow[j] += a * inputs[j];
            // crossTerm is laid out [input i][output k], i.e. index i*m + k.
            for (size_t k = 0; k < m; ++k)
                cross[k] += a * targets[k];
        }
    }
    // Resetting here lets add reuse the buffer from row 0; a second flush with nothing pending
    // adds nothing.
    numPending = 0;
}

void RidgeRegression::merge (const RidgeRegression& other)
{
    flush();
    // other's pending rows must be in its sums before they are copied; the loops index other by
    // this object's sizes, so both must match.
    other.flush();
    for (size_t i = 0; i < gram.size(); ++i)
        gram[i] += other.gram[i];
    for (size_t i = 0; i < crossTerm.size(); ++i)
        crossTerm[i] += other.crossTerm[i];
    for (size_t i = 0; i < targetSquares.size(); ++i)
        targetSquares[i] += other.targetSquares[i];
}

std::vector<double> RidgeRegression::squaredErrors (const std::vector<double>& weights) const
{
    flush();
    const auto n = static_cast<size_t> (numInputs);
    const auto m = static_cast<size_t> (numOutputs);
    std::vector<double> errors (m);
    std::vector<double> gw (n);
    for (size_t k = 0; k < m; ++k)
    {
        // weights is row-major as solve returns it: output k's numInputs coefficients start at
        // k*n.
        const double* w = weights.data() + k * n;
        // G w with G symmetric, stored as its upper triangle.
        for (size_t i = 0; i < n; ++i)
        {
            double sum = 0.0;
            for (size_t j = 0; j < i; ++j)
                sum += gram[j * n + i] * w[j];
            for (size_t j = i; j < n; ++j)
                sum += gram[i * n + j] * w[j];
            gw[i] = sum;
        }
        double quadratic = 0.0, linear = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            quadratic += w[i] * gw[i];
            linear += w[i] * crossTerm[i * m + k];
        }
        // Expands sum w (y - w.x)^2 as sum w y^2 - 2 w.(X^T W y) + w^T G w, so no row is needed
        // again.
        errors[k] = targetSquares[k] - 2.0 * linear + quadratic;
    }
    return errors;
}

double RidgeRegression::meanDiagonal() const
{
    flush();
    double sum = 0.0;
    for (int i = 0; i < numInputs; ++i)
        sum += gram[static_cast<size_t> (i) * static_cast<size_t> (numInputs) + static_cast<size_t> (i)];
    // Trace of G over numInputs, e.g. diagonal 4 and 2 give 3.
    return sum / numInputs;
}

std::vector<double> RidgeRegression::solve (double lambda) const
{
    flush();
    const auto n = static_cast<size_t> (numInputs);
    const auto m = static_cast<size_t> (numOutputs);

    // Lower-triangular Cholesky factor of G + lambda I (without penalty on the constant input).
    std::vector<double> l (n * n, 0.0);
    for (size_t i = 0; i < n; ++i)
    {
        for (size_t j = 0; j <= i; ++j)
        {
            double sum = gram[j * n + i]; // the upper triangle holds G[j][i] for j <= i
            // The penalty goes on every diagonal entry except the last, leaving the constant input
            // unpenalised.
            if (i == j && i + 1 < n)
                sum += lambda;
            for (size_t k = 0; k < j; ++k)
                sum -= l[i * n + k] * l[j * n + k];
            if (i == j)
            {
                // A zero or negative pivot means G plus the penalty is not positive definite; no
                // weights are returned.
                if (sum <= 0.0)
                    throw std::runtime_error ("ridge regression: matrix not positive definite");
                l[i * n + i] = std::sqrt (sum);
            }
            else
            {
                // Example with lambda 0, G = [[4,2],[2,2]]: l00 = 2, l10 = 2/2 = 1, l11 = sqrt(2 -
                // 1*1) = 1.
                l[i * n + j] = sum / l[j * n + j];
            }
        }
    }

    // Solve L L^T W^T = X^T Y column by column.
    std::vector<double> weights (m * n);
    std::vector<double> y (n);
    for (size_t k = 0; k < m; ++k)
    {
        for (size_t i = 0; i < n; ++i)
        {
            // Forward substitution L y = X^T W y for output k.
            double sum = crossTerm[i * m + k];
            for (size_t j = 0; j < i; ++j)
                sum -= l[i * n + j] * y[j];
            y[i] = sum / l[i * n + i];
        }
        // Back substitution L^T w = y from the last input down; L^T[ii][j] is read as l[j*n+ii].
        for (size_t ii = n; ii-- > 0;)
        {
            double sum = y[ii];
            for (size_t j = ii + 1; j < n; ++j)
                sum -= l[j * n + ii] * weights[k * n + j];
            weights[k * n + ii] = sum / l[ii * n + ii];
        }
    }
    return weights;
}
} // namespace klov::tools
