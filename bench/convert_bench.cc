// The in-memory conversion, per input shape and size, in bytes of INF text per second.
#include <benchmark/benchmark.h>

#include <string>

#include "front/convert.h"
#include "inf_shapes.h"

namespace {

// The text is generated before the timed loop, so only the conversion is measured; state.range(0)
// is the device count given by Arg.
void convert_shape(benchmark::State& state, std::string shape) {
  const std::string inf = drvlist::bench::generate_inf(shape, state.range(0));
  for (auto _ : state) {
    // Fresh sinks in each iteration keep one run's output from piling up in the next.
    drvlist::TextSink map;
    drvlist::TextSink out;
    drvlist::TextSink err;
    drvlist::convert_text(inf, "bench.inf", false, {map, out, err});
    benchmark::DoNotOptimize(sink_text(map).data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inf.size()));
  state.counters["inf_MB"] = static_cast<double>(inf.size()) / 1e6;
}

// The initializer runs before main, so the benchmarks are registered by the time BENCHMARK_MAIN
// looks for them.
const int kRegistered = [] {
  for (std::string_view shape : drvlist::bench::shape_names()) {
    benchmark::RegisterBenchmark(("convert/" + std::string(shape)).c_str(), convert_shape,
                                 std::string(shape))
        ->Arg(10000)
        ->Arg(100000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
