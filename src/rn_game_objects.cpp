// Lookups of the game object: records by index, by kind and by script id,
// objects by id, and the rectangle selection.
#include "dax2/dax_error.h"
#include "rn_bld_bldr.h"
#include "rn_bld_deco.h"
#include "rn_bld_hous.h"
#include "rn_bld_mrkt.h"
#include "rn_bld_prod.h"
#include "rn_bld_road.h"
#include "rn_bld_serv.h"
#include "rn_bld_stor.h"
#include "rn_game.h"
#include "rn_map.h"
#include "rn_wlk_bldr.h"
#include "rn_wlk_mrkt.h"
#include "rn_wlk_prod.h"
#include "rn_wlk_serv.h"
#include "rn_wlk_stor.h"

namespace {

// Source name passed with __LINE__ to every DAX_ASSERT_AT in this file, so a failed index or kind
// check reports where it was raised.
const char* const kSrc = "src/rn_game_objects";
// The rectangle selection reports its checks under the game object's own
// source name, as the other player actions of the game object do.
const char* const kSrcGame = "src/rn_game";

}  // namespace

// Table vectors.
std::vector<RnResource>& RnGame::resources() { return resources_.records(); }
// Each accessor returns the table's own record vector by reference, not a copy; a type_idx_ held
// in an object id is used as a position in these vectors, so it only stays meaningful while
// records are not reordered or removed.
std::vector<RnTerrain>& RnGame::terrains() { return terrains_.records(); }
const std::vector<RnTerrain>& RnGame::terrains() const { return terrains_.records(); }
std::vector<RnPeoplType>& RnGame::peoplTypes() { return peopl_types_.records(); }
std::vector<RnGoodsType>& RnGame::goodsTypes() { return goods_types_.records(); }
std::vector<RnWalkerBldrType>& RnGame::bldrWalkerTypes() { return bldr_walker_types_.records(); }
std::vector<RnWalkerMrktType>& RnGame::mrktWalkerTypes() { return mrkt_walker_types_.records(); }
std::vector<RnWalkerProdType>& RnGame::prodWalkerTypes() { return prod_walker_types_.records(); }
std::vector<RnWalkerServType>& RnGame::servWalkerTypes() { return serv_walker_types_.records(); }
std::vector<RnWalkerStorType>& RnGame::storWalkerTypes() { return stor_walker_types_.records(); }
std::vector<RnBldrType>& RnGame::bldrTypes() { return bldr_types_.records(); }
std::vector<RnDecoType>& RnGame::decoTypes() { return deco_types_.records(); }
std::vector<RnHousType>& RnGame::housTypes() { return hous_types_.records(); }
std::vector<RnMrktType>& RnGame::mrktTypes() { return mrkt_types_.records(); }
std::vector<RnProdType>& RnGame::prodTypes() { return prod_types_.records(); }
std::vector<RnRoadType>& RnGame::roadTypes() { return road_types_.records(); }
std::vector<RnServType>& RnGame::servTypes() { return serv_types_.records(); }
std::vector<RnStorType>& RnGame::storTypes() { return stor_types_.records(); }

// Records by index: a bad index is a program error.
#define RN_RECORD_BY_INDEX(Type, Name, member)                                 \
    Type& RnGame::Name(int16_t idx) {                                          \
        DAX_ASSERT_AT(idx>=0 && (size_t)idx<member.size(), kSrc, __LINE__);    \
        return member[static_cast<size_t>(idx)];                               \
    }
// Each expansion checks idx>=0 before casting to size_t, so a negative index is caught rather than
// becoming a huge unsigned one; for a table of 4 records, bldrWalkerType(4) or bldrWalkerType(-1)
// both fail the assertion.
RN_RECORD_BY_INDEX(RnWalkerBldrType, bldrWalkerType, bldr_walker_types_)
RN_RECORD_BY_INDEX(RnWalkerMrktType, mrktWalkerType, mrkt_walker_types_)
RN_RECORD_BY_INDEX(RnWalkerProdType, prodWalkerType, prod_walker_types_)
RN_RECORD_BY_INDEX(RnWalkerServType, servWalkerType, serv_walker_types_)
RN_RECORD_BY_INDEX(RnWalkerStorType, storWalkerType, stor_walker_types_)
RN_RECORD_BY_INDEX(RnResource, resource, resources_)
RN_RECORD_BY_INDEX(RnTerrain, terrain, terrains_)
RN_RECORD_BY_INDEX(RnPeoplType, peoplType, peopl_types_)
RN_RECORD_BY_INDEX(RnGoodsType, goodsType, goods_types_)
RN_RECORD_BY_INDEX(RnBldrType, bldrType, bldr_types_)
RN_RECORD_BY_INDEX(RnDecoType, decoType, deco_types_)
RN_RECORD_BY_INDEX(RnHousType, housType, hous_types_)
RN_RECORD_BY_INDEX(RnMrktType, mrktType, mrkt_types_)
RN_RECORD_BY_INDEX(RnProdType, prodType, prod_types_)
RN_RECORD_BY_INDEX(RnRoadType, roadType, road_types_)
RN_RECORD_BY_INDEX(RnServType, servType, serv_types_)
RN_RECORD_BY_INDEX(RnStorType, storType, stor_types_)
#undef RN_RECORD_BY_INDEX

