// Another program run without a shell, within its limits: time, output, Cancel, and a program
// that is not there.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/ProcessRunner.h"

namespace {

using platform::ProcessLimits;
using platform::RunProcess;

TEST(ProcessRunner, RunsWithinItsLimits) {
  ProcessLimits limits;
  // Input in, output and errors out, the arguments as they are (no shell reads them).
  Expected<platform::ProcessResult> ran =
      RunProcess("sh", {"-c", "cat; echo \"$1\" >&2; exit 3", "sh", "a b;$(x)"}, "bytes\n", limits);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->output, "bytes\n");
  EXPECT_EQ(ran->errors, "a b;$(x)\n");
  EXPECT_EQ(ran->exitCode, 3);

  const struct {
    const char* script;
    std::chrono::milliseconds total;
    std::size_t maxOutput;
    bool cancel;
    Error::Kind kind;
  } cases[] = {
      {"sleep 30", std::chrono::milliseconds(300), 1 << 20, false, Error::Kind::kTimeout},
      {"yes", std::chrono::seconds(30), 1 << 20, false, Error::Kind::kTooLarge},
      {"sleep 30", std::chrono::seconds(30), 1 << 20, true, Error::Kind::kCancelled},
      // What it started ends with it: the sleep keeps no pipe open.
      {"sleep 30 & sleep 30", std::chrono::milliseconds(300), 1 << 20, false,
       Error::Kind::kTimeout},
      // Its output closed, it runs on.
      {"exec >/dev/null 2>&1; sleep 30", std::chrono::milliseconds(300), 1 << 20, false,
       Error::Kind::kTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    limits.total = c.total;
    limits.maxOutput = c.maxOutput;
    int looks = 0;
    limits.interrupted = [&] { return c.cancel && ++looks > 3; };
    const auto start = std::chrono::steady_clock::now();
    ran = RunProcess("sh", {"-c", c.script}, {}, limits);
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().Is(c.kind)) << ran.error().text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  ran = RunProcess("quillmere-no-such-program", {}, {}, ProcessLimits{});
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ran.error().Is(Error::Kind::kNotFound));
  EXPECT_NE(ran.error().text.find("is not installed"), std::string::npos);
}

}  // namespace
