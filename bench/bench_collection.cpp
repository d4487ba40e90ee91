// The patch collection at the size of a large owner's archive, made here:
// D50_BENCH_FILES .D50 banks (default 10,000, that is 640,000 patches) in a
// fresh folder under $TMPDIR, holding 64,000 sounds of ten copies each under
// names that vary. Measured: the first scan (files a second, patches a
// second, the process's peak resident memory), a rescan of unchanged files,
// a search (goal under 50 ms), all duplicates (goal under 1 s) and the
// librarian's list narrowed by one more typed letter and redrawn (goal
// under one frame, 16.7 ms). The folder and the database are removed at the
// end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/collectview.h"
#include "collection/collection.h"
#include "editor/initbank.h"
#include "editor/layout.h"
#include "gfx/errors.h"
#include "gfx/screen.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/host/wholefile.h"
#include "tests/fresh_machine.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 16> Words{"Brass", "Pad", "Strings", "Bell", "Fantasia", "Choir", "Bass", "Lead",
                                            "Organ", "Piano", "Glass", "Voices", "Horn", "Pluck", "Sweep", "Flute"};
constexpr int SoundsPerCopySet = 64000;

struct BenchState {
  std::string Dir, Db;
  int Files = 0;
  double ScanSeconds = 0;
  long PeakKb = 0;
  bool Made = false;
};
BenchState Bench;

void PutName(uint8_t* at, int length, const std::string& text) {
  for (int i = 0; i < length; ++i)
    at[i] = static_cast<uint8_t>(i < static_cast<int>(text.size()) ? NameCharset.find(text[static_cast<size_t>(i)]) : 0);
}

// Patch n of the archive: sound n mod 64,000, a name of two words and a number.
void MakeArchive() {
  if (Bench.Made) return;
  const char* env = std::getenv("D50_BENCH_FILES");
  Bench.Files = env ? std::atoi(env) : 10000;
  Bench.Dir = (fs::temp_directory_path() / ("d50-bench-collection-" + std::to_string(getpid()))).string();
  Bench.Db = Bench.Dir + "/collection.sqlite";
  fs::create_directories(Bench.Dir + "/banks");
  auto bank = std::make_unique<Bank>();
  MakeInitBank(*bank);
  for (int f = 0; f < Bench.Files; ++f) {
    for (int p = 1; p <= PatchesPerBank; ++p) {
      const int n = f * PatchesPerBank + p - 1;
      const int sound = n % SoundsPerCopySet;
      uint8_t* patch = bank->data() + PatchOffset(p);
      for (int i = 0; i < PatchSize; ++i) patch[i] = static_cast<uint8_t>((i * 31 + (sound >> ((i % 3) * 6))) & 0x3F);
      const std::string name = std::string(Words[static_cast<size_t>(sound % 16)]) + " " +
                               Words[static_cast<size_t>((sound / 16 + n / SoundsPerCopySet) % 16)] + " " +
                               std::to_string(sound % 1000);
      PutName(patch + PatchNameOffset, PatchNameLength, name);
    }
    std::string error;
    const std::string folder = Bench.Dir + "/banks/" + std::to_string(f / 100);
    if (f % 100 == 0) fs::create_directories(folder);
    WriteFileSafely(folder + "/bank" + std::to_string(f) + ".D50", std::vector<uint8_t>(bank->begin(), bank->end()), error);
  }
  Bench.Made = true;
}

// The benchmark's collection, made first.
CollectionDb OpenArchive() {
  MakeArchive();
  CollectionDb db;
  std::string error;
  OpenCollection(db, Bench.Db, true, error);
  return db;
}

long PeakResidentKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_ScanArchive(benchmark::State& state) {
  MakeArchive();
  for (auto _ : state) {
    fs::remove(Bench.Db);
    CollectionDb db;
    std::string error;
    OpenCollection(db, Bench.Db, true, error);
    ScanReport report;
    const auto start = std::chrono::steady_clock::now();
    ScanPaths(db, {Bench.Dir + "/banks"}, report, nullptr, error);
    Bench.ScanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["files"] = report.Files;
    state.counters["patches"] = report.Patches;
  }
  state.counters["files_per_s"] = Bench.Files / Bench.ScanSeconds;
  state.counters["patches_per_s"] = Bench.Files * 64.0 / Bench.ScanSeconds;
  state.counters["peak_MB"] = PeakResidentKb() / 1024.0;
  state.counters["db_MB"] = static_cast<double>(fs::file_size(Bench.Db)) / (1 << 20);
}
BENCHMARK(BM_ScanArchive)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RescanUnchanged(benchmark::State& state) {
  CollectionDb db = OpenArchive();
  std::string error;
  for (auto _ : state) {
    ScanReport report;
    ScanPaths(db, {Bench.Dir + "/banks"}, report, nullptr, error);
    state.counters["unchanged"] = report.Unchanged;
  }
}
BENCHMARK(BM_RescanUnchanged)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_Find(benchmark::State& state) {
  CollectionDb db = OpenArchive();
  std::string error;
  HitFilter f;
  f.Text = state.range(0) == 0 ? "glass voices 12" : "fantasia";
  std::vector<PatchHit> hits;
  for (auto _ : state) FindPatches(db, f, hits, error);
  state.counters["hits"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_Find)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Dupes(benchmark::State& state) {
  CollectionDb db = OpenArchive();
  std::string error;
  std::vector<DuplicateGroup> groups;
  for (auto _ : state) FindDuplicates(db, false, groups, error);
  state.counters["groups"] = static_cast<double>(groups.size());
}
BENCHMARK(BM_Dupes)->Iterations(3)->Unit(benchmark::kMillisecond);

// The librarian's list: opening it (every sound read), then one letter more
// narrowing the list and the 16 rows redrawn, as the view does per key.
void BM_ListOpen(benchmark::State& state) {
  CollectionDb db = OpenArchive();
  std::string error;
  for (auto _ : state) LoadSoundList(db, CollectView.All, error);
  state.counters["sounds"] = static_cast<double>(CollectView.All.size());
  state.counters["peak_MB"] = PeakResidentKb() / 1024.0;
}
BENCHMARK(BM_ListOpen)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_TypedLetterNarrowsAndRedraws(benchmark::State& state) {
  MakeArchive();
  StartFreshMachine("vga", "none");
  TextConsole.EchoToStdout = false;
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
  Err.ErrorsFatal = false;
  Err.ErrorPause = false;
  SetupGraphWindows();
  CollectView = CollectionViewState{};
  std::string error;
  OpenCollection(CollectView.Db, Bench.Db, true, error);
  LoadSoundList(CollectView.Db, CollectView.All, error);
  // The slowest step: the first letter, over every sound; then the next ones.
  const std::string typed = "GLASS";
  size_t step = 0;
  for (auto _ : state) {
    if (step == typed.size()) {
      state.PauseTiming();
      NarrowList("");
      step = 0;
      state.ResumeTiming();
    }
    NarrowList(typed.substr(0, ++step));
    DrawCollectionList();
  }
  state.counters["sounds"] = static_cast<double>(CollectView.All.size());
}
BENCHMARK(BM_TypedLetterNarrowsAndRedraws)->Unit(benchmark::kMillisecond);

void BM_FirstLetterOverAllSounds(benchmark::State& state) {
  for (auto _ : state) {
    NarrowList("");
    NarrowList("G");
    DrawCollectionList();
  }
  state.counters["shown"] = static_cast<double>(CollectView.Shown.size());
}
BENCHMARK(BM_FirstLetterOverAllSounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CollectView = CollectionViewState{};
  std::error_code ec;
  if (!Bench.Dir.empty()) fs::remove_all(Bench.Dir, ec);
  return 0;
}
