// The sealed server copy of 100,000 favorites: opening it, and sealing it, each against a read of
// the same list into a tree (what a command does with the bytes). The key derivation comes on top
// of both once per transfer; its time is reported on its own (derive_ms, BM_DeriveKey).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "model/FavoritesList.h"
#include "model/FavoritesTree.h"
#include "transfer/SealedCopy.h"

namespace {

// 100,000 links in 100 folders, with addresses as long as people's.
std::string HundredThousandFavorites() {
  std::string list = "Favorites\r\n";
  for (int i = 0; i < 100000; ++i) {
    if (i % 1000 == 0) list += "\tFolder " + std::to_string(i / 1000) + "\r\n";
    list += "\t\tLink number " + std::to_string(i) + "\x01https://site" + std::to_string(i) +
            ".example/articles/2026/some-title-of-a-page?id=" + std::to_string(i * 31) + "\r\n";
  }
  return list;
}

struct Fixture {
  std::string list = HundredThousandFavorites();
  sealedcopy::Key key;
  std::string sealed;
  double deriveMs = 0;

  Fixture() {
    const auto start = std::chrono::steady_clock::now();
    key = *sealedcopy::DeriveKey("correct horse battery staple", sealedcopy::NewSalt(),
                                 sealedcopy::kDefaultLimits);
    deriveMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sealed = sealedcopy::Seal(list, key);
  }
};

// Outputs of the work and the baseline. "As a command" their memory goes back to the system
// before each round: a command runs once in a fresh process, so its first write into an output
// meets fresh pages, for the opened list and the read tree alike.
struct Outputs {
  std::string bytes;
  std::string input;  // the list the read takes over, as a download hands it on
  FavoritesTree tree;
  // Before each round: an empty tree and the read's input ready, outside the timed part; as a
  // command, every output's memory handed back first.
  void Prepare(const Fixture& fixture, bool asACommand) {
    tree.Clear();
    if (asACommand) {
      bytes = std::string();
      input = std::string();
      malloc_trim(0);
    }
    input = fixture.list;
  }
  void Read() { LoadText(tree, std::move(input)); }
};

void Open(const Fixture& fixture, Outputs& out) {
  const Expected<sealedcopy::Header> header = sealedcopy::ReadHeader(fixture.sealed);
  out.bytes = *sealedcopy::Open(fixture.sealed, *header, fixture.key);
}

void Report(benchmark::State& state, const Fixture& fixture, const Outputs& out, bool opened) {
  if (opened && out.bytes != fixture.list) state.SkipWithError("the copy did not open whole");
  if (!opened && out.bytes.size() != fixture.sealed.size()) state.SkipWithError("cut seal");
  state.counters["derive_ms"] = fixture.deriveMs;
  state.counters["bytes"] = static_cast<double>(fixture.list.size());
}

// arg 0: memory reused from round to round (the processor's work alone); 1: as a command, on
// fresh memory.
void BM_Open100k(benchmark::State& state) {
  Fixture fixture;
  Outputs out;
  benchsupport::MeasureWithSetup(
      state, [&] { out.Prepare(fixture, state.range(0) != 0); }, [&] { Open(fixture, out); },
      [&] { out.Read(); });
  Report(state, fixture, out, true);
}
BENCHMARK(BM_Open100k)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

void BM_Seal100k(benchmark::State& state) {
  Fixture fixture;
  Outputs out;
  benchsupport::MeasureWithSetup(
      state, [&] { out.Prepare(fixture, state.range(0) != 0); },
      [&] { out.bytes = sealedcopy::Seal(fixture.list, fixture.key); }, [&] { out.Read(); });
  Report(state, fixture, out, false);
}
BENCHMARK(BM_Seal100k)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// The key derivation alone, with the limits every seal uses.
void BM_DeriveKey(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sealedcopy::DeriveKey(
        "correct horse battery staple", sealedcopy::NewSalt(), sealedcopy::kDefaultLimits));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
  }
  state.counters["median_ms"] = benchsupport::Median(ms);
  state.counters["highest_ms"] = benchsupport::Highest(ms);
}
BENCHMARK(BM_DeriveKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  benchsupport::ReuseHeapMemory();
  // The largest threshold glibc takes: lists of megabytes come from the heap, not from fresh
  // mappings, so the rounds that reuse memory do.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
