// FailurePoints.h - walks every allocation of a scenario: run it with the 1st allocation
// failing, then the 2nd, and so on, until a run no longer reaches its n-th allocation.
#ifndef SLUICE_TESTS_FAULTS_FAILUREPOINTS_H
#define SLUICE_TESTS_FAULTS_FAILUREPOINTS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace faults {

// Runs `prepare()`, `scenario(n)` and `check()` for n = 1, 2, ...; `scenario` gives whether it
// reached its n-th allocation. Gives the number of failure points. More than `limit` points
// fails the test: the path would then reach new allocations forever.
template <typename Prepare, typename Scenario, typename Check>
size_t ForEveryFailurePoint(size_t limit, Prepare&& prepare, Scenario&& scenario, Check&& check) {
    size_t points = 0;
    for (size_t n = 1;; ++n) {
        if (n > limit) {
            ADD_FAILURE() << "still reaching new allocations after " << limit << " failures";
            break;
        }
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        prepare();
        const bool reached = scenario(n);
        check();
        if (!reached || ::testing::Test::HasFatalFailure()) {
            break;
        }
        ++points;
    }
    return points;
}

}  // namespace faults

#endif  // SLUICE_TESTS_FAULTS_FAILUREPOINTS_H
