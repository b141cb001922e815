// The help file reader on a 1 MB help file: one block of lines that starts
// with its whole size in line feeds (each used to cost a copy of the rest),
// and a file of ordinary topics and paragraphs of the same size.
// Run: scripts/bench.sh --benchmark_filter=Help
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/help.h"

namespace {

constexpr size_t kBytes = 1000 * 1000;

void BM_HelpLineFeedsBeforeAPreformattedBlock(benchmark::State& state) {
  const std::string text = "<h1>Lines</h1><pre>" + std::string(kBytes, '\n') + "last</pre>";
  for (auto _ : state) {
    platform::HelpFile file = platform::ParseHelpText(text);
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_HelpLineFeedsBeforeAPreformattedBlock)->Unit(benchmark::kMillisecond);

void BM_HelpOrdinaryTopics(benchmark::State& state) {
  std::string text = "<title>Help</title>";
  for (int topic = 0; text.size() < kBytes; ++topic) {
    text += "<h1>Topic " + std::to_string(topic) + "</h1><h2>Use</h2>";
    text += "<p>A paragraph with <b>bold</b> &amp; plain words\n that runs on.</p><li>a point</li>";
    text += "<pre>\n\nPMB1\n  CMD_SCOUT_START\n</pre>";
  }
  for (auto _ : state) {
    platform::HelpFile file = platform::ParseHelpText(text);
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_HelpOrdinaryTopics)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
