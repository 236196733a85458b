// Status, tile, tooltip and dialog texts of the running world.
#include "rn_game_infostr.h"

#include "dax2/dax_bitmap.h"
#include "dax2/dax_clock.h"
#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "rn_bld_bldr.h"
#include "rn_bld_deco.h"
#include "rn_bld_hous.h"
#include "rn_bld_mrkt.h"
#include "rn_bld_prod.h"
#include "rn_bld_road.h"
#include "rn_bld_serv.h"
#include "rn_bld_stor.h"
#include "rn_bld_texts.h"
#include "rn_game.h"
#include "rn_map.h"
#include "rn_wlk_bldr.h"
#include "rn_wlk_mrkt.h"
#include "rn_wlk_serv.h"

namespace {

// Source tag passed to DAX_ASSERT_AT and printed in the error text of an unknown resource
// placement.
const char* const kSrc = "src/rn_game_infostr";

// The buffer of the status and population lines.
std::string g_line;

// Every public text function returns this, which is the whole length of buf after appending, not
// the length of what the call appended.
int len(const std::string& buf) { return static_cast<int>(buf.size()); }

// Bounds check against the goods table; a negative index such as -1 fails, so callers can pass "no
// goods" safely.
bool isGoods(int16_t g) { return g >= 0 && static_cast<size_t>(g) < grn_game.goodsTypes().size(); }
const char* goodsName(int16_t g) { return rnGoodsName(g); }
// Falls back to 1 for an unknown goods type, so counts in lots times this value stay plain counts.
// Example: 3 stored lots of a goods with lot_size_ 5 count as 15.
int lotSize(int16_t g) { return isGoods(g) ? grn_game.goodsType(g).lot_size_ : 1; }
const char* peopleName(int16_t p) {
    return p >= 0 && static_cast<size_t>(p) < grn_game.peoplTypes().size() ? grn_game.peoplType(p).name_.c_str()
                                                                            : "??";
}

// What the workforce network of a people type reports: people assigned to
// workplaces, jobs offered and workers offered.
void workforceCounts(const RnPeoplType& ppl, int& assigned, int& jobs, int& workers) {
    assigned = ppl.workforce_.totalAssignments();
    jobs = ppl.workforce_.totalJobs();
    workers = ppl.workforce_.totalWorkers();
}

// Writes up to three parts from the totals. Example: assigned 5, jobs 8, workers 6 gives 2832 with
// 5, 2833 with the 3 unfilled jobs and 2834 with the 1 unassigned worker. A part whose count is
// zero or less is left out.
void appendWorkforce(std::string& buf, int assigned, int jobs, int workers) {
    if (assigned > 0) rnAppendMsg(buf, 2832, "d", assigned);
    if (assigned < jobs) rnAppendMsg(buf, 2833, "d", jobs - assigned);
    if (assigned < workers) rnAppendMsg(buf, 2834, "d", workers - assigned);
}

// The count line of a type: how many of it are built.
void appendCountLine(std::string& buf, const RnGenericBuildingType& type) {
    // Message 2152 takes the number of built instances first, then the type name.
    rnAppendMsg(buf, 2152, "ds", type.instanceCount(), type.name_.c_str());
}

// The material amount a simple building type lists for a goods type, 0
// when it lists none.
int materialNeed(const RnSimpleBuildingType& type, int16_t goods) {
    // Linear search over the type's material list; the first entry for the goods wins and any
    // later duplicate is ignored.
    for (const RnMaterialEntry& m : type.build_material_) {
        if (m.good_type_idx_ == goods) return m.amount_;
    }
    return 0;
}

// Rule 6 of the balance: what a simple building still needs of its
// building material m.
void materialBalance(const RnSimpleBuilding& b, int16_t goods, int m, DaxGameTime now, int& need) {
    // A goods type that is not in the building's material store adds nothing. Adding 0.9 before
    // truncating rounds up any fraction of 0.1 or more. Example: m 10 and amountAt 6.2 give
    // int(7.1) = 7, so need grows by 3. With 6.05 the result is int(6.95) = 6, so need grows by 4.
    // The assertion checks the stored amount_, not the amount at now.
    auto it = b.material_in_store_.find(goods);
    if (it == b.material_in_store_.end()) return;
    DAX_ASSERT_AT(m >= it->second.amount_, kSrc, __LINE__);
    need += m - static_cast<int>(it->second.amountAt(now) + 0.9f);
}

// The text id attached to a bitmap, -1 for none or no bitmap.
int imageTextId(int32_t id) {
    // An id passes when id / 2 is below the bitmap table size, which is the same test
    // appendImageName makes. Ids below 0 give -1.
    if (id < 0 || static_cast<size_t>(id / 2) >= dax_bitmaps.size()) return -1;
    return dax_bitmaps.textId(id);
}

void appendImageName(std::string& buf, const char* fmt, int32_t id) {
    // A bad id appends nothing at all. Otherwise fmt receives, in order, the id, the bitmap's name
    // and its variant.
    if (id < 0 || static_cast<size_t>(id / 2) >= dax_bitmaps.size()) return;
    const DaxBitmapKey& key = dax_bitmaps.name(id);
    rnAppendf(buf, fmt, id, key.name_.c_str(), key.variant_);
}

// --- build-menu tooltips -----------------------------------------------------

void appendWorkerReqs(std::string& buf, const std::vector<RnWorkerReq>& reqs) {
    // An empty list adds nothing. A single requirement goes on the label's own line; several each
    // go on their own "- " line.
    if (reqs.empty()) return;
    buf += '\n';
    rnAppendMsg(buf, 2186, "");
    if (reqs.size() == 1) {
        rnAppendf(buf, " %d %s", reqs[0].num_req_, peopleName(reqs[0].ppl_type_idx_));
        return;
    }
    for (const RnWorkerReq& r : reqs) rnAppendf(buf, "\n- %d %s", r.num_req_, peopleName(r.ppl_type_idx_));
}

// Used for markets and storages, which name one worker type and a count. It always writes the
// line, even when the count is 0.
void appendSingleWorkerReq(std::string& buf, int16_t ppl, int num) {
    buf += '\n';
    rnAppendMsg(buf, 2186, "");
    rnAppendf(buf, " %d %s", num, peopleName(ppl));
}

// Lists only the names of the goods, not the amounts.
void appendInputs(std::string& buf, const std::vector<RnGoodsAmount>& inputs) {
    if (inputs.empty()) return;
    buf += '\n';
    rnAppendMsg(buf, 2178, "");
    for (const RnGoodsAmount& g : inputs) rnAppendf(buf, "\n- %s", goodsName(g.good_type_idx_));
}

// Set order means ascending goods index. Entries outside the goods table, or whose goods type is
// not marked used, are skipped.
void appendUsedGoods(std::string& buf, const std::set<int16_t>& goods) {
    for (int16_t g : goods) {
        if (isGoods(g) && grn_game.goodsType(g).isUsed()) rnAppendf(buf, "\n- %s", goodsName(g));
    }
}

// The second line appears only when without_houses is non-zero; the builder tooltip passes 0, so
// it never shows there.
void appendWalkerReach(std::string& buf, int distance, int without_houses) {
    buf += '\n';
    rnAppendMsg(buf, 2190, "d", distance);
    if (without_houses != 0) {
        buf += '\n';
        rnAppendMsg(buf, 2191, "d", without_houses);
    }
}

// The shared head of the tooltips of the simple kinds: name, the cost (or
// why the type is not offered), the desirability effect. Returns false when
// the text ends there.
bool simpleHead(std::string& buf, const RnSimpleBuildingType& type, bool unused_prod) {
    // The deprecation notice takes precedence over the unused-production notice, and either one
    // replaces the cost. While none of the type is built, the tooltip stops after the notice. Once
    // some are built, it goes on without a cost so the player still sees their state.
    buf += type.name_;
    if (type.deprecated_) {
        buf += '\n';
        buf += rnMsg(2100);
        if (type.instanceCount() == 0) return false;
    } else if (unused_prod) {
        buf += '\n';
        buf += rnMsg(2129);
        if (type.instanceCount() == 0) return false;
    } else {
        rnAppendf(buf, "\n%s %d", rnMsg(2102).c_str(), type.cost_);
    }
    // Decorations skip the single own_attr_ line because decoTooltip prints their own pair of
    // values instead. An own_attr_ of 0 prints nothing for any kind.
    if (type.kind() != RnIdBldDeco) {
        if (type.own_attr_ > 0) rnAppendf(buf, "\n%s (%d)", rnMsg(2162).c_str(), type.own_attr_);
        if (type.own_attr_ < 0) rnAppendf(buf, "\n%s (%d)", rnMsg(2163).c_str(), type.own_attr_);
    }
    return true;
}

// Roads do not go through simpleHead: the name and cost are always written, and there is no
// deprecation check.
void roadTooltip(std::string& buf, const RnRoadType& type) {
    rnAppendf(buf, "%s\n%s %d\n", type.name_.c_str(), rnMsg(2102).c_str(), type.cost_);
    rnAppendMsg(buf, 2170, "");
    buf += '\n';
    appendCountLine(buf, type);
}

void houseTooltip(std::string& buf, const RnHousType& type) {
    // Like roads, houses skip simpleHead. The workforce summary is written only for a valid people
    // index, but the newline after it is added either way.
    rnAppendf(buf, "%s\n%s %d\n", type.name_.c_str(), rnMsg(2102).c_str(), type.cost_);
    rnAppendMsg(buf, 2171, "s", peopleName(type.ppl_type_idx_));
    buf += '\n';
    if (type.ppl_type_idx_ >= 0 && static_cast<size_t>(type.ppl_type_idx_) < grn_game.peoplTypes().size()) {
        rnPeopleWorkforceSummary(grn_game.peoplType(type.ppl_type_idx_), buf);
    }
    buf += '\n';
    appendCountLine(buf, type);
}

void servTooltip(std::string& buf, const RnServType& type) {
    if (!simpleHead(buf, type, false)) return;
    const bool walker = type.walker_type_idx_ >= 0 &&
                        static_cast<size_t>(type.walker_type_idx_) < grn_game.servWalkerTypes().size();
    buf += '\n';
    rnAppendMsg(buf, 2172, "s", walker ? grn_game.servWalkerType(type.walker_type_idx_).name_.c_str() : "??");
    appendWorkerReqs(buf, type.worker_reqs_);
    appendInputs(buf, type.needs_);
    if (walker) {
        const RnWalkerServType& wt = grn_game.servWalkerType(type.walker_type_idx_);
        appendWalkerReach(buf, wt.distance_to_return_, wt.tiles_without_houses_);
    }
    buf += '\n';
    rnServiceBlock(buf, type);
}

void prodTooltip(std::string& buf, const RnProdType& type) {
    // The unused notice applies only while the game-wide disable flag is set and this type's
    // used_flag_ is 0.
    const bool unused = grn_game.disable_unused_prod_ && type.used_flag_ == 0;
    if (!simpleHead(buf, type, unused)) return;
    appendWorkerReqs(buf, type.worker_reqs_);
    // Names are joined so the first gets no comma. Two outputs A and B give " A, B." after message
    // 2179.
    if (!type.output_goods_.empty()) {
        buf += '\n';
        rnAppendMsg(buf, 2179, "");
        bool first = true;
        for (const RnGoodsOutput& o : type.output_goods_) {
            rnAppendf(buf, "%s %s", first ? "" : ",", goodsName(o.good_type_idx_));
            first = false;
        }
        buf += '.';
    }
    // The resource block appears only for a valid resource index. The placement message follows
    // resource_bld_type_, and an unknown placement writes "Error:" with kSrc and this line's
    // number instead.
    if (type.resource_idx_ >= 0 && static_cast<size_t>(type.resource_idx_) < grn_game.resources().size()) {
        buf += '\n';
        rnAppendMsg(buf, 2180, "s", grn_game.resource(type.resource_idx_).name_.c_str());
        switch (type.resource_bld_type_) {
        case kRnResUnderBld:
            rnAppendMsg(buf, 2181, "");
            break;
        case kRnResNextToBld:
            rnAppendMsg(buf, 2182, "");
            break;
        case kRnResAroundBld:
            rnAppendMsg(buf, 2183, "");
            break;
        default:
            rnAppendf(buf, "Error: %s %d ", kSrc, __LINE__);
            break;
        }
        bool first = true;
        for (const RnTerrain& t : grn_game.terrains()) {
            // A terrain is listed when its resource_mask_ has the bit of the resource index set;
            // resource 2, for example, tests mask & 4. Message 2184 separates the names, and no
            // separator comes before the first.
            if ((t.resource_mask_ & (1 << type.resource_idx_)) == 0) continue;
            if (!first) rnAppendMsg(buf, 2184, "");
            rnAppendf(buf, " %s ", t.name_.c_str());
            first = false;
        }
        rnAppendMsg(buf, 2185, "");
    }
    appendInputs(buf, type.input_goods_);
    buf += '\n';
    appendCountLine(buf, type);
    // The goods lines carry no balance and no storage; an empty RnObjectID stands for "no storage
    // building".
    for (const RnGoodsOutput& o : type.output_goods_) {
        buf += '\n';
        rnGoodsLine(buf, o.good_type_idx_, RnObjectID(), true, false);
    }
    for (const RnGoodsAmount& g : type.input_goods_) {
        buf += '\n';
        rnGoodsLine(buf, g.good_type_idx_, RnObjectID(), false, false);
    }
}

void bldrTooltip(std::string& buf, const RnBldrType& type) {
    if (!simpleHead(buf, type, false)) return;
    appendWorkerReqs(buf, type.worker_reqs_);
    const bool walker = type.walker_type_idx_ >= 0 &&
                        static_cast<size_t>(type.walker_type_idx_) < grn_game.bldrWalkerTypes().size();
    buf += '\n';
    rnAppendMsg(buf, 2173, "s", walker ? grn_game.bldrWalkerType(type.walker_type_idx_).name_.c_str() : "??");
    // Lists the allowed goods filtered by appendUsedGoods, but the goods lines below cover every
    // allowed goods, used or not.
    appendUsedGoods(buf, type.goods_allowed_);
    if (walker) appendWalkerReach(buf, grn_game.bldrWalkerType(type.walker_type_idx_).distance_to_return_, 0);
    buf += '\n';
    appendCountLine(buf, type);
    for (int16_t g : type.goods_allowed_) {
        buf += '\n';
        rnGoodsLine(buf, g, RnObjectID(), false, false);
    }
}

void mrktTooltip(std::string& buf, const RnMrktType& type) {
    if (!simpleHead(buf, type, false)) return;
    // Markets and storages state their workers as a single type and count, not as a list.
    appendSingleWorkerReq(buf, type.worker_type_, type.num_workers_);
    buf += '\n';
    rnAppendMsg(buf, 2174, "");
    appendUsedGoods(buf, type.distribute_goods_);
    // The reach lines are shown only when the walker index lies in the market walker table.
    if (type.walker_type_idx_ >= 0 && static_cast<size_t>(type.walker_type_idx_) < grn_game.mrktWalkerTypes().size()) {
        const RnWalkerMrktType& wt = grn_game.mrktWalkerType(type.walker_type_idx_);
        appendWalkerReach(buf, wt.distance_to_return_, wt.tiles_without_houses_);
    }
    buf += '\n';
    appendCountLine(buf, type);
}

void storTooltip(std::string& buf, const RnStorType& type) {
    if (!simpleHead(buf, type, false)) return;
    appendSingleWorkerReq(buf, type.worker_type_, type.num_workers_);
    buf += '\n';
    rnAppendMsg(buf, 2175, "");
    // Storages have no walker line; only the distributed goods that are marked used are listed.
    appendUsedGoods(buf, type.distribute_goods_);
    buf += '\n';
    appendCountLine(buf, type);
}

void decoTooltip(std::string& buf, const RnDecoType& type) {
    if (!simpleHead(buf, type, false)) return;
    // Prints message 2176 with own_attr_act_ and own_attr_def_ in that order.
    rnAppendf(buf, "\n%s (%d, %d)", rnMsg(2176).c_str(), type.own_attr_act_, type.own_attr_def_);
    // A decoration with a valid service type names that service's walker. Otherwise it lists its
    // own goods as inputs. The goods lines after the count line are written in both cases.
    if (type.service_type_idx_ >= 0 && static_cast<size_t>(type.service_type_idx_) < grn_game.servTypes().size()) {
        const int16_t w = grn_game.servType(type.service_type_idx_).walker_type_idx_;
        const bool walker = w >= 0 && static_cast<size_t>(w) < grn_game.servWalkerTypes().size();
        buf += '\n';
        rnAppendMsg(buf, 2177, "s", walker ? grn_game.servWalkerType(w).name_.c_str() : "??");
    } else {
        appendInputs(buf, type.goods_);
    }
    buf += '\n';
    appendCountLine(buf, type);
    for (const RnGoodsAmount& g : type.goods_) {
        buf += '\n';
        rnGoodsLine(buf, g.good_type_idx_, RnObjectID(), false, false);
    }
}

// The first line of the service block: how well the receivers are served.
void appendServedLine(std::string& buf, const RnServType& type) {
    // countServedHouses fills both counters. Neither counter set gives 2159; only badly served
    // receivers give 2125 when none of this type is built, else 2126; only well served give 2127.
    // A mix gives 2128, with the well-served count first.
    int badly = 0;
    int well = 0;
    type.countServedHouses(badly, well);
    if (badly + well == 0) {
        rnAppendMsg(buf, 2159, "");
    } else if (well == 0) {
        rnAppendMsg(buf, type.instanceCount() == 0 ? 2125 : 2126, "d", badly);
    } else if (badly == 0) {
        rnAppendMsg(buf, 2127, "d", well);
    } else {
        rnAppendMsg(buf, 2128, "dd", well, badly);
    }
}

}  // namespace

