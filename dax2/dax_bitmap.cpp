#include "dax2/dax_bitmap.h"

#include <allegro5/allegro.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dax2/dax_error.h"
#include "dax2/dax_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_mptr.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_random.h"

DaxBitmapRegistry dax_bitmaps;

bool operator<(const DaxBitmapKey& a, const DaxBitmapKey& b) {
    // std::string compares as unsigned bytes, so the order does not depend on
    // the signedness of char.
    int c = a.name_.compare(b.name_);
    if (c != 0) {
        return c < 0;
    }
    if (a.variant_ != b.variant_) {
        return a.variant_ < b.variant_;
    }
    return a.flag_ < b.flag_;
}

bool operator==(const DaxBitmapKey& a, const DaxBitmapKey& b) {
    return a.name_ == b.name_ && a.variant_ == b.variant_ && a.flag_ == b.flag_;
}

namespace {

// The longest part of an export file's name taken from an image's name, so
// that the whole name stays below the system's 255 bytes.
constexpr size_t kExportNameBytes = 200;

// The export file of a bitmap. A name comes from a script: separators and
// control bytes become '_', so that it never names another folder, and it
// is cut to kExportNameBytes. The prefix keeps it from being "." or "..".
std::string exportFileName(const DaxBitmapKey& key) {
    std::string name = key.name_.substr(0, kExportNameBytes);
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    char buf[kDaxMsgBufSize];
    std::snprintf(buf, sizeof buf, "zor_%s.%03d.%02d.png", name.c_str(), key.variant_, key.flag_);
    return buf;
}

// The most bytes the PNG file of a w by h bitmap can take: its pixels
// uncompressed, with room for the row filters, deflate's stored blocks and
// the chunks around them.
uint64_t pngBound(int w, int h) {
    const uint64_t raw = uint64_t(w) * uint64_t(h) * 4;
    return raw + raw / 256 + uint64_t(h) + 4096;
}

}  // namespace

DaxBitmapRegistry::DaxBitmapRegistry() : export_max_files_(kDaxMaxExportFiles), export_max_bytes_(kDaxMaxExportBytes) {}

DaxBitmapRegistry::~DaxBitmapRegistry() {
    // The global registry outlives Allegro: once the system is shut down at
    // exit it has destroyed every bitmap itself, and destroying them again
    // would free them twice.
    if (al_is_system_installed()) {
        clear();
    }
}

DaxBitmapIndex DaxBitmapRegistry::add(const DaxBitmapKey& key, ALLEGRO_BITMAP* src, int hot_x, int hot_y,
                                      bool check_tile_height, int text_id, size_t kept) {
    if (key.name_.size() > kDaxBitmapMaxName) {
        // The name itself is left out: it is too long to be read anyway.
        daxRaiseError("bitmap name of %zu bytes is too long, at most %zu", key.name_.size(), kDaxBitmapMaxName);
    }
    const char* name = key.name_.c_str();
    auto found = index_map_.find(key);
    if (found != index_map_.end()) {
        const DaxBitmapEntry& old = entries_[static_cast<size_t>(found->second / 2)];
        // Where the script registered it first, which the author looks for;
        // the program's own images have no such place.
        const std::string at = old.origin_.empty() ? std::string() : " at " + old.origin_;
        if (old.hot_x_ == static_cast<int16_t>(hot_x) && old.hot_y_ == static_cast<int16_t>(hot_y)) {
            daxRaiseError("bitmap %s,%d already loaded%s with hot=%d,%d", name, key.variant_, at.c_str(), hot_x, hot_y);
        }
        daxRaiseError("bitmap %s,%d already loaded%s with different hotspot! old=%d,%d new=%d,%d", name,
                      key.variant_, at.c_str(), old.hot_x_, old.hot_y_, hot_x, hot_y);
    }
    if (!src) {
        daxRaiseError("bitmap %s,%d has no image", name, key.variant_);
    }
    int width = al_get_bitmap_width(src);
    int height = al_get_bitmap_height(src);
    // Sizes are kept as int16 like everywhere the images are placed.
    if (width > INT16_MAX || height > INT16_MAX) {
        daxRaiseError("bitmap %s,%d is too large: %dx%d", name, key.variant_, width, height);
    }
    if (check_tile_height && tile_mode_ != kDaxTileNone && height < tile_height_ - 1) {
        daxLogMessage(1, 1, "bitmap %s,%d has height %d which is not at least the tile height %d - 1", name,
                      key.variant_, height, tile_height_);
        return kDaxNoBitmap;
    }

    ALLEGRO_BITMAP_mptr copy;
    {
        // A memory bitmap works without a display; the convert flag lets
        // Allegro turn it into a display bitmap once one exists.
        DaxNewBitmapFlagsSaver flags;
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP | ALLEGRO_CONVERT_BITMAP);
        copy.reset(al_create_bitmap(width, height));
    }
    if (!copy) {
        daxRaiseError("can't create bitmap copy of %s,%d size=%d,%d", name, key.variant_, width, height);
    }
    {
        DaxAllegroStateSaver state(ALLEGRO_STATE_TARGET_BITMAP | ALLEGRO_STATE_BLENDER);
        al_set_target_bitmap(copy.get());
        al_clear_to_color(al_map_rgba(0, 0, 0, 0));
        // Plain copy: the source's pixels, alpha included, whatever blender
        // the caller left set.
        al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_ZERO);
        al_draw_bitmap(src, 0, 0, 0);
    }
    al_convert_mask_to_alpha(copy.get(), al_map_rgb(255, 0, 255));

    DaxBitmapIndex id = static_cast<DaxBitmapIndex>(entries_.size()) * 2 + (key.flag_ != 0 ? 1 : 0);
    entries_.emplace_back();
    DaxBitmapEntry& e = entries_.back();
    e.bitmap_ = copy.detach();
    e.hot_x_ = static_cast<int16_t>(hot_x);
    e.hot_y_ = static_cast<int16_t>(hot_y);
    e.width_ = static_cast<int16_t>(width);
    e.height_ = static_cast<int16_t>(height);
    e.key_ = key;
    e.text_id_ = dax_strings.hasString(text_id) ? text_id : -1;
    e.kept_ = kept;
    std::string chunk;
    int line = 0;
    if (daxErrorCaller(chunk, line)) {
        e.origin_ = chunk + ":" + std::to_string(line);
        const std::string callers = daxErrorCallers();
        if (!callers.empty()) e.origin_ += " (called from " + callers + ")";
        if (e.origin_.size() > kDaxBitmapMaxOrigin) e.origin_ = e.origin_.substr(0, kDaxBitmapMaxOrigin - 3) + "...";
    }
    index_map_[key] = id;
    ++generation_;
    bytes_ += bytesFor(key, width, height);

    if (export_flag_) {
        exportBitmap(key, e.bitmap_);
    }
    return id;
}

