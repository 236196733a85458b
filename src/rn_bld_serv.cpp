// Service buildings: the update with its timers, the goods taken for each
// walker, the walkers' departures and returns, the near-storage links with
// their share of the storages' demand, and the checks after loading. Also
// the timer helpers markets and builders share.
#include "rn_bld_serv.h"

#include <algorithm>

#include "dax2/dax_error.h"
#include "rn_bld_deco.h"
#include "rn_bld_hous.h"
#include "rn_bld_stor.h"
#include "rn_game.h"
#include "rn_map.h"
#include "rn_pathfind.h"
#include "rn_workforce.h"
#include "rn_wlk_serv.h"
#include "rn_file_load.h"

// ---------------------------------------------------------------------------
// Shared timer helpers

DaxGameTime rnRespawnTime(DaxGameTime t, int hours) {
    // The hours are added as a float, and the result is compared with the start.
    DaxGameTime r = t;
    r.addHours(static_cast<float>(hours));
    // When hours is zero or negative, or the float step is lost to rounding, the result is forced
    // one time unit past t. A wake-up set from here therefore never lands at or before the time
    // that set it.
    if (r.value() <= t.value()) r = DaxGameTime(t.value() + 1);
    return r;
}

// Gives the type's lot size, with a lot size of zero or below counted as 1.
int rnLotSize(int16_t goods) {
    const int lot = grn_game.goodsType(goods).lot_size_;
    return lot > 0 ? lot : 1;
}

// Because it goes through rnRespawnTime, the next refresh is strictly later than t even when
// storage_network_update_hours_ is zero.
DaxGameTime rnNextNearCheck(DaxGameTime t) { return rnRespawnTime(t, grn_game.storage_network_update_hours_); }

// The `any` flag keeps kRnNoWakeTime out of the comparison. For example, with bits A and C set at
// times 10 and 30 and bit B clear at 5, the result is 10. With no bit set, the result is
// kRnNoWakeTime.
DaxGameTime rnEarliestPending(uint32_t flags, std::initializer_list<RnPendingTimer> timers) {
    DaxGameTime earliest = kRnNoWakeTime;
    bool any = false;
    for (const RnPendingTimer& t : timers) {
        if ((flags & t.bit) == 0) continue;
        if (!any || t.time.value() < earliest.value()) earliest = t.time;
        any = true;
    }
    return earliest;
}

// ---------------------------------------------------------------------------
// Service building

RnServ::RnServ(const RnServType& type, int x, int y) : RnSimpleBuilding(RnIdBldServ, x, y) {
    // The map keys are exactly the type's needs, each starting empty; checkGoods restores this set
    // after a load.
    for (const RnGoodsAmount& need : type.needs_) goods_stored_[need.good_type_idx_] = RnServGoodsEntry();
}

const RnServType& RnServ::servType() const { return grn_game.servType(oid_.type_idx_); }

DaxGameTime RnServ::update(DaxGameTime now) {
    if (isDestroyed()) return kRnNoWakeTime;
    const RnServType& typ = servType();
    // When the material step reports true, nothing else runs this update and no wake-up is
    // returned.
    if (rnMaterialStep(*this, typ, now)) return kRnNoWakeTime;
    // Once the noted worker change is due, efficiency is recomputed first, so that scheduleSpawn,
    // which refuses at 0.01 or less, sees the new ratio. The spawn is then tried from the change
    // time, not from now.
    if ((flags_ & kWkfPending) != 0 && now.value() >= t_wkf_.value()) {
        updateWorkerRatio();
        flags_ &= ~kWkfPending;
        scheduleSpawn(t_wkf_);
    }
    // The links found replace every entry's link, and demand moves between storages through
    // setNearStorage.
    if (rnNearCheckDue(*this, now)) applyNearStorages(rnNearStoragesFor(*this, goods_stored_));
    // The callback lets the shared walker steps re-arm a departure through scheduleSpawn, which
    // takes goods for it.
    rnWalkerSteps(*this, now, typ.req_num_serv_walkers_, [this](DaxGameTime t) { scheduleSpawn(t); });
    return rnWorkplaceWake(*this);
}

bool RnServ::hasWorkers() const { return rnHasWorkers(*this, servType().worker_reqs_); }

