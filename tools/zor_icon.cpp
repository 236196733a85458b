// Draws the game's icon, a grass tile of the map with a road, a house and a
// tree, and writes it as PNG files of the sizes asked for:
//
//   zor_icon SIZE FILE [SIZE FILE]...
//
// The build draws the desktop menu's icons (16 to 256 pixels) and the one
// the game's window shows (zor.ini's window_icon) with it, so that both are
// the same picture. It is drawn four times larger and averaged down, which
// smooths its edges at every size; the corners outside the tile are
// transparent. The output is the same on every run.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>

namespace {

constexpr int kSupersample = 4;
constexpr int kMaxSize = 1024;

ALLEGRO_COLOR rgb(int r, int g, int b) {
    return al_map_rgb(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b));
}

// A point of the map tile, x and y from -1 to 1 across it (x down to the
// right, y down to the left, as the game's map lies), z up, in a frame of
// 256 by 256 units.
struct Pt {
    float x, y;
};
Pt iso(float x, float y, float z = 0.0f) { return {128.0f + (x - y) * 60.0f, 146.0f + (x + y) * 30.0f - z}; }

// A filled polygon, its corners given either way round: Allegro's
// triangulation fills only those that turn counter-clockwise on the screen.
void poly(std::initializer_list<Pt> pts, ALLEGRO_COLOR c) {
    float v[16];
    int n = 0;
    for (const Pt& p : pts) {
        v[2 * n] = p.x;
        v[2 * n + 1] = p.y;
        ++n;
    }
    float area = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        area += v[2 * i] * v[2 * j + 1] - v[2 * j] * v[2 * i + 1];
    }
    if (area > 0) {
        for (int i = 0; i < n / 2; ++i) {
            std::swap(v[2 * i], v[2 * (n - 1 - i)]);
            std::swap(v[2 * i + 1], v[2 * (n - 1 - i) + 1]);
        }
    }
    al_draw_filled_polygon(v, n, c);
}

// A box standing on the tile from (x1, y1) to (x2, y2), h units high: the
// two faces the viewer sees, each in its shade.
void box(float x1, float y1, float x2, float y2, float h, ALLEGRO_COLOR left, ALLEGRO_COLOR right) {
    poly({iso(x1, y2, 0), iso(x2, y2, 0), iso(x2, y2, h), iso(x1, y2, h)}, left);
    poly({iso(x2, y2, 0), iso(x2, y1, 0), iso(x2, y1, h), iso(x2, y2, h)}, right);
}

void tree(float x, float y, float scale) {
    const Pt foot = iso(x, y);
    al_draw_filled_rectangle(foot.x - 4 * scale, foot.y - 22 * scale, foot.x + 4 * scale, foot.y, rgb(110, 70, 40));
    al_draw_filled_circle(foot.x, foot.y - 36 * scale, 22 * scale, rgb(30, 110, 45));
    al_draw_filled_circle(foot.x - 7 * scale, foot.y - 42 * scale, 11 * scale, rgb(60, 150, 60));
}