void DaxBitmapRegistry::setExportFlag(bool on) {
    export_flag_ = on;
    if (on && (dax_config.image_export_ == 0 || dax_config.image_export_dir_.empty()) && !export_off_noted_) {
        export_off_noted_ = true;
        if (dax_config.image_export_ == 0) {
            daxLogMessage(1, 1, "save_images: image export is off, no image is written (export_images=1 in "
                                "[daxk_debug] of user.ini or zor.ini turns it on)");
        } else {
            // The player turned it on, but this program writes no files
            // (the world checker): nothing to mend in the world.
            daxLogMessage(2, 1, "save_images: no export folder, no image is written");
        }
    }
}

void DaxBitmapRegistry::setExportLimits(size_t files, uint64_t bytes) {
    export_max_files_ = files;
    export_max_bytes_ = bytes;
}

void DaxBitmapRegistry::stopExport(const char* why) {
    export_stopped_ = true;
    daxLogMessage(1, 1, "image export stopped: %s; %zu files, %llu bytes written in this run", why, exported_files_,
                  static_cast<unsigned long long>(exported_bytes_));
}

void DaxBitmapRegistry::exportBitmap(const DaxBitmapKey& key, ALLEGRO_BITMAP* bmp) {
    if (dax_config.image_export_ == 0 || dax_config.image_export_dir_.empty() || export_stopped_) {
        return;
    }
    // A file is written only when even its largest size keeps to the bound.
    const uint64_t most = pngBound(al_get_bitmap_width(bmp), al_get_bitmap_height(bmp));
    if (exported_files_ >= export_max_files_ || exported_bytes_ + most > export_max_bytes_) {
        char why[128];
        std::snprintf(why, sizeof why, "one run exports at most %zu files and %llu bytes", export_max_files_,
                      static_cast<unsigned long long>(export_max_bytes_));
        stopExport(why);
        return;
    }
    const std::string& dir = dax_config.image_export_dir_;
    const std::string path = dir + exportFileName(key);
    try {
        daxMakeDirs(dir.c_str());
    } catch (const DaxException& e) {
        stopExport(e.what());
        return;
    }
    int64_t size = -1;
    if (ALLEGRO_FILE* f = al_fopen(path.c_str(), "wb")) {
        const bool saved = al_save_bitmap_f(f, ".png", bmp);
        const int64_t end = al_ftell(f);
        if (al_fclose(f) && saved) {
            size = end;
        }
    }
    if (size < 0) {
        daxRemoveFile(path.c_str());
        const std::string why = "can't write " + path;
        stopExport(why.c_str());
        return;
    }
    ++exported_files_;
    exported_bytes_ += static_cast<uint64_t>(size);
}

size_t DaxBitmapRegistry::bytesFor(const DaxBitmapKey& key, int w, int h) {
    // Allegro's bitmap record, the entry (its origin included, at most
    // kDaxBitmapMaxOrigin bytes) and the index's node.
    constexpr size_t kRecords = 512;
    const size_t pixels = static_cast<size_t>(w > 0 ? w : 0) * static_cast<size_t>(h > 0 ? h : 0);
    return pixels * 4 + 2 * key.name_.size() + kRecords;
}

DaxBitmapIndex DaxBitmapRegistry::find(const DaxBitmapKey& key) const {
    auto it = index_map_.find(key);
    return it != index_map_.end() ? it->second : kDaxNoBitmap;
}

