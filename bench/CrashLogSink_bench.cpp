// The crash log's network sink: 100,000 records of 6 bytes, one log-data packet each, sent on
// the caller's thread to a collector on 127.0.0.1 that reads every packet whole. Timed from the
// first record until the collector holds the last. Counter records/s: records delivered per
// second; the budget is under 20 µs per record (above 50,000 records/s).
#include "foundation/CrashLogger.h"
#include "network/CrashLoggerStream_Network.h"
#include "tests/common/LogCollector.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int64_t Records = 100000;

void BM_CrashLogSink_Records(benchmark::State& state) {
  const bool throughLogger = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    TLogCollector collector;
    auto sink = std::make_unique<TCrashLoggerStream_Network>("127.0.0.1", collector.GetPort());
    TCrashLogger logger;
    TCrashLoggerStream* target = sink.get();
    if (throughLogger) logger.SetStream(std::move(sink));
    state.ResumeTiming();
    for (int64_t i = 0; i < Records; ++i) {
      if (throughLogger)
        logger.BeginMark(static_cast<int16_t>(i & 0x3FFF));
      else
        target->WriteRecord({1, static_cast<int32_t>(i)});
    }
    logger.SetStream(nullptr);
    sink.reset();
    const size_t received = collector.WaitForEnd().size();
    state.PauseTiming();
    if (received != static_cast<size_t>(Records)) state.SkipWithError("records were lost");
    state.ResumeTiming();
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(Records * state.iterations()),
                         benchmark::Counter::kIsRate);
}

}  // namespace

// 0: straight into the sink; 1: through the crash logger and its lock.
BENCHMARK(BM_CrashLogSink_Records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