const RnTerrain& RnGame::terrain(int16_t idx) const {
    // The macro above only produces non-const accessors, so the const terrain lookup repeats the
    // same bounds check for const callers.
    DAX_ASSERT_AT(idx>=0 && (size_t)idx<terrains_.size(), kSrc, __LINE__);
    return terrains_[static_cast<size_t>(idx)];
}

// Calls fn with the table of a road or building kind (1 to 8), or of a walker
// kind (16 to 20), and returns what it returns; none for any other kind.
template <class Game, class Fn, class R>
R RnGame::onBuildingTable(Game& game, int kind, Fn fn, R none) {
    // Every table has its own record type, so fn must be a generic lambda; the return type R is
    // fixed by the type of none, which makes all branches convert to one type. Game is a template
    // parameter so const and non-const callers share this one switch. Example: kind RnIdBldDeco
    // calls fn(deco_types_).
    switch (kind) {
        case RnIdBldRoad: return fn(game.road_types_);
        case RnIdBldHous: return fn(game.hous_types_);
        case RnIdBldServ: return fn(game.serv_types_);
        case RnIdBldStor: return fn(game.stor_types_);
        case RnIdBldProd: return fn(game.prod_types_);
        case RnIdBldMrkt: return fn(game.mrkt_types_);
        case RnIdBldDeco: return fn(game.deco_types_);
        case RnIdBldBldr: return fn(game.bldr_types_);
        default: return none;
    }
}

// Walker kinds only; a building kind falls to default here, just as a walker kind does in
// onBuildingTable, so a caller can try one switch and then the other.
template <class Game, class Fn, class R>
R RnGame::onWalkerTable(Game& game, int kind, Fn fn, R none) {
    switch (kind) {
        case RnIdWlkServ: return fn(game.serv_walker_types_);
        case RnIdWlkProd: return fn(game.prod_walker_types_);
        case RnIdWlkMrkt: return fn(game.mrkt_walker_types_);
        case RnIdWlkStor: return fn(game.stor_walker_types_);
        case RnIdWlkBldr: return fn(game.bldr_walker_types_);
        default: return none;
    }
}

// Type indices split into two ranges: below kExtraTypeBase they are positions in the kind's table,
// and from kExtraTypeBase up they name types registered by addExtraBuildingType. Example:
// kExtraTypeBase+2 gives extra_building_types_[2], but only if that type's kind() equals the kind
// asked for; otherwise nullptr.
RnGenericBuildingType* RnGame::buildingTypeAt(int kind, int type_idx) {
    if (type_idx >= kExtraTypeBase) {
        size_t i = static_cast<size_t>(type_idx - kExtraTypeBase);
        if (i >= extra_building_types_.size() || extra_building_types_[i]->kind() != kind) return nullptr;
        return extra_building_types_[i];
    }
    // isIndex turns a bad table index into nullptr instead of an assertion, so this lookup can be
    // used on indices read from files.
    auto pick = [type_idx](auto& table) -> RnGenericBuildingType* {
        return table.isIndex(type_idx) ? &table[static_cast<size_t>(type_idx)] : nullptr;
    };
    // The cast of nullptr fixes R as the base pointer type, so each table's record pointer
    // converts to it in the lambda.
    return onBuildingTable(*this, kind, pick, static_cast<RnGenericBuildingType*>(nullptr));
}

// Walkers have no registered extra types, so only the table range exists here; an unknown kind or
// bad index gives nullptr.
RnWalkerGenericType* RnGame::walkerTypeAt(int kind, int type_idx) {
    auto pick = [type_idx](auto& table) -> RnWalkerGenericType* {
        return table.isIndex(type_idx) ? &table[static_cast<size_t>(type_idx)] : nullptr;
    };
    return onWalkerTable(*this, kind, pick, static_cast<RnWalkerGenericType*>(nullptr));
}

