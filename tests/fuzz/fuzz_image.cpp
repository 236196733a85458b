// World image files: any bytes as a file a world names, opened and decoded
// as open_file and load_map do. The header gives a size within the formats'
// ranges or a reason; a file is decoded only within the bound, and what is
// decoded has the size its header gave. Nothing else may happen to the
// program, whatever the decoders meet behind a header.
#include <allegro5/allegro.h>

#include <string>

#include "dax2/dax_error.h"
#include "dax2/dax_image_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_mptr.h"
#include "fuzz_support.h"

namespace {

// Small, so that a fuzzer's header claiming a large image costs nothing.
constexpr int64_t kBound = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzInitFramework();
    static bool once = false;
    if (!once) {
        once = true;
        dax_config.search_path_ = {fuzzTempDir()};
    }
    DaxImageHeader header;
    std::string why;
    const bool parsed = daxParseImageHeader(data, size, "i.img", header, why);
    FUZZ_CHECK(parsed == why.empty(), "a header read with a reason, or refused without one");
    if (parsed) {
        FUZZ_CHECK(header.width >= 1 && header.height >= 1 && header.width <= 0x7fffffff &&
                       header.height <= 0x80000000LL,
                   "a header size outside the formats' ranges");
    }

    fuzzWriteFile("i.img", std::string(reinterpret_cast<const char*>(data), size));
    DaxWorldImage image;
    bool decoded = false;
    try {
        FUZZ_CHECK(image.open("i.img"), "the written file was not found");
        FUZZ_CHECK(parsed, "a file opened whose header was refused");
        FUZZ_CHECK(image.width() == header.width && image.height() == header.height,
                   "the file's header differs from the bytes' header");
        ALLEGRO_BITMAP_mptr bitmap(image.decode(0, kBound));
        decoded = true;
        FUZZ_CHECK(al_get_bitmap_width(bitmap.get()) == header.width &&
                       al_get_bitmap_height(bitmap.get()) == header.height,
                   "the bitmap differs from the header's size");
    } catch (const DaxException&) {
        FUZZ_CHECK(!decoded, "raised after decoding");
    }
    FUZZ_CHECK(!decoded || header.width * header.height <= kBound, "decoded past the bound");
    fuzzForgetLog();
    return 0;
}