void RnServ::updateWorkerRatio() { efficiency_ = rnMeanWorkerRatio(*this, servType()); }

// A ruin asks for no workers and returns 0.
int RnServ::requestMoreWorkers() {
    if (isDestroyed()) return 0;
    return rnRequestMoreWorkers(oid_, servType().worker_reqs_);
}

void RnServ::workersChanged(DaxGameTime t) {
    rnNoteFirst(flags_, kWkfPending, t_wkf_, t);
}

// The building is queued at t itself only when a spawn was newly armed, which means enough goods
// had arrived for one walker.
void RnServ::goodsArrived(DaxGameTime t) {
    if (scheduleSpawn(t)) grn_game.updateQueue().schedule(t, oid_);
}

void RnServ::walkerReturned(DaxGameTime t, const RnObjectID& wlk_oid) {
    DAX_ASSERT(wlk_oid.id()==RnIdWlkServ);
    rnNoteFirst(flags_, kKillPending, t_kill_, t);
}

bool RnServ::scheduleSupplyCheck(DaxGameTime t) {
    return rnNoteEarliest(flags_, kBldPending, t_bld_, t);
}

// Returns true when any goods entry holds oid as its near storage.
bool RnServ::refersTo(const RnObjectID& oid) const {
    for (const auto& g : goods_stored_)
        if (g.second.near_storage_ == oid) return true;
    return false;
}

uint32_t RnServ::problemFlags() const { return rnProblemFlags(*this); }

bool RnServ::inputsAvailable() const {
    // A ruin, a building with walkers out, or one without inputs reports no shortage.
    if (isDestroyed() || walkersOut() > 0 || goods_stored_.empty()) return true;
    const RnServType& typ = servType();
    for (const auto& [g, e] : goods_stored_) {
        // Promised goods count as available, so a delivery already on its way does not cause a
        // shortage.
        if (e.amt_.stored_ + e.amt_.promised_ < typ.neededAmount(g)) return false;
    }
    return true;
}

// Gives the scarcest input's stored plus promised amount as permille of in_capa_. For example,
// with capa 20, A at 5 and B at 12, m is 5 and the result is 250. An empty goods list gives 1000.
int RnServ::inputLevel() const {
    if (isDestroyed()) return 0;
    const int capa = servType().in_capa_;
    if (capa == 0) return 0;
    int m = capa;
    for (const auto& g : goods_stored_) m = std::min(m, g.second.amt_.stored_ + g.second.amt_.promised_);
    return static_cast<uint16_t>(m * 1000 / capa);
}

// Gives the free room as permille of in_capa_. For example, with capa 20, stored 5 and promised 5,
// the result is 500 with promises and 750 without. A full or unlisted input gives 0.
uint16_t RnServ::goodsNeed(DaxGameTime /*t*/, int16_t goods, bool with_promised) const {
    if (isDestroyed()) return 0;
    auto it = goods_stored_.find(goods);
    if (it == goods_stored_.end()) return 0;
    const uint16_t capa = servType().in_capa_;
    uint16_t level = it->second.amt_.stored_;
    if (with_promised) level = static_cast<uint16_t>(level + it->second.amt_.promised_);
    if (level >= capa) return 0;
    return static_cast<uint16_t>((capa - level) * 1000 / capa);
}

// Moves the amount from promised to stored.
void RnServ::goodsDelivered(DaxGameTime /*t*/, int16_t goods, int amount) {
    auto it = goods_stored_.find(goods);
    if (it == goods_stored_.end()) DAX_ASSERT(false);
    RnServAmount& inf = it->second.amt_;
    DAX_ASSERT(inf.promised_>=amount);
    // The free capacity stays as it is: the storage's demand does not move.
    inf.promised_ = static_cast<uint16_t>(inf.promised_ - amount);
    inf.stored_ = static_cast<uint16_t>(inf.stored_ + amount);
}