// Returns nullptr for a kind outside the building tables, a bad type index or an instance index
// with no building. When building_index_ is off, or for a registered extra type, the lookup goes
// through the type's findInstance instead.
RnGenericBuilding* RnGame::buildingAt(const RnObjectID& oid) {
    // Straight to the instance list's table of live buildings, past the
    // type's virtual lookup (the test types beyond the tables have none).
    if (grn_caches.building_index_ && oid.type_idx_ < kExtraTypeBase) {
        auto pick = [&oid](auto& table) -> RnGenericBuilding* {
            if (!table.isIndex(oid.type_idx_)) return nullptr;
            return table[static_cast<size_t>(oid.type_idx_)].instances_.find(oid.bld_idx_);
        };
        return onBuildingTable(*this, oid.kind_, pick, static_cast<RnGenericBuilding*>(nullptr));
    }
    // Fallback path; buildingTypeAt already returns nullptr for a mismatched kind or index, so
    // only a found type is asked for the instance.
    RnGenericBuildingType* type = buildingTypeAt(oid.kind_, oid.type_idx_);
    return type ? type->findInstance(oid.bld_idx_) : nullptr;
}

// Walker instances are resolved through rnLiveInstance on the type's instance list; a kind outside
// the walker tables or a bad type index gives nullptr.
RnWalkerGeneric* RnGame::walkerAt(const RnObjectID& oid) {
    auto pick = [&oid](auto& table) -> RnWalkerGeneric* {
        if (!table.isIndex(oid.type_idx_)) return nullptr;
        return rnLiveInstance(table[static_cast<size_t>(oid.type_idx_)].instances_, oid.bld_idx_);
    };
    return onWalkerTable(*this, oid.kind_, pick, static_cast<RnWalkerGeneric*>(nullptr));
}

// The assertion catches a non-building kind as a program error; a building kind with an unknown
// index is reported through daxRaiseError with kind and index, e.g. "[3:12]".
RnGenericBuildingType& RnGame::buildingType(const RnObjectTypeID& otx) {
    DAX_ASSERT_AT(otx.isRoadOrBuilding(), kSrc, __LINE__);
    // Kinds 9 to 15 have no table; an index from a file may name no record.
    RnGenericBuildingType* type = buildingTypeAt(otx.kind_, otx.type_idx_);
    if (!type) daxRaiseError("building type not found: [%hd:%hd]", otx.kind_, otx.type_idx_);
    return *type;
}

// Same lookup as buildingType, but with the id taken from a map tile; the tile must hold a road or
// building.
RnGenericBuildingType& RnGame::buildingTypeOfTile(const RnMapTile& tile) {
    DAX_ASSERT_AT(tile.oid_.isRoadOrBuilding(), kSrc, __LINE__);
    RnGenericBuildingType* type = buildingTypeAt(tile.oid_.kind_, tile.oid_.type_idx_);
    if (!type) daxRaiseError("building type not found: [%hd:%hd]", tile.oid_.kind_, tile.oid_.type_idx_);
    return *type;
}

// Decodes a packed word into an object id and hands fn the matching instance list and instance
// index. Building tables are tried first; when they give nullptr, the walker tables are tried. For
// a building kind the walker switch returns none, so the second try only finds something for
// walker kinds.
template <class Fn>
const void* RnGame::onInstances(uint64_t word, Fn fn) {
    const RnObjectID oid = RnObjectID::fromWord(word);
    auto at = [&oid, &fn](auto& table) -> const void* {
        if (!table.isIndex(oid.type_idx_)) return nullptr;
        return fn(table[static_cast<size_t>(oid.type_idx_)].instances_, oid.bld_idx_);
    };
    const void* found = onBuildingTable(*this, oid.kind_, at, static_cast<const void*>(nullptr));
    return found ? found : onWalkerTable(*this, oid.kind_, at, static_cast<const void*>(nullptr));
}

// Only a cache hint: an id that resolves to nothing is skipped, and the result of any later lookup
// does not depend on this call.
void RnGame::prefetchCell(uint64_t word) {
    const void* at = onInstances(word, [](auto& list, int32_t idx) -> const void* { return list.cellOf(idx); });
    if (at) __builtin_prefetch(at);
}