const char* rnGoodsName(int16_t goods) { return isGoods(goods) ? grn_game.goodsType(goods).name_.c_str() : "??"; }

// --- status lines ------------------------------------------------------------

const char* rnStatusLine() {
    // Speed shows as 0 while the clock is paused. The date is zero-padded as year/month/day, and
    // the hour and minute are added only when debug is enabled.
    const DaxGameTime t = dax_gameclock.gameTime();
    const int speed = dax_gameclock.paused() ? 0 : dax_gameclock.speed();
    // g_line is shared with rnPopulationLine, so a pointer returned by either one changes on the
    // next call to either. Callers copy the text before asking for the other line.
    g_line.clear();
    rnAppendf(g_line, "%d$  %d%%  %04d/%02d/%02d", grn_game.money_, speed, t.year(), t.month(), t.dayOfMonth());
    if (dax_config.debug_enable_ != 0) rnAppendf(g_line, "-%02d:%02d", t.hour(), t.minute());
    return g_line.c_str();
}

const char* rnPopulationLine() {
    g_line.clear();
    rnAppendMsg(g_line, 2113, "d", static_cast<int>(grn_game.population_));
    int assigned = 0;
    int jobs = 0;
    int workers = 0;
    // The workforce parts of this line are the sums over all people types, not per type.
    for (const RnPeoplType& p : grn_game.peoplTypes()) {
        int a = 0;
        int j = 0;
        int w = 0;
        workforceCounts(p, a, j, w);
        assigned += a;
        jobs += j;
        workers += w;
    }
    appendWorkforce(g_line, assigned, jobs, workers);
    if (dax_config.debug_enable_ != 0) {
        // How far the houses have risen: per house type the mean of the
        // squared share of the top level reached, over all house types. A
        // type with a single level counts its houses as risen fully.
        double sum = 0.0;
        const auto& types = grn_game.housTypes();
        for (const RnHousType& ht : types) {
            const int count = ht.instanceCount();
            if (count == 0) continue;
            const int levels = static_cast<int>(ht.level_descs_.size());
            double type_sum = 0.0;
            for (const RnHous& h : ht.instances_) {
                // Example: a type with 4 levels and a house at level 2 gives f = 2/3, so the house
                // adds about 0.444.
                const double f = levels > 1 ? static_cast<double>(h.curLevel()) / (levels - 1) : 1.0;
                type_sum += f * f;
            }
            // Scales the type's mean to percent. Example: two houses with f 1 and 0 add (1 + 0) *
            // 100 / 2 = 50.
            sum += type_sum * 100.0 / count;
        }
        // The divisor counts every house type, including those skipped above for having no houses,
        // so unbuilt types lower the shown mean.
        rnAppendf(g_line, " -- %.1f", types.empty() ? 0.0 : sum / static_cast<double>(types.size()));
    }
    return g_line.c_str();
}

