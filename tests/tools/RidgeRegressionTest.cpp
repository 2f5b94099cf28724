// The ridge regression against the exact least-squares solution of a small problem.
#include "tools/modelmaker/RidgeRegression.h"
#include "tools/modelmaker/Random.h"

#include <gtest/gtest.h>

namespace
{
using namespace klov::tools;

TEST (RidgeRegression, RecoversALinearMapAndItsErrors)
{
    // y = W x + c with inputs [x0, x1, x2, 1] and two outputs, observed without noise.
    const double truth[2][4]{{1.5, -2.0, 0.25, 3.0}, {-0.5, 0.0, 4.0, -1.0}};
    RidgeRegression fit (4, 2), check (4, 2);
    Random random (7);
    for (int i = 0; i < 200; ++i)
    {
        const double x[4]{random.nextSigned(), random.nextSigned(), random.nextSigned(), 1.0};
        double y[2];
        for (int k = 0; k < 2; ++k)
            y[k] = truth[k][0] * x[0] + truth[k][1] * x[1] + truth[k][2] * x[2] + truth[k][3];
        (i % 2 == 0 ? fit : check).add (x, y);
    }
    const auto weights = fit.solve (1e-12);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR (weights[static_cast<size_t> (k * 4 + j)], truth[k][j], 1e-9);

    // Errors on other observations of the same map are zero; of a wrong map, its squared sum.
    for (double e : check.squaredErrors (weights))
        EXPECT_NEAR (e, 0.0, 1e-12);
    auto wrong = weights;
    wrong[3] += 1.0; // constant of output 0 off by one: each of the 100 observations errs by 1
    EXPECT_NEAR (check.squaredErrors (wrong)[0], 100.0, 1e-6);
}

TEST (RidgeRegression, PenaltyShrinksWeightsButNotTheConstant)
{
    RidgeRegression fit (2, 1);
    for (int i = 0; i < 10; ++i)
    {
        const double x[2]{i % 2 == 0 ? 1.0 : -1.0, 1.0};
        const double y[1]{5.0 + 2.0 * x[0]};
        fit.add (x, y);
    }
    // Ten observations of x = ±1: the slope is 2 × 10 / (10 + lambda), the constant stays 5.
    const auto weights = fit.solve (10.0);
    EXPECT_NEAR (weights[0], 1.0, 1e-12);
    EXPECT_NEAR (weights[1], 5.0, 1e-12);
}
} // namespace