// Two hints 64 bytes apart, so an object that spans a 64-byte boundary has both lines requested; a
// null peek is skipped.
void RnGame::prefetchObject(uint64_t word) {
    const void* at = onInstances(word, [](auto& list, int32_t idx) -> const void* { return list.peek(idx); });
    if (at) {
        __builtin_prefetch(at);
        __builtin_prefetch(static_cast<const char*>(at) + 64);
    }
}

// Mirrors buildingType for walker kinds: a kind check by assertion, an unknown index reported
// through daxRaiseError.
RnWalkerGenericType& RnGame::walkerType(const RnObjectTypeID& otx) {
    DAX_ASSERT_AT(otx.isWalker(), kSrc, __LINE__);
    RnWalkerGenericType* type = walkerTypeAt(otx.kind_, otx.type_idx_);
    if (!type) daxRaiseError("walker type not found: [%hd:%hd]", otx.kind_, otx.type_idx_);
    return *type;
}

// Script id -> index, raising for an unknown id.
#define RN_INDEX_OF_ID(Name, member, message)          \
    int16_t RnGame::Name(int32_t id) const {           \
        int16_t idx = member.find(id);                 \
        if (idx < 0) daxRaiseError(message, id);       \
        return idx;                                    \
    }
// Each expansion maps a script id to a table position; find gives a negative value for an unknown
// id, which becomes an error naming the id.
RN_INDEX_OF_ID(resourceIdx, resources_, "resource %d not found")
RN_INDEX_OF_ID(terrainIdx, terrains_, "terrain %d not found")
RN_INDEX_OF_ID(peoplTypeIdx, peopl_types_, "people type %d not found")
RN_INDEX_OF_ID(goodsTypeIdx, goods_types_, "goods type %d not found")
RN_INDEX_OF_ID(bldrWalkerTypeIdx, bldr_walker_types_, "bldr walker type %d not found")
RN_INDEX_OF_ID(mrktWalkerTypeIdx, mrkt_walker_types_, "mrkt walker type %d not found")
RN_INDEX_OF_ID(servWalkerTypeIdx, serv_walker_types_, "serv walker type %d not found")
RN_INDEX_OF_ID(bldrTypeIdx, bldr_types_, "bldr type %d not found")
RN_INDEX_OF_ID(decoTypeIdx, deco_types_, "deko type %d not found")
RN_INDEX_OF_ID(housTypeIdx, hous_types_, "house type %d not found")
RN_INDEX_OF_ID(mrktTypeIdx, mrkt_types_, "market type %d not found")
RN_INDEX_OF_ID(prodTypeIdx, prod_types_, "production type %d not found")
RN_INDEX_OF_ID(roadTypeIdx, road_types_, "road type %d not found")
RN_INDEX_OF_ID(servTypeIdx, serv_types_, "service type %d not found")
RN_INDEX_OF_ID(storTypeIdx, stor_types_, "storage type %d not found")
#undef RN_INDEX_OF_ID

int16_t RnGame::findBldrWalkerTypeIdx(int32_t id) const { return bldr_walker_types_.find(id); }
// Non-raising variants return find's result unchanged, so a negative value means the id is absent
// and the caller decides what to do.
int16_t RnGame::findMrktWalkerTypeIdx(int32_t id) const { return mrkt_walker_types_.find(id); }
int16_t RnGame::findProdWalkerTypeIdx(int32_t id) const { return prod_walker_types_.find(id); }
int16_t RnGame::findServWalkerTypeIdx(int32_t id) const { return serv_walker_types_.find(id); }
int16_t RnGame::findStorWalkerTypeIdx(int32_t id) const { return stor_walker_types_.find(id); }
int16_t RnGame::findBldrTypeIdx(int32_t id) const { return bldr_types_.find(id); }
int16_t RnGame::findDecoTypeIdx(int32_t id) const { return deco_types_.find(id); }
int16_t RnGame::findHousTypeIdx(int32_t id) const { return hous_types_.find(id); }
int16_t RnGame::findMrktTypeIdx(int32_t id) const { return mrkt_types_.find(id); }
int16_t RnGame::findProdTypeIdx(int32_t id) const { return prod_types_.find(id); }
int16_t RnGame::findRoadTypeIdx(int32_t id) const { return road_types_.find(id); }
int16_t RnGame::findServTypeIdx(int32_t id) const { return serv_types_.find(id); }
int16_t RnGame::findStorTypeIdx(int32_t id) const { return stor_types_.find(id); }

