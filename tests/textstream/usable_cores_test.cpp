// The worker count follows the cores the process may use: its affinity mask
// and a cgroup's CPU quota.
#include "pipeline/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include "test_support.h"
#include "textstream/conversion.h"

namespace textstream_test {
namespace {

using textstream::detail::CoresInCgroupTree;
using textstream::detail::CoresInQuota;
using textstream::detail::UsableCores;

// UsableCores() as seen from a thread allowed only the first `count` CPUs.
std::size_t UsableCoresOnFirst(std::size_t count) {
  // The mask is set on a short-lived thread because sched_setaffinity with pid 0 changes only the
  // calling thread, so the test's own thread keeps its CPUs. A failed ASSERT leaves just the
  // lambda, and `seen` stays 0, which matches no expected count.
  std::size_t seen = 0;
  std::thread([&] {
    const std::vector<int> cpus = AllowedCpus();
    cpu_set_t set;
    CPU_ZERO(&set);
    // Indexes the allowed list, as allowed CPU numbers need not start at 0 or be contiguous;
    // `count` must not exceed its size.
    for (std::size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
    seen = UsableCores();
  }).join();
  return seen;
}

TEST(UsableCores, FollowTheAffinityMask) {
  const std::size_t allowed = AllowedCpus().size();
  EXPECT_EQ(UsableCoresOnFirst(1), 1u);
  if (allowed >= 2) {
    EXPECT_EQ(UsableCoresOnFirst(2), 2u);
  }
  // An upper bound only, since a cgroup quota may lower the count below the mask.
  EXPECT_LE(UsableCores(), allowed);
}

// What a caller converting many files side by side is told: the cores it
// may use, and fewer where its address space would not hold each
// conversion's thread.
TEST(UsableCores, ConversionsSideBySideFollowTheCoresAndTheMemoryLimit) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the "
                    "limit this test sets";
  }
  const Report counted = RunInChild([] {
    const std::vector<int> cpus = AllowedCpus();
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < std::min<std::size_t>(cpus.size(), 2); ++i)
      CPU_SET(cpus[i], &set);
    // A setup failure returns a one-word report, which cannot equal the two-word one expected and
    // so names the step that failed.
    if (::sched_setaffinity(0, sizeof set, &set) != 0)
      return Report{"affinity"};
    const unsigned on_two = textstream::ConversionsSideBySide();
    // Lowers the soft limit to 128 MiB after `on_two` is taken, so that only the second count
    // feels it.
    const rlimit small{rlim_t{128} << 20, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &small) != 0) return Report{"no limit"};
    return Report{std::to_string(on_two),
                  std::to_string(textstream::ConversionsSideBySide())};
  });
  const std::string two =
      std::to_string(std::min<std::size_t>(AllowedCpus().size(), 2));
  EXPECT_EQ(counted, (Report{two, "1"}));
}

TEST(UsableCores, QuotaLinesGiveWholeCores) {
  // Quota over period, rounded down but at least 1: 150000/100000 gives 1, and so does
  // 50000/100000. "max", a missing or unreadable number and a zero period all mean no quota.
  const struct {
    const char* line;
    std::optional<std::size_t> cores;
  } cases[] = {
      {"max 100000\n", std::nullopt}, {"200000 100000\n", 2},
      {"150000 100000", 1},           {"50000 100000\n", 1},
      {"1600000 100000\n", 16},       {"", std::nullopt},
      {"100000\n", std::nullopt},     {"abc 100000", std::nullopt},
      {"100000 0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CoresInQuota(c.line), c.cores) << '"' << c.line << '"';
  }
}

TEST(UsableCores, TheTightestQuotaOnThePathToTheRootCounts) {
  TempDir root;
  std::filesystem::create_directories(root / "outer/inner");
  WriteFileBytes(root / "cpu.max", "max 100000\n");
  WriteFileBytes(root / "outer/cpu.max", "300000 100000\n");
  WriteFileBytes(root / "outer/inner/cpu.max", "max 100000\n");
  // The inner group sets no limit itself, so its parent's 300000/100000 = 3 applies.
  EXPECT_EQ(CoresInCgroupTree(root.path(), "/outer/inner"), 3u);
  EXPECT_EQ(CoresInCgroupTree(root.path(), "/outer"), 3u);
  EXPECT_EQ(CoresInCgroupTree(root.path(), "/"), std::nullopt);

  // Now the inner quota of 1 is tighter than the outer 3.
  WriteFileBytes(root / "outer/inner/cpu.max", "100000 100000\n");
  EXPECT_EQ(CoresInCgroupTree(root.path(), "/outer/inner"), 1u);
  EXPECT_EQ(CoresInCgroupTree(root.path(), "/missing/group"), std::nullopt);
}

}  // namespace
}  // namespace textstream_test
