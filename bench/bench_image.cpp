// Loading a world's image sheet: DaxWorldImage opening a 4096 x 4096 file
// (as large as a sheet may be) and decoding it, against the bare baseline
// of Allegro's image addon loading the same file with al_load_bitmap_flags,
// for a PNG, a JPEG and a progressive JPEG (libjpeg's simple progression,
// ten scans). Both give memory bitmaps with the same pixels. And a PNG of
// 16 x 16 pixels whose image data goes on after its rows with 1 GB of
// zeros (a 1 MB file): libpng's reader inflates all of it, ours stops at
// the last row.
//
// open_file as a script calls it (the PNG decoded and its magenta made
// transparent) against the addon's load and al_convert_mask_to_alpha, with
// the instructions the run was charged for it ("charged": the file's bytes
// as a copy), and a loop of Lua instructions under the same budget, to set
// the charge beside the time the call takes.
//
// BM_ClaimingFile/<what>: each file of zorClaimingFiles, a field of PNG,
// JPEG, BMP, PCX or TGA claiming 64 MiB, 256 MiB, 1 GiB or 2 GiB - 1 in a
// file that ends soon after, opened by open_file with a trigger's limits
// (10 million instructions, 2 seconds, 256 MB) on the real clock: the time
// the call takes until it is refused (or opens, or is stopped), and the
// most memory the process held meanwhile beyond what it held before
// ("peak_MiB", Linux's count, so that what a library allocates shows);
// "stopped" is 1 for a run stopped at its limits.
#include <benchmark/benchmark.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "dax2/dax_image_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_bitmap.h"
#include "support/image_files.h"
#include "support/lua_clock.h"
#include "support/resident_memory.h"

namespace {

constexpr int kSide = 4096;

// The files in a folder of their own, each made when a benchmark first
// needs it (so that a run of one benchmark makes only its own) and all
// removed at exit.
class Sheets {
public:
    Sheets() {
        al_init();
        al_init_image_addon();
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        const char* temp = std::getenv("TMPDIR");
        std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/zor-bench-image-XXXXXX";
        if (!::mkdtemp(&folder[0])) {
            std::perror("bench_image: mkdtemp");
            std::exit(1);
        }
        dir_ = folder + "/";
        dax_config.search_path_ = {dir_};
    }
    ~Sheets() {
        for (const std::string& name : made_) std::remove((dir_ + name).c_str());
        ::rmdir(dir_.c_str());
    }
    Sheets(const Sheets&) = delete;
    Sheets& operator=(const Sheets&) = delete;

    // The path of the file name, made first when it is not there yet (a
    // script together with the sheet it opens).
    std::string need(const std::string& name) {
        if (made_.insert(name).second) {
            if (name == "open.lua") need("sheet.png");
            write(name, content(name));
        }
        return dir_ + name;
    }
    // Writes a file of the caller's bytes as name; its path.
    std::string put(const std::string& name, const std::string& bytes) {
        made_.insert(name);
        write(name, bytes);
        return dir_ + name;
    }

private:
    static std::string content(const std::string& name) {
        ZorPngKind rgba;
        if (name == "sheet.png") return zorPngFile(kSide, kSide, rgba);
        if (name == "sheet.jpg") return zorJpegFile(kSide, kSide, ZorJpegKind());
        if (name == "progressive.jpg") {
            ZorJpegKind progressive;
            progressive.progressive = true;
            return zorJpegFile(kSide, kSide, progressive);
        }
        if (name == "zeros.png") {
            const ZorPngParts parts = zorPngParts(16, 16, rgba);
            return zorPngOfParts(parts, {parts.rows + zorPngZerosTail(parts, uint64_t(1) << 30)});
        }
        if (name == "open.lua") return "open_file('sheet.png')\n";
        if (name == "loop.lua") return "local x = 0\nfor i = 1, 10000000 do x = x + i end\n";
        std::fprintf(stderr, "bench_image: no file %s\n", name.c_str());
        std::exit(1);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(dir_ + name, std::ios::binary);
        out << bytes;
    }