// The picture in its 256-unit frame, on the current target.
void drawIcon() {
    const float depth = 22.0f;
    // The tile's earth under its two near edges, then its grass.
    poly({iso(-1, 1), iso(1, 1), iso(1, 1, -depth), iso(-1, 1, -depth)}, rgb(150, 100, 55));
    poly({iso(1, 1), iso(1, -1), iso(1, -1, -depth), iso(1, 1, -depth)}, rgb(115, 75, 40));
    poly({iso(-1, -1), iso(1, -1), iso(1, 1), iso(-1, 1)}, rgb(95, 175, 65));
    // A road across it.
    poly({iso(-1, 0.12f), iso(1, 0.12f), iso(1, 0.5f), iso(-1, 0.5f)}, rgb(205, 175, 115));
    poly({iso(-1, 0.12f), iso(1, 0.12f), iso(1, 0.17f), iso(-1, 0.17f)}, rgb(175, 145, 90));
    // A house behind it: walls, the far slope of its roof, the gable and
    // the near slope, a door and a window.
    const float x1 = -0.75f, x2 = -0.05f, y1 = -0.8f, y2 = -0.12f;
    const float wall = 52.0f, ridge = wall + 40.0f, ym = (y1 + y2) / 2;
    box(x1, y1, x2, y2, wall, rgb(240, 225, 185), rgb(205, 188, 150));
    poly({iso(x1 - 0.05f, y1 - 0.05f, wall - 3), iso(x2 + 0.05f, y1 - 0.05f, wall - 3), iso(x2 + 0.05f, ym, ridge),
          iso(x1 - 0.05f, ym, ridge)},
         rgb(150, 45, 30));
    poly({iso(x2, y2, wall), iso(x2, y1, wall), iso(x2, ym, ridge)}, rgb(205, 188, 150));
    poly({iso(x1 - 0.05f, y2 + 0.05f, wall - 3), iso(x2 + 0.05f, y2 + 0.05f, wall - 3), iso(x2 + 0.05f, ym, ridge),
          iso(x1 - 0.05f, ym, ridge)},
         rgb(200, 65, 40));
    poly({iso(-0.45f, y2, 0), iso(-0.28f, y2, 0), iso(-0.28f, y2, 30), iso(-0.45f, y2, 30)}, rgb(110, 70, 40));
    poly({iso(x2, -0.35f, 22), iso(x2, -0.57f, 22), iso(x2, -0.57f, 38), iso(x2, -0.35f, 38)}, rgb(80, 120, 170));
    // Trees: one beside the house, one in front of the road.
    tree(0.55f, -0.6f, 1.0f);
    tree(0.45f, 0.8f, 0.8f);
}

// Draws the icon at size x size pixels: kSupersample times larger on a
// transparent ground, then each block of samples averaged into a pixel, its
// colour weighted by how much of it the picture covers.
ALLEGRO_BITMAP* iconBitmap(int size) {
    const int big = size * kSupersample;
    ALLEGRO_BITMAP* work = al_create_bitmap(big, big);
    ALLEGRO_BITMAP* out = al_create_bitmap(size, size);
    if (!work || !out) {
        if (work) al_destroy_bitmap(work);
        if (out) al_destroy_bitmap(out);
        return nullptr;
    }
    al_set_target_bitmap(work);
    al_clear_to_color(al_map_rgba(0, 0, 0, 0));
    ALLEGRO_TRANSFORM t;
    al_identity_transform(&t);
    al_scale_transform(&t, big / 256.0f, big / 256.0f);
    al_use_transform(&t);
    drawIcon();

    al_lock_bitmap(work, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READONLY);
    al_set_target_bitmap(out);
    al_lock_bitmap(out, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_WRITEONLY);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The samples hold opaque colours or nothing, so their sums are
            // the colour times its coverage.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSupersample; ++sy) {
                for (int sx = 0; sx < kSupersample; ++sx) {
                    const ALLEGRO_COLOR c = al_get_pixel(work, x * kSupersample + sx, y * kSupersample + sy);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    a += c.a;
                }
            }
            // Written as plain (not premultiplied) colour, as PNG keeps it.
            if (a > 0) {
                al_put_pixel(x, y, al_map_rgba_f(r / a, g / a, b / a, a / (kSupersample * kSupersample)));
            } else {
                al_put_pixel(x, y, al_map_rgba(0, 0, 0, 0));
            }
        }
    }
    al_unlock_bitmap(out);
    al_unlock_bitmap(work);
    al_destroy_bitmap(work);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: zor_icon SIZE FILE [SIZE FILE]...\n");
        return 2;
    }
    if (!al_init() || !al_init_image_addon() || !al_init_primitives_addon()) {
        std::fprintf(stderr, "zor_icon: can't start Allegro\n");
        return 1;
    }
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ABGR_8888);
    bool ok = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end || size < 1 || size > kMaxSize) {
            std::fprintf(stderr, "zor_icon: the size %s is not a number from 1 to %d\n", argv[i], kMaxSize);
            ok = false;
            continue;
        }
        ALLEGRO_BITMAP* icon = iconBitmap(static_cast<int>(size));
        if (!icon || !al_save_bitmap(argv[i + 1], icon)) {
            std::fprintf(stderr, "zor_icon: can't write %s\n", argv[i + 1]);
            ok = false;
        }
        if (icon) al_destroy_bitmap(icon);
    }
    al_shutdown_primitives_addon();
    al_shutdown_image_addon();
    return ok ? 0 : 1;
}
