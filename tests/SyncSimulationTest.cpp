// The sync both ways under random schedules of three machines (tests/support/SyncSimulation.h):
// fixed seeds, so a failure repeats; SyncBench runs many more.
#include <gtest/gtest.h>

#include "tests/support/SyncSimulation.h"

namespace {

constexpr unsigned kSchedules = 2000;
constexpr int kSteps = 24;

TEST(SyncSimulation, MachinesAgreeAndNothingIsLost) {
  for (unsigned seed = 1; seed <= kSchedules; ++seed) {
    testsupport::SyncSchedule schedule(seed);
    const std::string failure = schedule.Run(kSteps);
    ASSERT_TRUE(failure.empty()) << "seed " << seed << ": " << failure;
  }
}

}  // namespace