// Nothing is appended when the people type has no workers, no jobs and no population, but the
// length of buf is still returned.
int rnPeopleWorkforceSummary(const RnPeoplType& ppl, std::string& buf) {
    int assigned = 0;
    int jobs = 0;
    int workers = 0;
    workforceCounts(ppl, assigned, jobs, workers);
    if (workers <= 0 && jobs <= 0 && ppl.population_ <= 0) return len(buf);
    rnAppendMsg(buf, 2831, "sd", ppl.name_.c_str(), ppl.population_);
    appendWorkforce(buf, assigned, jobs, workers);
    buf += '.';
    return len(buf);
}

// --- tiles -------------------------------------------------------------------

int rnTileInfo(std::string& buf, const RnMapTile& tile, bool with_debug) {
    // Remembers where this call began, so separators are added only when this call has already
    // written something, even if buf held text before.
    const size_t start = buf.size();
    // A tile without a road or building shows its terrain name, or "invalid terrain!" when the
    // index lies outside the terrain table.
    if (!tile.oid_.isRoadOrBuilding()) {
        const auto& terrains = grn_game.terrains();
        if (tile.terrain_idx_ < 0 || static_cast<size_t>(tile.terrain_idx_) >= terrains.size()) {
            buf += "invalid terrain!";
        } else {
            buf += terrains[static_cast<size_t>(tile.terrain_idx_)].name_;
        }
    } else {
        const RnGenericBuilding& b = grn_game.buildingByOid(tile.oid_);
        b.infoText(buf, false);
        // The flag tells debugText whether text already comes before it from this call.
        if (with_debug) b.debugText(buf, buf.size() > start);
    }
    // The text id is looked for in this order: the tile's second bitmap, then, for a building, the
    // second bitmap of the tile at the building's position, then the tile's ground bitmap.
    int text = imageTextId(tile.second_bmp_idx_);
    if (text < 0 && tile.oid_.isBuilding()) {
        const RnGenericBuilding& b = grn_game.buildingByOid(tile.oid_);
        if (grn_map.isOnMap(b.pos_on_map_)) text = imageTextId(grn_map.tile(b.pos_on_map_).second_bmp_idx_);
    }
    if (text < 0) text = imageTextId(tile.gnd_bmp_idx_);
    // Only a positive text id is shown, so both -1 and 0 add nothing.
    if (text > 0) {
        if (buf.size() > start) buf += '\n';
        rnAppendf(buf, "(%s)", rnMsg(text).c_str());
    }
    return len(buf);
}