    std::string dir_;
    std::set<std::string> made_;
};

Sheets& sheets() {
    static Sheets s;
    return s;
}

void worldImage(benchmark::State& state, const char* name) {
    sheets().need(name);
    for (auto _ : state) {
        DaxWorldImage image;
        if (!image.open(name)) state.SkipWithError("sheet not found");
        ALLEGRO_BITMAP* bitmap = image.decode(0, kDaxMaxImagePixels);
        benchmark::DoNotOptimize(bitmap);
        al_destroy_bitmap(bitmap);
    }
}

void addonBaseline(benchmark::State& state, const char* name) {
    const std::string path = sheets().need(name);
    for (auto _ : state) {
        ALLEGRO_BITMAP* bitmap = al_load_bitmap_flags(path.c_str(), 0);
        if (!bitmap) state.SkipWithError("the addon did not load the sheet");
        benchmark::DoNotOptimize(bitmap);
        al_destroy_bitmap(bitmap);
    }
}

// Runs the script name in a run that counts every instruction, as often as
// the benchmark asks, and reports what each run was charged.
void countedScript(benchmark::State& state, const char* name) {
    sheets().need(name);
    DaxLua lua;
    lua.init();
    lua.budget().setInstructionLimit(~0ul);
    double charged = 0;
    for (auto _ : state) {
        if (lua.run_script(name, false) != 0) state.SkipWithError(lua.lastError().c_str());
        charged += static_cast<double>(lua.budget().instructionsCharged());
    }
    state.counters["charged"] = benchmark::Counter(charged, benchmark::Counter::kAvgIterations);
}

void BM_PngWorldImage(benchmark::State& state) { worldImage(state, "sheet.png"); }
void BM_PngAddonBaseline(benchmark::State& state) { addonBaseline(state, "sheet.png"); }
void BM_JpegWorldImage(benchmark::State& state) { worldImage(state, "sheet.jpg"); }
void BM_JpegAddonBaseline(benchmark::State& state) { addonBaseline(state, "sheet.jpg"); }
void BM_ProgressiveJpegWorldImage(benchmark::State& state) { worldImage(state, "progressive.jpg"); }
void BM_ProgressiveJpegAddonBaseline(benchmark::State& state) { addonBaseline(state, "progressive.jpg"); }
void BM_PngOpenFile(benchmark::State& state) { countedScript(state, "open.lua"); }
void BM_PngOpenFileAddonBaseline(benchmark::State& state) {
    const std::string path = sheets().need("sheet.png");
    for (auto _ : state) {
        ALLEGRO_BITMAP* bitmap = al_load_bitmap_flags(path.c_str(), 0);
        if (!bitmap) state.SkipWithError("the addon did not load the sheet");
        al_convert_mask_to_alpha(bitmap, al_map_rgb(255, 0, 255));
        benchmark::DoNotOptimize(bitmap);
        al_destroy_bitmap(bitmap);
    }
}
void BM_LuaInstructions(benchmark::State& state) { countedScript(state, "loop.lua"); }
void claimingFile(benchmark::State& state, const ZorClaimingFile& file) {
    const std::string name = "claim" + file.ext;
    sheets().put(name, file.bytes);
    sheets().put("claim.lua", "open_file('" + name + "')\n");
    DaxLua lua;
    lua.init();
    lua.budget().setInstructionLimit(10000000);
    lua.budget().setTimeLimit(2000);
    LuaClockScope clock(kRealLuaClock);
    double peak = 0;
    bool stopped = false;
    for (auto _ : state) {
        zorResetResidentPeak();
        const uint64_t before = zorResidentBytes();
        if (lua.run_script("claim.lua", false) != 0) {
            stopped = lua.lastError().find("stopped after") != std::string::npos;
        }
        daxLuaReleaseBitmapFile();
        const uint64_t most = zorResidentPeakBytes();
        if (most > before && double(most - before) / (1 << 20) > peak) peak = double(most - before) / (1 << 20);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["stopped"] = stopped ? 1 : 0;
}

// One benchmark for each claiming file, named by it.
bool registerClaimingFiles() {
    static const std::vector<ZorClaimingFile> files = zorClaimingFiles();
    for (const ZorClaimingFile& f : files) {
        benchmark::RegisterBenchmark(("BM_ClaimingFile/" + f.what).c_str(),
                                     [&f](benchmark::State& state) { claimingFile(state, f); })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}
const bool kClaimingFilesRegistered = registerClaimingFiles();

void BM_PngZerosAfterRowsWorldImage(benchmark::State& state) { worldImage(state, "zeros.png"); }
void BM_PngZerosAfterRowsAddonBaseline(benchmark::State& state) { addonBaseline(state, "zeros.png"); }

}  // namespace

BENCHMARK(BM_PngWorldImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngAddonBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWorldImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegAddonBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveJpegWorldImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveJpegAddonBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOpenFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOpenFileAddonBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaInstructions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngZerosAfterRowsWorldImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngZerosAfterRowsAddonBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