void DaxBitmapRegistry::checkId(DaxBitmapIndex id) const {
    if (id < 0 || static_cast<size_t>(id / 2) >= entries_.size()) {
        daxRaiseError("bmp index out of range 0..%d: %d", static_cast<int>(entries_.size()), id / 2);
    }
}

const DaxBitmapEntry& DaxBitmapRegistry::entry(DaxBitmapIndex id) const {
    checkId(id);
    return entries_[static_cast<size_t>(id / 2)];
}

const DaxBitmapKey& DaxBitmapRegistry::name(DaxBitmapIndex id) const { return entry(id).key_; }

int DaxBitmapRegistry::textId(DaxBitmapIndex id) const { return entry(id).text_id_; }

DaxBitmapIndex DaxBitmapRegistry::findVariant(const std::string& name, int n) const {
    if (n < 0) {
        return kDaxNoBitmap;
    }
    for (auto it = index_map_.lower_bound(DaxBitmapKey(name, INT16_MIN, INT16_MIN));
         it != index_map_.end() && it->first.name_ == name; ++it) {
        if (it->first.flag_ == 0) {
            if (n == 0) {
                return it->second;
            }
            --n;
        }
    }
    return kDaxNoBitmap;
}

int DaxBitmapRegistry::variantCount(const std::string& name) const {
    int count = 0;
    for (auto it = index_map_.lower_bound(DaxBitmapKey(name, INT16_MIN, INT16_MIN));
         it != index_map_.end() && it->first.name_ == name; ++it) {
        if (it->first.flag_ == 0) {
            ++count;
        }
    }
    return count;
}

int DaxBitmapRegistry::variantFromReal(double r, int count) {
    if (count <= 0 || !(r > 0.0)) {
        return 0;
    }
    double k = r * count;
    // The generator's real() includes 1.0, which would give count itself.
    if (k >= count) {
        return count - 1;
    }
    return static_cast<int>(k);
}

DaxBitmapIndex DaxBitmapRegistry::randomVariant(const std::string& name) const {
    int count = variantCount(name);
    if (count == 0) {
        return kDaxNoBitmap;
    }
    if (count == 1) {
        return findVariant(name, 0);
    }
    return findVariant(name, variantFromReal(dax_random.real(), count));
}

int DaxBitmapRegistry::randomVariantNumber(const std::string& name) const {
    int count = variantCount(name);
    if (count == 0) {
        return -1;
    }
    if (count == 1) {
        return 0;
    }
    return variantFromReal(dax_random.real(), count);
}

std::string DaxBitmapRegistry::tileSizeRefusal(int w, int h, bool iso) const {
    if (tile_mode_ != kDaxTileNone) {
        return "the tile size is set already, to " + std::to_string(tile_width_) + "," + std::to_string(tile_height_) +
               ", and it is set once";
    }
    if (w <= 0 || h <= 0) return "the width and the height must be more than 0";
    if (w % 2 != 0) return "the width must be even";
    if (h % 2 != 0) return "the height must be even";
    if (iso && h >= w) return "the height must be less than the width";
    return "";
}

bool DaxBitmapRegistry::setIsoTileSize(int w, int h) {
    if (!tileSizeRefusal(w, h, true).empty()) {
        return false;
    }
    tile_mode_ = kDaxTileIso;
    tile_width_ = w;
    tile_height_ = h;
    return true;
}

bool DaxBitmapRegistry::setRectTileSize(int w, int h) {
    if (!tileSizeRefusal(w, h, false).empty()) {
        return false;
    }
    tile_mode_ = kDaxTileRect;
    tile_width_ = w;
    tile_height_ = h;
    return true;
}

bool DaxBitmapRegistry::fitsTileArea(const std::string& name, int w, int h) const {
    if (tile_mode_ == kDaxTileNone) {
        daxRaiseError("tile size not set");
    }
    const DaxBitmapEntry& e = entry(findVariant(name, 0));
    // 64-bit so that a script's absurd footprint cannot overflow into a fit.
    int64_t tiles = static_cast<int64_t>(w) + h;
    return e.width_ == tiles * (tile_width_ / 2) && e.height_ >= tiles * (tile_height_ / 2) - 1;
}

void DaxBitmapRegistry::countTextIds(std::map<int, int>& out) const {
    out.clear();
    for (const DaxBitmapEntry& e : entries_) {
        if (e.text_id_ > 0) {
            ++out[e.text_id_];
        }
    }
}

void DaxBitmapRegistry::clear() {
    for (DaxBitmapEntry& e : entries_) {
        if (e.bitmap_) {
            al_destroy_bitmap(e.bitmap_);
            e.bitmap_ = nullptr;
        }
        DaxLuaBudget::release(e.kept_);
        e.kept_ = 0;
    }
    entries_.clear();
    index_map_.clear();
    ++generation_;
    bytes_ = 0;
    export_off_noted_ = false;
    tile_mode_ = kDaxTileNone;
    tile_width_ = 0;
    tile_height_ = 0;
}