int rnTileDebugInfo(std::string& buf, int x, int y, const RnMapTile& tile) {
    // Level 1 adds desirability, level 2 adds the position and object id, and level 3 and above
    // add the bitmaps, terrain, flags, building type and walkers.
    const int level = rnTextDebugLevel();
    if (level >= 2) {
        rnAppendf(buf, "%d,%d - [%hd:%hd,%d] - ", x, y, tile.oid_.kind_, tile.oid_.type_idx_, tile.oid_.bld_idx_);
    }
    if (level >= 1) rnAppendf(buf, "%s: %hd", rnMsg(2101).c_str(), tile.desirability_);
    if (level < 3) return len(buf);
    buf += '\n';
    appendImageName(buf, "Gnd:%d - %s,%d", tile.gnd_bmp_idx_);
    const auto& terrains = grn_game.terrains();
    if (tile.terrain_idx_ >= 0 && static_cast<size_t>(tile.terrain_idx_) < terrains.size()) {
        const RnTerrain& t = terrains[static_cast<size_t>(tile.terrain_idx_)];
        rnAppendf(buf, " ter=%s", t.name_.c_str());
        if (t.isFlat()) buf += "(flat)";
    }
    if (tile.flags_ & kRnTileWalkable) buf += " walk";
    if (tile.flags_ & kRnTileBuildingsAllowed) buf += " b-bld";
    if (tile.flags_ & kRnTileRoadsAllowed) buf += " b-road";
    if (tile.flags_ & kRnTileProdImage) buf += " roam";
    // buildingTypeOfTile raises for an unknown type index, so this line relies on the tile's
    // object id being valid.
    if (tile.oid_.isRoadOrBuilding()) {
        const RnGenericBuildingType& type = grn_game.buildingTypeOfTile(tile);
        rnAppendf(buf, " bld=%s", type.name_.c_str());
        if (type.flat_) buf += "(flat)";
    }
    appendImageName(buf, " Bld:%d - %s,%d", tile.second_bmp_idx_);
    // A list that loops back on itself stops after a bound instead of
    // hanging the frame.
    RnObjectID w = tile.walker_head_;
    // The tile's walkers are followed through next_walker_ until an id that is not a walker ends
    // the list.
    for (int n = 0; w.isWalker() && n < 1000; ++n) {
        const RnWalkerGeneric& walker = grn_game.walkerByOid(w);
        rnAppendWalkerLine(buf, walker, true, true, 8);
        w = walker.next_walker_;
    }
    return len(buf);
}