// Every delta passed to the near storage is the negative of the change in free capacity. This
// keeps the link's running total equal to what setNearStorage takes back when it unlinks.
void RnServ::goodsPromised(int16_t goods, int amount) {
    auto it = goods_stored_.find(goods);
    if (it == goods_stored_.end()) DAX_ASSERT(false);
    RnServGoodsEntry& inf = it->second;
    inf.amt_.promised_ = static_cast<uint16_t>(inf.amt_.promised_ + amount);
    rnPassDemand(inf.near_storage_, goods, amount);
}

// Unlike setNearStorage, this passes no demand back. A storage's shutDown calls it on nearby
// buildings while it clears its own goods list.
void RnServ::forgetObject(const RnObjectID& oid) {
    for (auto& g : goods_stored_)
        if (g.second.near_storage_ == oid) g.second.near_storage_.setNull();
}

// For example, with capa 20, stored 8 and promised 4, the result is 8. It is an int, so it can go
// negative.
int RnServ::freeCapacity(const RnServGoodsEntry& entry) const {
    return static_cast<int>(servType().in_capa_) - entry.amt_.promised_ - entry.amt_.stored_;
}

bool RnServ::scheduleSpawn(DaxGameTime t) {
    // Refused at efficiency 0.01 or less, while a spawn is pending, and for a ruin.
    if (efficiency_ <= 0.01f || (flags_ & (kSpwnPending | kDestroyed)) != 0) return false;
    const RnServType& typ = servType();
    // Goods are taken when the departure is armed, not when the walker leaves. kGoodsTaken marks
    // them until a walker uses them.
    if (!takeGoodsForWalker(typ)) return false;
    flags_ |= kSpwnPending | kGoodsTaken;
    // The departure time is strictly after t, because of rnRespawnTime.
    t_spwn_ = rnRespawnTime(t, typ.hours_respawn_);
    return true;
}

bool RnServ::takeGoodsForWalker(const RnServType& type) {
    if (isDestroyed() || walkersOut() >= type.req_num_serv_walkers_) return false;
    // The first pass checks every input, so nothing is taken unless one walker's full need is in
    // store for all of them.
    for (const auto& [g, e] : goods_stored_) {
        if (e.amt_.stored_ < type.neededAmount(g)) return false;
    }
    for (auto& [g, e] : goods_stored_) {
        const uint16_t need = type.neededAmount(g);
        e.amt_.stored_ = static_cast<uint16_t>(e.amt_.stored_ - need);
        // The free capacity grew by what was taken.
        rnPassDemand(e.near_storage_, g, -static_cast<int>(need));
        RnGoodsType& goods = grn_game.goodsType(g);
        // The usage statistic counts need times the type's raw lot_size_.
        goods.consumed_cur_ += static_cast<uint32_t>(need) * goods.lot_size_;
    }
    return true;
}

// Undoes takeGoodsForWalker for one walker: store, demand and usage count. The min keeps the
// counter from wrapping below zero.
void RnServ::giveBackGoodsOfWalker(const RnServType& type) {
    for (auto& [g, e] : goods_stored_) {
        const uint16_t need = type.neededAmount(g);
        e.amt_.stored_ = static_cast<uint16_t>(e.amt_.stored_ + need);
        rnPassDemand(e.near_storage_, g, need);
        // Counted as used when taken; a statistics period that ended since
        // keeps its count.
        RnGoodsType& goods = grn_game.goodsType(g);
        goods.consumed_cur_ -= std::min(goods.consumed_cur_, static_cast<uint32_t>(need) * goods.lot_size_);
    }
}

void RnServ::sendWalker(DaxGameTime t) {
    const RnServType& typ = servType();
    RnWalkerServType& wt = grn_game.servWalkerType(typ.walker_type_idx_);
    // The target is told that a walker is on its way, which uses the goods
    // taken for it (the next departure is armed without taking goods).
    rnDepartWalker(*this, wt.instances_, typ.walker_type_idx_, wt.smooth_move_, t, typ.req_num_serv_walkers_,
                   typ.hours_respawn_, [this](const RnObjectID& target) {
                       // Marks the target as having service pending from this service type.
                       grn_game.buildingByOid(target).setServicePending(oid_.type_idx_, true);
                       flags_ &= ~kGoodsTaken;
                   });
    // Goods still marked taken mean no walker left with them. They stay for a departure that is
    // pending again, and go back to the store only when none is pending.
    if ((flags_ & (kGoodsTaken | kSpwnPending)) == kGoodsTaken) {
        giveBackGoodsOfWalker(typ);
        flags_ &= ~kGoodsTaken;
    }
}

