#include "support/bitmaps.h"

#include <zlib.h>

#include <fstream>

std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

Rgba pixel(ALLEGRO_BITMAP* bmp, int x, int y) {
    unsigned char r, g, b, a;
    al_unmap_rgba(al_get_pixel(bmp, x, y), &r, &g, &b, &a);
    return {r, g, b, a};
}

ALLEGRO_BITMAP* zorMemoryBitmap(int w, int h) {
    int flags = al_get_new_bitmap_flags();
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
    al_lock_bitmap(bmp, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_WRITEONLY);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            al_put_pixel(x, y, at(x, y));
        }
    }
    al_unlock_bitmap(bmp);
    al_restore_state(&state);
    bool saved = al_save_bitmap(path.c_str(), bmp);
    al_destroy_bitmap(bmp);
    return saved;
}

namespace {

void putBe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    }
}

// The IHDR checksum over its type and data (bytes 12 to 28).
void sealPngHeader(std::string& head) {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(head.data() + 12), 17);
    putBe32(head, 29, static_cast<uint32_t>(crc));
}

}  // namespace

std::string zorPngHeader(uint32_t w, uint32_t h) {
    std::string head("\x89PNG\r\n\x1a\n", 8);
    head += std::string("\0\0\0\x0dIHDR", 8);
    head += std::string(8, '\0');
    head += std::string("\x08\x06\0\0\0", 5);  // 8 bits, RGBA, deflate, no filter or interlace
    head += std::string(4, '\0');
    putBe32(head, 16, w);
    putBe32(head, 20, h);
    sealPngHeader(head);
    return head;
}

bool zorClaimPngSize(const std::string& path, uint32_t w, uint32_t h) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(33, '\0');
    if (!f.read(&head[0], 33) || head.compare(0, 8, zorPngHeader(1, 1), 0, 8) != 0 || head.compare(12, 4, "IHDR") != 0) {
        return false;
    }
    putBe32(head, 16, w);
    putBe32(head, 20, h);
    sealPngHeader(head);
    f.seekp(0);
    return static_cast<bool>(f.write(head.data(), 33));
}