// --- build menu --------------------------------------------------------------

int rnBuildMenuTooltip(std::string& buf, int kind, int type_id, const std::string& name) {
    // A kind outside roads to builders, or an unknown type id, leaves only the given name. Of the
    // kinds in that range, builders are the one left for the default case.
    RnGenericBuildingType* type = kind >= RnIdBldRoad && kind <= RnIdBldBldr
                                      ? grn_game.findBuildingType(kind, type_id)
                                      : nullptr;
    if (!type) {
        buf += name;
        return len(buf);
    }
    switch (kind) {
    case RnIdBldRoad:
        roadTooltip(buf, static_cast<const RnRoadType&>(*type));
        break;
    case RnIdBldHous:
        houseTooltip(buf, static_cast<const RnHousType&>(*type));
        break;
    case RnIdBldServ:
        servTooltip(buf, static_cast<const RnServType&>(*type));
        break;
    case RnIdBldStor:
        storTooltip(buf, static_cast<const RnStorType&>(*type));
        break;
    case RnIdBldProd:
        prodTooltip(buf, static_cast<const RnProdType&>(*type));
        break;
    case RnIdBldMrkt:
        mrktTooltip(buf, static_cast<const RnMrktType&>(*type));
        break;
    case RnIdBldDeco:
        decoTooltip(buf, static_cast<const RnDecoType&>(*type));
        break;
    default:
        bldrTooltip(buf, static_cast<const RnBldrType&>(*type));
        break;
    }
    return len(buf);
}