void RnServ::collectReturnedWalkers(DaxGameTime /*t*/) {
    const RnServType& typ = servType();
    rnCollectWorkplaceWalkers(*this, grn_game.servWalkerType(typ.walker_type_idx_).instances_,
                              typ.req_num_serv_walkers_);
}

void RnServ::shutDown(const RnServType& type) {
    if (isDestroyed()) return;
    rnRemoveWorkplace(oid_, type.worker_reqs_);
    // This must come before goods_stored_.clear(), because the demand given back is computed from
    // each entry's free capacity.
    clearNearStorages();
    // Its walkers go (their targets are told) and walkers heading here turn
    // elsewhere or give up.
    grn_game.releaseWalkers(oid_);
    rnSetWalkersOut(*this, 0);
    goods_stored_.clear();
    // The goods list is empty by now, so goods marked taken are dropped rather than given back.
    flags_ &= ~kGoodsTaken;
    // Withdraws the building's attribute spread, going from own_attr_ back to 0.
    rnSpreadOwnAttr(*this, rnNow(), type.own_attr_, 0);
}

// Moves the entry's free capacity from the old link to the new one. For example, with free
// capacity 6, the old storage gets +6 and the new one gets -6. A null link passes nothing, going
// by clearNearStorages and applyNearStorages; re-linking the same storage does nothing.
void RnServ::setNearStorage(int16_t goods, RnServGoodsEntry& entry, const RnObjectID& storage) {
    if (entry.near_storage_ == storage) return;
    const int f = freeCapacity(entry);
    rnPassDemand(entry.near_storage_, goods, f);
    entry.near_storage_ = storage;
    rnPassDemand(entry.near_storage_, goods, -f);
}

void RnServ::clearNearStorages() {
    for (auto& [g, e] : goods_stored_) setNearStorage(g, e, RnObjectID());
}

// Goods not present in found lose their link.
void RnServ::applyNearStorages(const std::map<int16_t, RnObjectID>& found) {
    for (auto& [g, e] : goods_stored_) {
        auto it = found.find(g);
        setNearStorage(g, e, it == found.end() ? RnObjectID() : it->second);
    }
}

// Runs after loading. It restores an entry for each need the type lists, drops links to storages
// that are gone, and raises an error for any goods the type does not list.
void RnServ::checkGoods() {
    const RnServType& typ = servType();
    for (const RnGoodsAmount& need : typ.needs_) {
        // A ruin emptied its list when it fell and stays as it was saved.
        if (goods_stored_.count(need.good_type_idx_) != 0 || isDestroyed()) continue;
        goods_stored_[need.good_type_idx_] = RnServGoodsEntry();
        daxLogMessage(1, 2, "add new goods type %d to service [%hd:%hd,%d]", need.good_type_idx_, oid_.kind_,
                      oid_.type_idx_, oid_.bld_idx_);
    }
    rnDropStaleLinks(goods_stored_, oid_, "service");
    auto listed = [&typ](int16_t g) {
        return std::any_of(typ.needs_.begin(), typ.needs_.end(),
                           [g](const RnGoodsAmount& need) { return need.good_type_idx_ == g; });
    };
    if (std::any_of(goods_stored_.begin(), goods_stored_.end(), [&](const auto& e) { return !listed(e.first); }))
        daxRaiseError("service [%hd:%hd,%d] has goods which are not allowed with service type", oid_.kind_,
                      oid_.type_idx_, oid_.bld_idx_);
}

void RnServ::verifyMaterialNeeds() { rnVerifyMaterialNeeds(*this); }

// The flood spreads from the road tiles in starts, out to the walker type's distance_to_return_.
bool RnServ::findWalkerTarget(RnFloodTarget& target, DaxGameTime now,
                              const std::vector<DaxMapPositionI>& starts) const {
    const RnWalkerServType& walkers = grn_game.servWalkerType(servType().walker_type_idx_);
    RnFloodWalkerServ flood(target, now, oid_.type_idx_, walkers.tiles_without_houses_);
    return flood.floodFromStarts(target, oid_, starts, walkers.distance_to_return_);
}

