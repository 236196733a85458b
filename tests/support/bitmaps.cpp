/*
 * Test helpers built on Allegro memory bitmaps and on raw PNG bytes. Bitmaps are created with the
 * memory flag, and the caller's new-bitmap flags are put back afterwards. They are filled by
 * clearing or pixel by pixel, and compared through pixel(), which yields 0..255 channels. The PNG
 * part builds big-endian fields and CRC-checked chunks. zorClaimPngSize rewrites the 33-byte head
 * of a saved file in place and leaves the pixel data after it untouched.
 */
#include "support/bitmaps.h"

#include <zlib.h>

#include <fstream>
#include <sstream>

std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

Rgba pixel(ALLEGRO_BITMAP* bmp, int x, int y) {
    unsigned char r, g, b, a;
    // al_unmap_rgba turns Allegro's float colour into 0..255 channels, so Rgba values compare
    // exactly.
    al_unmap_rgba(al_get_pixel(bmp, x, y), &r, &g, &b, &a);
    return {r, g, b, a};
}

std::string zorBitmapDifference(ALLEGRO_BITMAP* a, ALLEGRO_BITMAP* b) {
    std::ostringstream out;
    const int w = al_get_bitmap_width(a), h = al_get_bitmap_height(a);
    // Sizes are compared first so the pixel loop never reads past the smaller bitmap; a size
    // mismatch is reported instead of any pixel.
    if (w != al_get_bitmap_width(b) || h != al_get_bitmap_height(b)) {
        out << "size " << w << "x" << h << " against " << al_get_bitmap_width(b) << "x" << al_get_bitmap_height(b);
        return out.str();
    }
    al_lock_bitmap(a, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY);
    al_lock_bitmap(b, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY);
    // The break below leaves only the inner loop; the non-empty stream then ends the outer one, so
    // only the first differing pixel in row order is reported, (1,0) before (0,1).
    for (int y = 0; y < h && out.tellp() == 0; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba pa = pixel(a, x, y), pb = pixel(b, x, y);
            if (!(pa == pb)) {
                out << "pixel (" << x << "," << y << "): " << pa << " against " << pb;
                break;
            }
        }
    }
    al_unlock_bitmap(a);
    al_unlock_bitmap(b);
    return out.str();
}

ALLEGRO_BITMAP* zorMemoryBitmap(int w, int h) {
    int flags = al_get_new_bitmap_flags();
    // The flags are replaced outright, not combined, and put back right after so the caller's
    // later al_create_bitmap calls are unaffected.
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP* bmp = al_create_bitmap(w, h);
    al_set_new_bitmap_flags(flags);
    return bmp;
}

ALLEGRO_BITMAP* zorMemoryBitmap(int w, int h, ALLEGRO_COLOR fill) {
    ALLEGRO_BITMAP* bmp = zorMemoryBitmap(w, h);
    if (bmp) {
        ALLEGRO_STATE state;
        al_store_state(&state, ALLEGRO_STATE_TARGET_BITMAP);
        al_set_target_bitmap(bmp);
        al_clear_to_color(fill);
        al_restore_state(&state);
    }
    return bmp;
}

bool zorSaveImage(const std::string& path, int w, int h, const std::function<ALLEGRO_COLOR(int, int)>& at) {
    ALLEGRO_BITMAP* bmp = zorMemoryBitmap(w, h);
    if (!bmp) {
        return false;
    }
    ALLEGRO_STATE state;
    al_store_state(&state, ALLEGRO_STATE_TARGET_BITMAP);
    al_set_target_bitmap(bmp);
    // Write-only lock: the fresh content is never read, and al_put_pixel writes to the target set
    // just above.
    al_lock_bitmap(bmp, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_WRITEONLY);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            al_put_pixel(x, y, at(x, y));
        }
    }
    al_unlock_bitmap(bmp);
    al_restore_state(&state);
    // Saved after unlocking and restoring the target; the bitmap is destroyed whether or not the
    // save worked.
    bool saved = al_save_bitmap(path.c_str(), bmp);
    al_destroy_bitmap(bmp);
    return saved;
}

namespace {

// Overwrites four bytes already in s, most significant first: 13 becomes 00 00 00 0d.
void putBe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    }
}

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// IHDR's 13 bytes: w by h, 8-bit RGBA, deflate, no filter or interlace.
std::string ihdrData(uint32_t w, uint32_t h) {
    std::string d(8, '\0');
    putBe32(d, 0, w);
    putBe32(d, 4, h);
    return d + std::string("\x08\x06\0\0\0", 5);
}

}  // namespace

std::string zorPngChunk(const std::string& type, const std::string& data) {
    std::string chunk(4, '\0');
    putBe32(chunk, 0, static_cast<uint32_t>(data.size()));
    chunk += type + data;
    // The CRC covers type and data, starting past the four length bytes.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4),
                            static_cast<uInt>(type.size() + data.size()));
    chunk += std::string(4, '\0');
    putBe32(chunk, chunk.size() - 4, static_cast<uint32_t>(crc));
    return chunk;
}

std::string zorPngHeader(uint32_t w, uint32_t h) {
    // 8 signature bytes plus a 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC) make the 33
    // bytes.
    return std::string(kPngSignature, 8) + zorPngChunk("IHDR", ihdrData(w, h));
}

bool zorClaimPngSize(const std::string& path, uint32_t w, uint32_t h) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(33, '\0');
    // Rejects files that are short, lack the signature, or whose first chunk is not IHDR of length
    // 13.
    if (!f.read(&head[0], 33) || head.compare(0, 8, kPngSignature, 8) != 0 ||
        head.compare(8, 8, "\0\0\0\x0dIHDR", 8) != 0) {
        return false;
    }
    // The layout stays as saved; only the size changes.
    std::string data = head.substr(16, 13);
    putBe32(data, 0, w);
    putBe32(data, 4, h);
    head = std::string(kPngSignature, 8) + zorPngChunk("IHDR", data);
    // Only the first 33 bytes are overwritten; the recomputed CRC matches the new size fields.
    f.seekp(0);
    return static_cast<bool>(f.write(head.data(), 33));
}
