// The tile map: creation, walker lists, building marks and footprint tests.
#include "rn_map.h"

#include <memory>
#include <type_traits>

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_platform.h"
#include "rn_game.h"
#include "rn_wlk_generic.h"

// Holds the one global tile map and the operations on its tiles. Each tile keeps its walkers as a
// singly linked list threaded through the walkers' next_walker_ ids, resolved through grn_game. A
// footprint is given by its anchor (x, y), the tile with the largest x and y, and covers w columns
// and h rows back from it. The anchor carries the building's images, and footprint changes are
// reported tile by tile through objectChanged. The tiles are one raw block from daxAllocLarge,
// filled by uninitialized_fill or copy and freed without destructors.
RnMap grn_map;

namespace {

const char* const kSrc = "src/rn_map";

// A random variant of a named image, -2 for no name or no image.
int32_t randomImage(const char* name) {
    if (!name || !*name) return kDaxNoBitmap;
    // A negative variant count means the name has no registered image, so findVariant is not
    // reached.
    int n = dax_bitmaps.randomVariantNumber(name);
    if (n < 0) return kDaxNoBitmap;
    return dax_bitmaps.findVariant(name, n);
}

// The flag bits a terrain decides; resetToTerrain clears and recomputes only these (plus the
// production-image bit), so every other flag survives a reset.
constexpr uint16_t kTerrainTileBits = kRnTileWalkable | kRnTileRoadsAllowed | kRnTileBuildingsAllowed;

}  // namespace

void RnMapTile::addWalker(const RnObjectID& walker) { addWalker(grn_game.walkerByOid(walker)); }

// Pushes at the head, so the newest walker is listed first; the walker's old next_walker_ is
// overwritten.
void RnMapTile::addWalker(RnWalkerGeneric& w) {
    w.next_walker_ = walker_head_;
    walker_head_ = w.oid_;
}

bool RnMapTile::removeWalker(const RnObjectID& walker) {
    // Only a walker found on the list is looked up by its id.
    for (RnObjectID cur = walker_head_; cur.bld_idx_ != -1; cur = grn_game.walkerByOid(cur).next_walker_)
        if (cur == walker) return removeWalker(grn_game.walkerByOid(walker));
    return false;
}

// Unlinks by id: the head case first, then a search for the walker's predecessor. The unlinked
// walker's next_walker_ is cleared; when it is not on this list nothing changes and false is
// returned.
bool RnMapTile::removeWalker(RnWalkerGeneric& w) {
    if (walker_head_ == w.oid_) {
        walker_head_ = w.next_walker_;
        w.next_walker_.setNull();
        return true;
    }
    RnObjectID cur = walker_head_;
    while (cur.bld_idx_ != -1) {
        RnWalkerGeneric& c = grn_game.walkerByOid(cur);
        if (c.next_walker_ == w.oid_) {
            c.next_walker_ = w.next_walker_;
            w.next_walker_.setNull();
            return true;
        }
        cur = c.next_walker_;
    }
    return false;
}

// Clears the building id, road speed, terrain bits and production-image bit, then derives images
// and terrain bits anew from the tile's terrain.
void RnMapTile::resetToTerrain() {
    oid_.setNull();
    road_speed_ = 0;
    flags_ = static_cast<uint16_t>(flags_ & ~(kTerrainTileBits | kRnTileProdImage));
    // A tile without a known terrain (never given one, or a bad index from a
    // file) gets the values of a fresh tile instead of reading past the table.
    if (terrain_idx_ < 0 || static_cast<size_t>(terrain_idx_) >= grn_game.terrains().size()) {
        gnd_bmp_idx_ = kDaxNoBitmap;
        second_bmp_idx_ = kDaxNoBitmap;
        flags_ |= kTerrainTileBits;
        return;
    }
    const RnTerrain& t = grn_game.terrain(terrain_idx_);
    gnd_bmp_idx_ = dax_bitmaps.randomVariant(t.floor_name_);
    second_bmp_idx_ = t.image_name_.empty() ? kDaxNoBitmap : dax_bitmaps.randomVariant(t.image_name_);
    flags_ |= static_cast<uint16_t>(t.flags_) & kTerrainTileBits;
}

void RnMap::createEmpty(unsigned n) {
    // The tile count in 64 bits (it cannot overflow there for any unsigned
    // side), compared with the tiles the byte limit allows: n * n * 32 in
    // 32 bits wraps for sides a file or script can ask for.
    uint64_t tiles = uint64_t(n) * uint64_t(n);
    if (tiles > kMaxTileBytes / sizeof(RnMapTile)) daxRaiseError("map too large: %u", n);
    allocate(n);
    // allocate has already dropped the old tiles and road graph; for n = 0 the block is null and
    // no tile is written.
    std::uninitialized_fill_n(tiles_, static_cast<size_t>(tiles), RnMapTile());
    daxLogMessage(2, 1, "created new empty map of size %d", static_cast<int>(n));
}