// ---------------------------------------------------------------------------
// Service type

RnGenericBuilding* RnServType::findInstance(int32_t idx) {
    return rnLiveInstance(instances_, idx);
}

// Checks the footprint on the map, then registers the workplace before the building goes on the
// map. The attribute spread rises from 0 to own_attr_, and the statistics are updated last.
RnObjectID RnServType::createBuilding(int x, int y) {
    rnCheckFootprintOnMap(*this, x, y);
    RnServ& obj = rnAddInstance(instances_, *this, RnServ(*this, x, y));
    rnAddWorkplace(obj.oid_, worker_reqs_);
    rnPlaceOnMap(obj, floor_image_, image_);
    rnSpreadOwnAttr(obj, rnNow(), 0, own_attr_);
    grn_game.updateGoodsStatistics();
    return obj.oid_;
}

void RnServType::removeBuilding(const RnMapTile& tile, int tx, int ty) {
    // The index is read from the tile before the building is shut down and removed.
    int32_t idx = tile.oid_.bld_idx_;
    RnServ& obj = rnInstanceOfTile(instances_, tile.oid_);
    // Removal is expected to be called with the building's own origin tile.
    DAX_ASSERT(obj.pos_on_map_==DaxMapPositionI(tx,ty));
    obj.shutDown(*this);
    // Also for a ruin, whatever its decay did: no sink may outlive the
    // building.
    rnRemoveWorkplace(obj.oid_, worker_reqs_);
    obj.is_active_ = false;
    instances_.remove(idx);
    grn_map.resetArea(tx, ty, width_, height_);
    grn_game.updateGoodsStatistics();
}

// Gives the amount of the first matching need, or 0 for goods the type does not list.
uint16_t RnServType::neededAmount(int16_t goods) const {
    for (const RnGoodsAmount& need : needs_)
        if (need.good_type_idx_ == goods) return need.amount_;
    return 0;
}

void RnServType::countServedHouses(int& badly, int& well) const {
    badly = 0;
    well = 0;
    const int16_t type_idx = rnTypeIndex(*this);
    DAX_ASSERT(type_idx >= 0);
    const DaxGameTime now = rnNow();
    // A need above 900 permille counts as badly served. For example, 950 counts as badly and 900
    // as well.
    auto count = [&](int need) { ++(need > 900 ? badly : well); };
    for (const RnHousType& ht : grn_game.housTypes()) {
        for (const RnHous& h : ht.instances_) {
            auto it = h.services_.find(type_idx);
            // Only houses holding an entry for this service type are counted.
            if (it != h.services_.end()) count(it->second.elapsedPermille(now));
        }
    }
    for (const RnDecoType& dt : grn_game.decoTypes()) {
        // Decorations are counted only when their type names this service type.
        if (dt.service_type_idx_ != type_idx) continue;
        for (const RnDeco& d : dt.instances_) count(d.serviceNeed(now, type_idx, 1));
    }
}

DaxDialogIfc* RnServ::createDialog() const {
    // Returns null when no dialog factory is set.
    return grn_building_dialogs ? grn_building_dialogs->createServDialog(*this) : nullptr;
}

// ---------------------------------------------------------------------------
// Save game

namespace {

// One template serves both save and load, so the field order is the same in both directions: head,
// goods map, then materials.
template <class Io, class B>
void servFields(Io& io, B& b) {
    rnWorkplaceHeadFields(io, b);
    io.goodsMap(b.goods_stored_, RnSaveKeys::Goods, [](Io& f, auto& e) {
        f.u16(e.amt_.stored_);
        f.u16(e.amt_.promised_);
        f.oid(e.near_storage_);
    });
    rnMaterialMapFields(io, b.material_in_store_);
}

}  // namespace

void RnServ::save(RnSaveBuffer& out) const { servFields(out, *this); }

void RnServ::load(RnSaveLoader& in, RnLoadContext& ctx) {
    servFields(in, *this);
    // Stored near-storage ids go through the load context's storage remapping once the fields are
    // read.
    for (auto& e : goods_stored_) ctx.remapStorage(e.second.near_storage_);
}
