// World image files: any bytes as a file a world names, opened and decoded
// as open_file and load_map do. The name has no extension the program
// knows, and where the content tells no format the file is also read by the
// extensions that matter then (a JPEG without a JFIF marker, a TGA). The
// header gives a size within the formats' ranges or a reason; a file is
// decoded only within the bound, and what is decoded has the size its
// header gave. Nothing else may happen to the program, whatever the
// decoders meet behind a header.
//
// PNG chunks carry checksums, so a mutated chunk would mostly fail its own
// and never reach libpng's decoding: under libFuzzer a mutator of our own
// makes them fit again after each mutation (not always: a wrong checksum is
// an input too).
#include <allegro5/allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "dax2/dax_error.h"
#include "dax2/dax_image_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_mptr.h"
#include "fuzz_support.h"

namespace {

// Small, so that a fuzzer's header claiming a large image costs nothing.
constexpr int64_t kBound = 1 << 16;

size_t g_inputs = 0;
size_t g_decoded = 0;

// How many inputs reached a decoder and came out as a bitmap, so that a
// run shows its inputs decode at all.
void printDecoded() { std::fprintf(stderr, "fuzz_image: %zu of %zu inputs decoded\n", g_decoded, g_inputs); }

// The outcome of reading the header under one name.
struct Outcome {
    bool parsed = false;
    DaxImageHeader header;
    std::string why;
    bool operator==(const Outcome& o) const {
        return parsed == o.parsed && why == o.why && header.format == o.header.format &&
               header.width == o.header.width && header.height == o.header.height;
    }
};

Outcome headerOf(const uint8_t* data, size_t size, const char* name) {
    Outcome out;
    out.parsed = daxParseImageHeader(data, size, name, out.header, out.why);
    FUZZ_CHECK(out.parsed == out.why.empty(), "a header read with a reason, or refused without one");
    if (out.parsed) {
        FUZZ_CHECK(out.header.width >= 1 && out.header.height >= 1 && out.header.width <= 0x7fffffff &&
                       out.header.height <= 0x80000000LL,
                   "a header size outside the formats' ranges");
    }
    return out;
}

// Opens and decodes the bytes as the file name; true when it decoded.
bool decodeAs(const std::string& name, const std::string& bytes, const Outcome& expected) {
    fuzzWriteFile(name, bytes);
    DaxWorldImage image;
    bool decoded = false;
    try {
        FUZZ_CHECK(image.open(name.c_str()), "the written file was not found");
        FUZZ_CHECK(expected.parsed, "a file opened whose header was refused");
        FUZZ_CHECK(image.format() == expected.header.format && image.width() == expected.header.width &&
                       image.height() == expected.header.height,
                   "the file's header differs from the bytes' header");
        ALLEGRO_BITMAP_mptr bitmap(image.decode(0, kBound));
        decoded = true;
        FUZZ_CHECK(al_get_bitmap_width(bitmap.get()) == expected.header.width &&
                       al_get_bitmap_height(bitmap.get()) == expected.header.height,
                   "the bitmap differs from the header's size");
    } catch (const DaxException&) {
        FUZZ_CHECK(!decoded, "raised after decoding");
    }
    FUZZ_CHECK(!decoded || expected.header.width * expected.header.height <= kBound, "decoded past the bound");
    return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzInitFramework();
    static bool once = false;
    if (!once) {
        once = true;
        dax_config.search_path_ = {fuzzTempDir()};
        std::atexit(printDecoded);
    }
    ++g_inputs;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // A name whose extension tells nothing, then the extensions by which a
    // file is known when its content tells no format; each name whose
    // header reads as a name before it adds nothing.
    const char* const kNames[] = {"i.img", "i.jpg", "i.tga"};
    Outcome seen[3];
    bool decoded = false;
    for (int i = 0; i < 3; ++i) {
        seen[i] = headerOf(data, size, kNames[i]);
        bool repeated = false;
        for (int j = 0; j < i; ++j) repeated = repeated || seen[j] == seen[i];
        if (!repeated && decodeAs(kNames[i], bytes, seen[i])) decoded = true;
    }
    if (decoded) ++g_decoded;
    fuzzForgetLog();
    return 0;
}

#ifdef ZOR_LIBFUZZER
namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Writes each whole chunk's checksum of a PNG file anew.
void fixPngChecksums(uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return;
    for (size_t at = 8; at + 12 <= size;) {
        const uint32_t length = be32(data + at);
        if (length > size - at - 12) return;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), data + at + 4, static_cast<uInt>(length + 4));
        uint8_t* stored = data + at + 8 + length;
        for (int i = 0; i < 4; ++i) stored[i] = static_cast<uint8_t>((crc >> (24 - 8 * i)) & 0xff);
        at += 12 + length;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    if (seed % 8 != 0) fixPngChecksums(data, size);
    return size;
}
#endif