// --- goods ---------------------------------------------------------------------

void rnGoodsBalance(int16_t goods, int& stock, int& need) {
    // Both outputs start at 0, and an unknown goods type returns them that way. Storage and
    // production amounts are kept in lots and are multiplied by the lot size here, while market
    // amounts are added as they stand.
    stock = 0;
    need = 0;
    if (!isGoods(goods)) return;
    const int lot = lotSize(goods);
    const DaxGameTime now = rnNow();
    // A service type counts only when it takes the goods as input or needs it as building
    // material. Each building that holds the goods adds its free input capacity, in_capa_ minus
    // stored, in lots.
    for (const RnServType& st : grn_game.servTypes()) {
        const int m = materialNeed(st, goods);
        const bool input = st.neededAmount(goods) != 0;
        if (!input && m <= 0) continue;
        for (const RnServ& b : st.instances_) {
            auto it = b.goods_stored_.find(goods);
            if (input && it != b.goods_stored_.end()) {
                DAX_ASSERT_AT(st.in_capa_ >= it->second.amt_.stored_, kSrc, __LINE__);
                need += (st.in_capa_ - it->second.amt_.stored_) * lot;
            }
            if (m > 0) materialBalance(b, goods, m, now, need);
        }
    }
    // Decorations are counted like services, from in_capa_ minus stored, but with no capacity
    // assertion.
    for (const RnDecoType& dt : grn_game.decoTypes()) {
        const int m = materialNeed(dt, goods);
        const bool input = dt.amountForGoods(goods) != 0;
        if (!input && m <= 0) continue;
        for (const RnDeco& b : dt.instances_) {
            auto it = b.goods_.find(goods);
            if (input && it != b.goods_.end()) need += (dt.in_capa_ - it->second.stored_) * lot;
            if (m > 0) materialBalance(b, goods, m, now, need);
        }
    }
    // Markets add to stock only; building material is the only need they add.
    for (const RnMrktType& mt : grn_game.mrktTypes()) {
        const int m = materialNeed(mt, goods);
        for (const RnMrkt& b : mt.instances_) {
            auto it = b.goods_stored_.find(goods);
            if (it != b.goods_stored_.end()) stock += it->second.amount_;
            if (m > 0) materialBalance(b, goods, m, now, need);
        }
    }
    for (const RnStorType& st : grn_game.storTypes()) {
        const int m = materialNeed(st, goods);
        for (const RnStor& b : st.instances_) {
            auto it = b.goods_stored_.find(goods);
            if (it != b.goods_stored_.end()) stock += it->second.stored_nlots_ * lot;
            if (m > 0) materialBalance(b, goods, m, now, need);
        }
    }
    // A production type counts only when it takes, makes or needs the goods as building material.
    // Only the bits under kAmountMask of an output's stored_ count as the amount.
    for (const RnProdType& pt : grn_game.prodTypes()) {
        const int m = materialNeed(pt, goods);
        if (pt.inputAmountForGoods(goods) == 0 && pt.outputAmountForGoods(goods) == 0 && m <= 0) continue;
        for (const RnProd& b : pt.instances_) {
            auto out = b.output_goods_in_store_.find(goods);
            if (out != b.output_goods_in_store_.end()) stock += (out->second.stored_ & RnProdOutInf::kAmountMask) * lot;
            auto in = b.input_goods_.find(goods);
            if (in != b.input_goods_.end()) need += (pt.in_capa_ - in->second.stored_) * lot;
            if (m > 0) materialBalance(b, goods, m, now, need);
        }
    }
    // House goods count only when their level_ is at or below the house's current level. Material
    // need uses the requirement for that level and the same round-up by 0.9 as materialBalance.
    for (const RnHousType& ht : grn_game.housTypes()) {
        for (const RnHous& h : ht.instances_) {
            const int level = h.curLevel();
            auto g = h.goods_.find(goods);
            if (g != h.goods_.end() && g->second.level_ <= level) need += g->second.missingAt(now, h.people());
            auto mat = h.material_in_store_.find(goods);
            if (mat == h.material_in_store_.end()) continue;
            const int required = ht.findMaterial(goods, level).amount_;
            if (required > 0) {
                DAX_ASSERT_AT(required >= mat->second.amount_, kSrc, __LINE__);
                need += required - static_cast<int>(mat->second.amountAt(now) + 0.9f);
            }
        }
    }
}