// The unsigned id is cast to int32_t to match the tables' keys. The building tables are searched
// first and then the walker tables. Example: kind RnIdWlkProd gives -1 from the building switch,
// then the walker switch searches prod_walker_types_. An id found in neither is raised.
int16_t RnGame::typeIdxOfKey(int kind, unsigned id) const {
    auto find = [key = static_cast<int32_t>(id)](const auto& table) { return table.find(key); };
    int16_t idx = onBuildingTable(*this, kind, find, static_cast<int16_t>(-1));
    if (idx < 0) idx = onWalkerTable(*this, kind, find, static_cast<int16_t>(-1));
    if (idx < 0) daxRaiseError("type index not found for type %d,%u", kind, id);
    return idx;
}

// The non-const entry reuses the const search and drops const from the result; the object it is
// called on is non-const here.
RnGenericBuildingType* RnGame::findBuildingType(int kind, int id) {
    return const_cast<RnGenericBuildingType*>(findBuildingTypeConst(kind, id));
}

// Searches by script id, not by index; an unknown kind or id gives nullptr. Registered extra types
// are not searched.
const RnGenericBuildingType* RnGame::findBuildingTypeConst(int kind, int id) const {
    auto pick = [id](const auto& table) -> const RnGenericBuildingType* {
        int16_t idx = table.find(id);
        return idx < 0 ? nullptr : &table[static_cast<size_t>(idx)];
    };
    return onBuildingTable(*this, kind, pick, static_cast<const RnGenericBuildingType*>(nullptr));
}

// Instances of one kind: the kind is a program error, the type index must
// name a record and the instance list refuses a free slot or a bad index
// (the table of live buildings finds the live ones, the list refuses).
#define RN_INSTANCE_BY_OID(Type, Name, kind, typeAccess)                        \
    Type& RnGame::Name(const RnObjectID& oid) {                                  \
        DAX_ASSERT_AT(oid.id()==kind, kSrc, __LINE__);                           \
        auto& list = typeAccess(oid.type_idx_).instances_;                       \
        if (grn_caches.building_index_) {                                        \
            if (Type* found = list.find(oid.bld_idx_)) return *found;            \
        }                                                                        \
        return list[oid.bld_idx_];                                               \
    }
// typeAccess is the asserting index accessor, so a bad type index stops at its assertion before
// the instance list is touched.
RN_INSTANCE_BY_OID(RnBldr, bldrByOid, RnIdBldBldr, bldrType)
RN_INSTANCE_BY_OID(RnDeco, decoByOid, RnIdBldDeco, decoType)
RN_INSTANCE_BY_OID(RnHous, housByOid, RnIdBldHous, housType)
RN_INSTANCE_BY_OID(RnMrkt, mrktByOid, RnIdBldMrkt, mrktType)
RN_INSTANCE_BY_OID(RnProd, prodByOid, RnIdBldProd, prodType)
RN_INSTANCE_BY_OID(RnRoad, roadByOid, RnIdBldRoad, roadType)
RN_INSTANCE_BY_OID(RnServ, servByOid, RnIdBldServ, servType)
RN_INSTANCE_BY_OID(RnStor, storByOid, RnIdBldStor, storType)
#undef RN_INSTANCE_BY_OID

RnGenericBuilding& RnGame::buildingByOid(const RnObjectID& oid) {
    // Goes through buildingAt, so the table of live buildings is used when building_index_ is on.
    DAX_ASSERT_AT(oid.isRoadOrBuilding(), kSrc, __LINE__);
    RnGenericBuilding* b = buildingAt(oid);
    if (!b) daxRaiseError("building not found: [%hd:%hd,%d]", oid.kind_, oid.type_idx_, oid.bld_idx_);
    return *b;
}

// Kind is checked by assertion; a missing walker is reported with kind, type index and instance
// index.
RnWalkerGeneric& RnGame::walkerByOid(const RnObjectID& oid) {
    DAX_ASSERT_AT(oid.isWalker(), kSrc, __LINE__);
    RnWalkerGeneric* w = walkerAt(oid);
    if (!w) daxRaiseError("walker not found: [%hd:%hd,%d]", oid.kind_, oid.type_idx_, oid.bld_idx_);
    return *w;
}

// Relies on building kinds and walker kinds each forming one contiguous range; the kinds between
// them, and any others, give nullptr.
RnGenericObject* RnGame::objectByOid(const RnObjectID& oid) {
    if (oid.kind_ >= RnIdBldRoad && oid.kind_ <= RnIdBldBldr) return buildingAt(oid);
    if (oid.kind_ >= RnIdWlkServ && oid.kind_ <= RnIdWlkBldr) return walkerAt(oid);
    return nullptr;
}