static_assert(std::is_trivially_destructible<RnMapTile>::value, "the map frees its tiles without destroying them");

RnMap::~RnMap() { daxFreeLarge(tiles_); }

// The self check matters: allocate clears this map first, which would free the very tiles being
// copied.
RnMap& RnMap::operator=(const RnMap& other) {
    if (this == &other) return *this;
    allocate(other.side_);
    std::uninitialized_copy_n(other.tiles_, static_cast<size_t>(side_) * side_, tiles_);
    road_graph_ = other.road_graph_;
    return *this;
}

void RnMap::allocate(unsigned n) {
    // Clearing first frees any old block, so n = 0 leaves an empty map with a null block.
    clear();
    if (n == 0) return;
    void* block = daxAllocLarge(static_cast<size_t>(n) * n * sizeof(RnMapTile));
    if (!block) daxRaiseError("not enough memory for a map of size %u", n);
    tiles_ = static_cast<RnMapTile*>(block);
    side_ = n;
}

void RnMap::clear() {
    // The tiles are plain data: nothing to destroy.
    daxFreeLarge(tiles_);
    tiles_ = nullptr;
    side_ = 0;
    road_graph_.clear();
}

// Reports each tile of the footprint. Example: anchor (5, 7) with w = 2, h = 3 covers x 4..5 and y
// 5..7, six calls.
void RnMap::footprintChanged(int x, int y, int16_t w, int16_t h) {
    for (int i = x - w + 1; i <= x; ++i) {
        for (int j = y - h + 1; j <= y; ++j) objectChanged(i, j);
    }
}

// Every footprint tile must be free; each gets the building id and loses its second image and
// walkable bit, while only the anchor gets the two images.
void RnMap::placeBuilding(const RnObjectID& oid, int x, int y, int16_t w, int16_t h, const char* first_image,
                          const char* second_image) {
    DAX_ASSERT_AT(isAreaOnMap(x, y, w, h), kSrc, __LINE__);
    for (int i = x - w + 1; i <= x; ++i) {
        for (int j = y - h + 1; j <= y; ++j) {
            RnMapTile& tile = RnMap::tile(i, j);
            DAX_ASSERT_AT(tile.isTileFree(), kSrc, __LINE__);
            tile.oid_ = oid;
            tile.second_bmp_idx_ = kDaxNoBitmap;
            tile.flags_ = static_cast<uint16_t>(tile.flags_ & ~kRnTileWalkable);
        }
    }
    RnMapTile& anchor = tile(x, y);
    anchor.gnd_bmp_idx_ = randomImage(first_image);
    anchor.second_bmp_idx_ = randomImage(second_image);
    footprintChanged(x, y, w, h);
}

// Checks that the whole footprint belongs to oid, then redraws only the anchor: a null name keeps
// that image, any other draws a new variant. No objectChanged is sent here.
void RnMap::setBuildingImages(const RnObjectID& oid, int x, int y, int16_t w, int16_t h, const char* first_image,
                              const char* second_image) {
    DAX_ASSERT_AT(isAreaOnMap(x, y, w, h), kSrc, __LINE__);
    for (int i = x - w + 1; i <= x; ++i) {
        for (int j = y - h + 1; j <= y; ++j) {
            const RnMapTile& tile = RnMap::tile(i, j);
            DAX_ASSERT_AT(!tile.isTileFree(), kSrc, __LINE__);
            DAX_ASSERT_AT(tile.oid_ == oid, kSrc, __LINE__);
        }
    }
    RnMapTile& anchor = tile(x, y);
    if (first_image) anchor.gnd_bmp_idx_ = randomImage(first_image);
    if (second_image) anchor.second_bmp_idx_ = randomImage(second_image);
}

void RnMap::resetArea(int x, int y, int16_t w, int16_t h) {
    DAX_ASSERT_AT(isAreaOnMap(x, y, w, h), kSrc, __LINE__);
    for (int i = x - w + 1; i <= x; ++i) {
        for (int j = y - h + 1; j <= y; ++j) tile(i, j).resetToTerrain();
    }
    footprintChanged(x, y, w, h);
}

bool RnMap::isAreaOnMap(int x, int y, int16_t w, int16_t h) const {
    // Zero or negative sizes are never on the map; otherwise only the two opposite corners are
    // checked.
    if (w <= 0 || h <= 0) return false;
    return isOnMap(x, y) && isOnMap(x - w + 1, y - h + 1);
}