int rnGoodsLine(std::string& buf, int16_t goods, const RnObjectID& stor, bool balance, bool storage) {
    if (!isGoods(goods)) {
        buf += "??";
        return len(buf);
    }
    const RnGoodsType& gt = grn_game.goodsType(goods);
    const double made = gt.rate_prod_;
    const double used = gt.rate_hous_ + gt.rate_deco_ + gt.rate_serv_ + gt.rate_p_in_ + gt.rate_other_;
    if (made + used == 0.0) {
        rnAppendMsg(buf, 2153, "s", gt.name_.c_str());
        return len(buf);
    }
    rnAppendMsg(buf, 2154, "sff", gt.name_.c_str(), made, used);
    if (balance) {
        int stock = 0;
        int need = 0;
        rnGoodsBalance(goods, stock, need);
        buf += '\n';
        rnAppendMsg(buf, 2158, "sdd", gt.name_.c_str(), stock, need);
    }
    // The storage part applies only to goods that have a storage type. A stor id that is not a
    // storage building, or is no longer alive, gives message 2161. The alive check runs first
    // because storByOid refuses a free slot.
    if (storage && gt.stor_type_idx_ >= 0) {
        if (stor.kind_ != RnIdBldStor || !grn_game.isObjectAlive(stor)) {
            buf += '\n';
            buf += rnMsg(2161);
        } else {
            const RnStor& s = grn_game.storByOid(stor);
            auto it = s.goods_stored_.find(goods);
            if (it != s.goods_stored_.end()) {
                const RnStorAmountInf& e = it->second;
                buf += '\n';
                // The demand picks the message: 2 or more gives 2155, -1 to 1 gives 2156, below -1
                // gives 2157. Example: demand 0 gives 2156, followed by " (0, stored+promised)."
                // in lots.
                rnAppendMsg(buf, e.demand_ >= 2 ? 2155 : e.demand_ >= -1 ? 2156 : 2157, "s", gt.name_.c_str());
                rnAppendf(buf, " (%d, %d+%d).", e.demand_, e.stored_nlots_, e.promised_nlots_);
            }
        }
    }
    return len(buf);
}

