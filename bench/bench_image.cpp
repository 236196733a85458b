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
#include <benchmark/benchmark.h>

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dax2/dax_image_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_bitmap.h"
#include "support/image_files.h"

namespace {

constexpr int kSide = 4096;

// The two files in a folder of their own, made once and removed at exit.
struct Sheets {
    Sheets() {
        al_init();
        al_init_image_addon();
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        char folder[] = "/tmp/zor-bench-image-XXXXXX";
        if (!::mkdtemp(folder)) {
            std::perror("bench_image: mkdtemp");
            std::exit(1);
        }
        dir = std::string(folder) + "/";
        dax_config.search_path_ = {dir};
        ZorPngKind rgba;
        write("sheet.png", zorPngFile(kSide, kSide, rgba));
        write("sheet.jpg", zorJpegFile(kSide, kSide, ZorJpegKind()));
        ZorJpegKind progressive;
        progressive.progressive = true;
        write("progressive.jpg", zorJpegFile(kSide, kSide, progressive));
        const ZorPngParts parts = zorPngParts(16, 16, rgba);
        write("zeros.png", zorPngOfParts(parts, {parts.rows + zorPngZerosTail(parts, uint64_t(1) << 30)}));
        write("open.lua", "open_file('sheet.png')\n");
        write("loop.lua", "local x = 0\nfor i = 1, 10000000 do x = x + i end\n");
    }
    ~Sheets() {
        for (const char* name : {"sheet.png", "sheet.jpg", "progressive.jpg", "zeros.png", "open.lua", "loop.lua"}) {
            std::remove((dir + name).c_str());
        }
        ::rmdir(dir.c_str());
    }
    void write(const char* name, const std::string& bytes) const {
        std::ofstream out(dir + name, std::ios::binary);
        out << bytes;
    }
    std::string dir;
};

const Sheets& sheets() {
    static Sheets s;
    return s;
}

void worldImage(benchmark::State& state, const char* name) {
    sheets();
    for (auto _ : state) {
        DaxWorldImage image;
        if (!image.open(name)) state.SkipWithError("sheet not found");
        ALLEGRO_BITMAP* bitmap = image.decode(0, kDaxMaxImagePixels);
        benchmark::DoNotOptimize(bitmap);
        al_destroy_bitmap(bitmap);
    }
}

void addonBaseline(benchmark::State& state, const char* name) {
    const std::string path = sheets().dir + name;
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
    sheets();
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
    const std::string path = sheets().dir + "sheet.png";
    for (auto _ : state) {
        ALLEGRO_BITMAP* bitmap = al_load_bitmap_flags(path.c_str(), 0);
        if (!bitmap) state.SkipWithError("the addon did not load the sheet");
        al_convert_mask_to_alpha(bitmap, al_map_rgb(255, 0, 255));
        benchmark::DoNotOptimize(bitmap);
        al_destroy_bitmap(bitmap);
    }
}
void BM_LuaInstructions(benchmark::State& state) { countedScript(state, "loop.lua"); }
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