// Unknown kinds are never alive; a walker is alive exactly when walkerAt finds it.
bool RnGame::isObjectAlive(const RnObjectID& oid) {
    if (oid.kind_ >= RnIdBldRoad && oid.kind_ <= RnIdBldBldr) {
        RnGenericBuilding* b = buildingAt(oid);
        if (!b) return false;
        // A road is alive while it stands; other buildings also not as ruins.
        return oid.kind_ == RnIdBldRoad || !b->isDestroyed();
    }
    if (oid.kind_ >= RnIdWlkServ && oid.kind_ <= RnIdWlkBldr) return walkerAt(oid) != nullptr;
    return false;
}

// Same test as isObjectAlive, but returns the building so the caller need not look it up again; a
// ruin of any kind but road gives nullptr.
RnGenericBuilding* RnGame::liveBuilding(const RnObjectID& oid) {
    if (oid.kind_ < RnIdBldRoad || oid.kind_ > RnIdBldBldr) return nullptr;
    RnGenericBuilding* b = buildingAt(oid);
    if (!b || (oid.kind_ != RnIdBldRoad && b->isDestroyed())) return nullptr;
    return b;
}

// Only the address is stored, so the caller keeps ownership and the type must outlive its
// registration. The returned index is kExtraTypeBase plus the type's position: the first
// registered type gets kExtraTypeBase itself, and buildingTypeAt maps it back.
int16_t RnGame::addExtraBuildingType(RnGenericBuildingType& type) {
    DAX_ASSERT_AT(type.kind() >= RnIdBldRoad && type.kind() <= RnIdBldBldr, kSrc, __LINE__);
    extra_building_types_.push_back(&type);
    return static_cast<int16_t>(kExtraTypeBase + extra_building_types_.size() - 1);
}

void RnGame::releaseWalkers(const RnObjectID& building) {
    // Walkers that search for targets look for another; those that carry
    // goods to it give up.
    auto searching = [&building](auto& table) {
        // For every type in the table, the walkers belonging to the building are removed first,
        // then the building is dropped as a search target.
        for (auto& type : table.records()) {
            type.removeWalkersOf(building);
            type.dropTarget(building);
        }
    };
    auto carrying = [&building](auto& table) {
        // Carrying families remove the building's own walkers, then recall the walkers that are
        // heading to it.
        for (auto& type : table.records()) {
            type.removeWalkersOf(building);
            type.recallWalkersTo(building);
        }
    };
    searching(bldr_walker_types_);
    searching(mrkt_walker_types_);
    searching(serv_walker_types_);
    carrying(prod_walker_types_);
    carrying(stor_walker_types_);
}

// Corners may be given in any order and are both included. Returns -1 when either corner is off
// the map, otherwise the selection's total cost.
int32_t RnGame::selectBuildingsInRect(RnSelection& selection, int x0, int y0, int x1, int y1) {
    // Cleared before the map check, so a -1 result still leaves an empty selection.
    selection.clearEntries();
    DAX_ASSERT_AT(selection.isValid(), kSrcGame, __LINE__);
    if (!grn_map.isOnMap(x0, y0) || !grn_map.isOnMap(x1, y1)) return -1;
    // Step direction follows the corner order. Example: x0=5, x1=3 gives sx=-1 and visits 5, 4, 3.
    int sx = x1 < x0 ? -1 : 1;
    int sy = y1 < y0 ? -1 : 1;
    // The open loops break only after the far corner has been handled, which includes x1 and y1
    // and ends in either direction without a comparison that depends on the sign.
    for (int y = y0;; y += sy) {
        for (int x = x0;; x += sx) {
            const RnMapTile& tile = grn_map.tile(x, y);
            if (tile.oid_.kind_ >= RnIdBldRoad && tile.oid_.kind_ <= RnIdBldBldr) {
                // Every tile a building covers is visited, so a building spanning several tiles
                // reaches selection.add once per tile.
                RnGenericBuildingType& type = buildingTypeOfTile(tile);
                RnGenericBuilding* b = type.findInstance(tile.oid_.bld_idx_);
                // A tile whose instance is not found adds nothing; the position passed is the
                // building's own map position, not the tile's.
                if (b) selection.add(tile.oid_, type, b->pos_on_map_.x, b->pos_on_map_.y);
            }
            if (x == x1) break;
        }
        if (y == y1) break;
    }
    return selection.totalCost();
}