// --- dialogs -------------------------------------------------------------------

int rnServiceBlock(std::string& buf, const RnServType& type) {
    // Also used as the tail of the service build-menu tooltip, so the dialog and the tooltip show
    // the same block.
    appendServedLine(buf, type);
    buf += '\n';
    appendCountLine(buf, type);
    for (const RnGoodsAmount& g : type.needs_) {
        buf += '\n';
        rnGoodsLine(buf, g.good_type_idx_, RnObjectID(), false, false);
    }
    return len(buf);
}

int rnBuildingHeader(std::string& buf, const RnGenericBuilding& b) {
    const RnGenericBuildingType& type = b.buildingType();
    // Services show their stored goods with their nearby storage. Production shows the balance for
    // outputs only. Decorations show their goods. Other kinds show only the count line.
    switch (b.oid_.kind_) {
    case RnIdBldServ: {
        const RnServ& s = static_cast<const RnServ&>(b);
        appendServedLine(buf, s.servType());
        buf += '\n';
        appendCountLine(buf, type);
        for (const auto& [g, e] : s.goods_stored_) {
            buf += '\n';
            rnGoodsLine(buf, g, e.near_storage_, false, true);
        }
        break;
    }
    case RnIdBldProd: {
        const RnProd& p = static_cast<const RnProd&>(b);
        appendCountLine(buf, type);
        for (const auto& [g, e] : p.output_goods_in_store_) {
            buf += '\n';
            rnGoodsLine(buf, g, e.near_storage_, true, true);
        }
        for (const auto& [g, e] : p.input_goods_) {
            buf += '\n';
            rnGoodsLine(buf, g, e.near_storage_, false, true);
        }
        break;
    }
    case RnIdBldBldr: {
        const RnBldr& d = static_cast<const RnBldr&>(b);
        appendCountLine(buf, type);
        for (const auto& [g, e] : d.goods_stored_) {
            // A builder's goods are shown only while being ordered or while a storage is assigned;
            // bld_idx_ -1 with no order skips the entry.
            if ((e.word_ & RnBldrAmountInf::kOrdering) == 0 && e.near_storage_.bld_idx_ == -1) continue;
            buf += '\n';
            rnGoodsLine(buf, g, e.near_storage_, false, true);
        }
        break;
    }
    case RnIdBldDeco: {
        const RnDeco& d = static_cast<const RnDeco&>(b);
        appendCountLine(buf, type);
        for (const auto& [g, e] : d.goods_) {
            buf += '\n';
            rnGoodsLine(buf, g, e.near_storage_, false, true);
        }
        break;
    }
    default:
        appendCountLine(buf, type);
        break;
    }
    return len(buf);
}

int rnSupplyLine(std::string& buf, const RnGenericBuilding& b) {
    // A thin wrapper that turns rnAppendSupplyLine's result into the common return of the length
    // of buf.
    rnAppendSupplyLine(b, buf);
    return len(buf);
}

int rnMaterialSummary(std::string& buf, const RnSimpleBuilding& b) {
    // A type that needs no building material adds nothing. Nothing is added either when a material
    // is short and fewer than two materials are in store.
    if (b.simpleType().build_material_.empty()) return len(buf);
    if (b.shortMaterial() != 0 && b.material_in_store_.size() < 2) return len(buf);
    // The percentage is truncated: a supply ratio of 0.756 shows 75. The names that follow come in
    // the order of the material store.
    rnAppendMsg(buf, 2149, "d", static_cast<int>(b.supplyRatio() * 100.0f));
    buf += " (";
    bool first = true;
    for (const auto& [g, m] : b.material_in_store_) {
        if (!first) buf += ", ";
        buf += goodsName(g);
        first = false;
    }
    buf += ')';
    return len(buf);
}