bool RnMap::isAreaFree(int x, int y, int16_t w, int16_t h) const {
    if (!isAreaOnMap(x, y, w, h)) return false;
    for (int i = x - w + 1; i <= x; ++i) {
        for (int j = y - h + 1; j <= y; ++j) {
            if (!tile(i, j).isTileFree()) return false;
        }
    }
    return true;
}

uint16_t RnMap::resourceMaskAt(int x, int y) const {
    int16_t t = tile(x, y).terrain_idx_;
    const auto& terrains = grn_game.terrains();
    // A terrain index outside the table yields an empty mask, as for terrain without resources.
    if (t < 0 || static_cast<size_t>(t) >= terrains.size()) return 0;
    return static_cast<uint16_t>(terrains[t].resource_mask_);
}

// Each tile must be on the map and, unless allow_occupied, free; it then needs the
// buildings-allowed flag unless a nonzero resource_mask matches its terrain. With w or h at zero
// or less the answer is true.
bool RnMap::canBuildArea(int x, int y, int16_t w, int16_t h, bool allow_occupied, uint16_t resource_mask) const {
    for (int i = x - w + 1; i <= x; ++i) {
        for (int j = y - h + 1; j <= y; ++j) {
            if (!isOnMap(i, j)) return false;
            const RnMapTile& tile = RnMap::tile(i, j);
            if (!allow_occupied && !tile.isTileFree()) return false;
            if (resource_mask != 0 && (resourceMaskAt(i, j) & resource_mask) != 0) continue;
            if ((tile.flags_ & kRnTileBuildingsAllowed) == 0) return false;
        }
    }
    return true;
}

// Like canBuildArea with the mask always applied, but at least one tile must lie on a matching
// resource, else false.
bool RnMap::canBuildPartlyOnResource(uint16_t resource_mask, int x, int y, int16_t w, int16_t h,
                                     bool allow_occupied) const {
    bool on_resource = false;
    for (int i = x - w + 1; i <= x; ++i) {
        for (int j = y - h + 1; j <= y; ++j) {
            if (!isOnMap(i, j)) return false;
            const RnMapTile& tile = RnMap::tile(i, j);
            if (!allow_occupied && !tile.isTileFree()) return false;
            if ((resourceMaskAt(i, j) & resource_mask) != 0) {
                on_resource = true;
                continue;
            }
            if ((tile.flags_ & kRnTileBuildingsAllowed) == 0) return false;
        }
    }
    return on_resource;
}

bool RnMap::canBuildOnResource(uint16_t resource_mask, int x, int y, int16_t w, int16_t h,
                               bool allow_occupied) const {
    for (int i = x - w + 1; i <= x; ++i) {
        for (int j = y - h + 1; j <= y; ++j) {
            if (!isOnMap(i, j)) return false;
            if (!allow_occupied && !tile(i, j).isTileFree()) return false;
            if ((resourceMaskAt(i, j) & resource_mask) == 0) return false;
        }
    }
    return true;
}

bool RnMap::canBuildNextToResource(uint16_t resource_mask, int x, int y, int16_t w, int16_t h,
                                   bool allow_occupied) const {
    // The area itself must be buildable without resource exemption, then the tiles sharing an edge
    // with it are searched.
    if (!canBuildArea(x, y, w, h, allow_occupied, 0)) return false;
    auto wanted = [&](int i, int j) { return isOnMap(i, j) && (resourceMaskAt(i, j) & resource_mask) != 0; };
    for (int i = x - w + 1; i <= x; ++i) {
        if (wanted(i, y - h) || wanted(i, y + 1)) return true;
    }
    // Corners are not checked. Example: anchor (5, 5), w = 2, h = 1 tests rows y = 4 and y = 6 at
    // x 4..5, then x = 3 and x = 6 at y = 5.
    for (int i : {x - w, x + 1}) {
        for (int j = y - h + 1; j <= y; ++j) {
            if (wanted(i, j)) return true;
        }
    }
    return false;
}

// Collects road tiles sharing an edge with the footprint, corners excluded: the row at y + 1, the
// row at y - h, the column at x + 1, then the column at x - w; out is emptied first.
void RnMap::adjacentRoads(std::vector<DaxMapPositionI>& out, int x, int y, int16_t w, int16_t h) const {
    out.clear();
    auto take = [&](int i, int j) {
        if (isOnMap(i, j) && tile(i, j).oid_.kind_ == RnIdBldRoad) out.emplace_back(i, j);
    };
    for (int i = x; i >= x - w + 1; --i) take(i, y + 1);
    for (int i = x; i >= x - w + 1; --i) take(i, y - h);
    for (int j = y; j >= y - h + 1; --j) take(x + 1, j);
    for (int j = y; j >= y - h + 1; --j) take(x - w, j);
}
