// Decoration buildings: the effect window and its supply by goods or by a
// service, the near-storage links of their goods, building material and
// ruin, placement, removal and the checks after loading.
#include "rn_bld_deco.h"

#include <algorithm>

#include "dax2/dax_error.h"
#include "rn_bld_stor.h"
#include "rn_game.h"
#include "rn_map.h"
#include "rn_file_load.h"

namespace {

// A renewal within this many hours of the previous start leaves the shown
// image alone.
constexpr uint32_t kImageRenewHours = 8;

// The result is a copy of t moved forward by h hours. t itself is left as it was.
DaxGameTime plusHours(DaxGameTime t, float h) {
    DaxGameTime r = t;
    r.addHours(h);
    return r;
}

// The live storage of a link that keeps the goods type, else null.
RnStor* linkedStorage(const RnObjectID& link, int16_t goods) {
    // The kind check comes first, and the static_cast relies on it. A missing object, or a storage
    // that does not keep the goods, gives null.
    if (link.kind_ != RnIdBldStor) return nullptr;
    RnGenericObject* obj = grn_game.objectByOid(link);
    if (!obj) return nullptr;
    RnStor* stor = static_cast<RnStor*>(obj);
    return stor->storesGoods(goods) ? stor : nullptr;
}

void adjustStorageDemand(const RnObjectID& link, int16_t goods, int delta) {
    // A zero change, or a link that is not a live storage for the goods, changes nothing.
    if (delta == 0) return;
    if (RnStor* stor = linkedStorage(link, goods)) stor->adjustDemand(goods, delta);
}

}  // namespace

// The remaining share falls in a straight line from 1000 at first_ to 0 at second_. For example,
// first 100, second 200 and t 150 gives 50 * 1000 / 100 = 500. When first_ equals second_, one of
// the two early returns always applies, so there is no division by zero.
int RnBuildingTimedData::remainingPermille(DaxGameTime t) const {
    if (t.value() <= first_.value()) return 1000;
    if (t.value() >= second_.value()) return 0;
    return static_cast<int>(static_cast<uint64_t>(second_.value() - t.value()) * 1000u /
                            (second_.value() - first_.value()));
}

// One entry is made for each goods amount the type lists, even when the amount is zero.
RnDeco::RnDeco(const RnDecoType& type, int x, int y) : RnSimpleBuilding(RnIdBldDeco, x, y) {
    for (const RnGoodsAmount& g : type.goods_) goods_[g.good_type_idx_] = RnDecoInpInf();
}

const RnDecoType& RnDeco::decoType() const { return grn_game.decoType(oid_.type_idx_); }

DaxGameTime RnDeco::update(DaxGameTime now) {
    if (isDestroyed()) return kRnNoWakeTime;
    const RnDecoType& typ = decoType();
    // The first update of a new decoration fills its material.
    if (materialRanOut(now, flags_, kBldPending, t_bld_)) {
        release();
        flags_ |= kDestroyed;
        rnShowRuin(*this);
        flags_ &= ~(kGdsPending | kNearPending | kBldPending);
        return kRnNoWakeTime;
    }
    // kGdsPending is cleared first, because checkSupply refuses while it is set. t_gds_, not now,
    // is passed, so the next window starts exactly where the last one ended.
    if ((flags_ & kGdsPending) != 0 && now.value() >= t_gds_.value()) {
        flags_ &= ~kGdsPending;
        checkSupply(t_gds_);
    } else if ((flags_ & kGdsPending) == 0 && goods_.empty() && typ.service_type_idx_ < 0) {
        // Needing neither goods nor a service, it supplies itself.
        checkSupply(now);
    }
    // A decoration with goods arms its first near-storage search two hours after its first update.
    if ((flags_ & kNearPending) == 0 && !goods_.empty()) {
        flags_ |= kNearPending;
        t_near_ = plusHours(now, 2.0f);
    }
    if ((flags_ & kNearPending) != 0 && now.value() >= t_near_.value()) {
        // The period is at least 1 hour. If the advanced time is still not after now, the next
        // search counts from now, so missed periods are not caught up one by one.
        const float hours = std::max<int16_t>(1, grn_game.storage_network_update_hours_);
        t_near_ = plusHours(t_near_, hours);
        if (t_near_.value() <= now.value()) t_near_ = plusHours(now, hours);
        searchNearStorages();
    }
    // The next wake is the earliest of the pending timers. With none pending it stays null, and
    // kRnNoWakeTime is returned.
    DaxGameTime next = DaxGameTime::null();
    if ((flags_ & kNearPending) != 0) next = std::min(next, t_near_);
    if ((flags_ & kGdsPending) != 0) next = std::min(next, t_gds_);
    if ((flags_ & kBldPending) != 0) next = std::min(next, t_bld_);
    return next.isNull() ? kRnNoWakeTime : next;
}

// ---------------------------------------------------------------------------
// The effect

int RnDeco::ownAttr() const {
    const RnDecoType& type = decoType();
    return (flags_ & kActive) != 0 ? type.own_attr_act_ : type.own_attr_def_;
}

// Goods are used up all or nothing. The first loop checks that every amount is there, and only
// then does the second loop take them.
bool RnDeco::consume() {
    if (isDestroyed()) return false;
    const RnDecoType& type = decoType();
    // A service-based decoration with no goods does not renew here; serviceDelivered renews it.
    if (goods_.empty()) return type.service_type_idx_ < 0;
    for (const auto& [g, e] : goods_)
        if (e.stored_ < type.amountForGoods(g)) return false;
    for (auto& [g, e] : goods_) {
        const uint16_t amount = type.amountForGoods(g);
        e.stored_ = static_cast<uint16_t>(e.stored_ - amount);
        // The stock just taken is added back to the linked storage's demand, using the same sign
        // setLink uses to register demand.
        adjustStorageDemand(e.near_storage_, g, -amount);
        RnGoodsType& goods = grn_game.goodsType(g);
        // Amounts are counted in lots, so the statistic grows by amount times lot size. For
        // example, 2 lots of size 5 add 10.
        goods.consumed_cur_ += static_cast<uint32_t>(amount) * goods.lot_size_;
    }
    return true;
}

bool RnDeco::checkSupply(DaxGameTime t) {
    // This returns false, without deactivating, while an effect window is still running or for a
    // ruin.
    if (isDestroyed() || (flags_ & kGdsPending) != 0) return false;
    if (consume()) {
        activate(t);
        return true;
    }
    deactivate(t);
    return false;
}

void RnDeco::activate(DaxGameTime t) {
    const RnDecoType& type = decoType();
    const RnGenericBuildingType& gtype = type;
    const bool was_active = (flags_ & kActive) != 0;
    if (!was_active) {
        flags_ |= kActive;
        // The attribute is spread only on the change from defunct to active, so a renewal does not
        // add it twice.
        rnSpreadOwnAttr(*this, t, type.own_attr_def_, type.own_attr_act_);
    }
    // A decoration that was defunct shows its active image at once; a
    // renewal soon after the previous start keeps the image as it is.
    if (!was_active || effect_.first_.value() + kImageRenewHours * DaxGameTime::kPerHour < t.value())
        grn_map.setBuildingImages(oid_, pos_on_map_.x, pos_on_map_.y, gtype.width_, gtype.height_, nullptr,
                                  type.image_.c_str());
    effect_.first_ = t;
    effect_.second_ = plusHours(t, type.effectHours());
    // The goods check is scheduled for the end of the new window, which is when update calls
    // checkSupply again.
    flags_ |= kGdsPending;
    t_gds_ = effect_.second_;
    grn_game.updateQueue().schedule(t_gds_, oid_);
}

void RnDeco::deactivate(DaxGameTime t) {
    // An inactive decoration keeps its image and attribute.
    if ((flags_ & kActive) == 0) return;
    const RnDecoType& type = decoType();
    const RnGenericBuildingType& gtype = type;
    flags_ &= ~kActive;
    rnSpreadOwnAttr(*this, t, type.own_attr_act_, type.own_attr_def_);
    grn_map.setBuildingImages(oid_, pos_on_map_.x, pos_on_map_.y, gtype.width_, gtype.height_, nullptr,
                              type.image_defunc_.c_str());
}

// ---------------------------------------------------------------------------
// Slots

void RnDeco::goodsArrived(DaxGameTime t) {
    // Goods that arrive during a running window are left in store until the window ends.
    if (isDestroyed() || (flags_ & kGdsPending) != 0) return;
    if (consume()) {
        activate(t);
        // On success an update is also queued for time t, so the timers are looked at again right
        // away.
        grn_game.updateQueue().schedule(t, oid_);
    } else {
        deactivate(t);
    }
}

// Decorations send out no walkers, so any call here breaks that rule.
void RnDeco::walkerReturned(DaxGameTime /*t*/, const RnObjectID& /*walker*/) { DAX_ASSERT(false); }

bool RnDeco::scheduleSupplyCheck(DaxGameTime t) {
    return rnNoteEarliest(flags_, kBldPending, t_bld_, t);
}

bool RnDeco::refersTo(const RnObjectID& oid) const {
    for (const auto& [g, e] : goods_)
        if (e.near_storage_ == oid) return true;
    return false;
}

void RnDeco::forgetObject(const RnObjectID& oid) {
    for (auto& [g, e] : goods_)
        if (e.near_storage_ == oid) e.near_storage_ = RnObjectID();
}

bool RnDeco::inputsAvailable() const {
    // A ruin and a decoration with a window still running both count as supplied.
    if (isDestroyed() || (flags_ & kGdsPending) != 0) return true;
    const RnDecoType& type = decoType();
    if (!goods_.empty()) {
        for (const auto& [g, e] : goods_)
            if (e.stored_ + e.promised_ < type.amountForGoods(g)) return false;
        return true;
    }
    if (type.service_type_idx_ < 0) return true;
    // Passing flag 1 ignores a pending service. The check passes while at least 100 permille of
    // the window remains.
    return serviceNeed(rnNow(), type.service_type_idx_, 1) <= 900;
}

int RnDeco::inputLevel() const {
    if (isDestroyed()) return 0;
    const int capacity = decoType().in_capa_;
    if (goods_.empty() || capacity == 0) return 1000;
    // Starting at capacity caps the result at 1000. For example, capacity 10 with a lowest of 4
    // gives 400.
    int lowest = capacity;
    for (const auto& [g, e] : goods_) lowest = std::min(lowest, e.stored_ + e.promised_);
    return lowest * 1000 / capacity;
}

uint16_t RnDeco::goodsNeed(DaxGameTime /*t*/, int16_t goods, bool with_promised) const {
    if (isDestroyed()) return 0;
    auto it = goods_.find(goods);
    if (it == goods_.end()) return 0;
    const int capacity = decoType().in_capa_;
    const int have = it->second.stored_ + (with_promised ? it->second.promised_ : 0);
    // This check also covers a capacity of 0, since have is never negative, so the division below
    // never divides by zero.
    if (have >= capacity) return 0;
    // For example, capacity 10 and 3 on hand gives 700.
    return static_cast<uint16_t>((capacity - have) * 1000 / capacity);
}

void RnDeco::goodsPromised(int16_t goods, int amount) {
    auto it = goods_.find(goods);
    if (it == goods_.end()) DAX_ASSERT(false);
    RnDecoInpInf& inf = it->second;
    // A negative amount cancels a promise. The count is clamped to 0..65535, and the linked
    // storage's demand moves by the same amount.
    inf.promised_ = static_cast<uint16_t>(std::clamp(inf.promised_ + amount, 0, 0xFFFF));
    adjustStorageDemand(inf.near_storage_, goods, amount);
}

void RnDeco::goodsDelivered(DaxGameTime /*t*/, int16_t goods, int amount) {
    auto it = goods_.find(goods);
    if (it == goods_.end()) DAX_ASSERT(false);
    RnDecoInpInf& inf = it->second;
    DAX_ASSERT(inf.promised_>=amount);
    inf.promised_ = static_cast<uint16_t>(inf.promised_ - amount);
    // Delivery moves goods from promised to stored. The storage demand was already adjusted when
    // the goods were promised, so it is left alone here.
    inf.stored_ = static_cast<uint16_t>(inf.stored_ + amount);
}

uint16_t RnDeco::serviceNeed(DaxGameTime t, int16_t service, int flag) const {
    if (isDestroyed()) return 0;
    const int16_t required = decoType().service_type_idx_;
    if (required < 0 || required != service) return 0;
    // With flag 0, the need is hidden while a service is pending. Any other flag reports it
    // anyway.
    if ((flags_ & kServicePending) != 0 && flag == 0) return 0;
    // The need is 0 right after activation and 1000 once the window has ended.
    return static_cast<uint16_t>(1000 - effect_.remainingPermille(t));
}

void RnDeco::serviceDelivered(DaxGameTime t, int16_t service) {
    if (isDestroyed() || service != decoType().service_type_idx_) return;
    // A service starts a new window without consuming any goods.
    activate(t);
}

void RnDeco::setServicePending(int16_t service, bool on) {
    if (service != decoType().service_type_idx_) return;
    if (on)
        flags_ |= kServicePending;
    else
        flags_ &= ~kServicePending;
}

// ---------------------------------------------------------------------------
// Near storages

void RnDeco::setLink(int16_t goods, RnDecoInpInf& entry, const RnObjectID& storage) {
    if (entry.near_storage_ == storage) return;
    // What the linked storage should bring to fill the decoration up.
    const int wanted = decoType().in_capa_ - entry.promised_ - entry.stored_;
    adjustStorageDemand(entry.near_storage_, goods, wanted);
    entry.near_storage_ = storage;
    adjustStorageDemand(entry.near_storage_, goods, -wanted);
}

void RnDeco::searchNearStorages() {
    std::map<int16_t, RnObjectID> found;
    // Each goods type is entered as null before linkNearStorages fills in what it finds. Goods
    // with nothing found are then unlinked.
    for (const auto& [g, e] : goods_) found[g] = RnObjectID();
    linkNearStorages(found);
    for (auto& [g, e] : goods_) setLink(g, e, found[g]);
}

void RnDeco::release() {
    // The early return keeps a ruin from being released twice when it is later removed. ownAttr is
    // read before kDestroyed is set, so the current value is spread down to 0.
    if (isDestroyed()) return;
    for (auto& [g, e] : goods_) setLink(g, e, RnObjectID());
    grn_game.releaseWalkers(oid_);
    goods_.clear();
    rnSpreadOwnAttr(*this, rnNow(), ownAttr(), 0);
}

// ---------------------------------------------------------------------------
// Checks after loading

bool RnDeco::verifyMaterialNeeds(const RnDecoType& type) {
    if (isDestroyed()) return false;
    // The result reports whether the material needs changed. Only a change reschedules a pending
    // supply check.
    const bool changed = checkMaterialNeeds(type, rnNow());
    // A type without material has no supply check left, whatever the save says.
    if (type.build_material_.empty()) flags_ &= ~kBldPending;
    if (!changed) return false;
    if ((flags_ & kBldPending) != 0) grn_game.updateQueue().schedule(t_bld_, oid_);
    return true;
}

void RnDeco::checkGoods(const RnDecoType& type) {
    const RnObjectID& o = oid_;
    for (const RnGoodsAmount& ga : type.goods_) {
        const int16_t g = ga.good_type_idx_;
        auto it = goods_.find(g);
        if (it == goods_.end()) {
            // A ruin emptied its list when it fell and stays as it was saved.
            if (isDestroyed()) continue;
            goods_[g] = RnDecoInpInf();
            daxLogMessage(1, 2, "add new goods type %d to deco [%hd:%hd,%d]", g, o.kind_, o.type_idx_, o.bld_idx_);
            continue;
        }
        RnObjectID& link = it->second.near_storage_;
        // A link that is null, or that points at a live storage which still keeps the goods, is
        // left as it is.
        if (link.isNull() || linkedStorage(link, g)) continue;
        daxLogMessage(1, 2, "near_stor [%hd:%hd,%d] cleared for goods type %d service [%hd:%hd,%d]", link.kind_,
                      link.type_idx_, link.bld_idx_, g, o.kind_, o.type_idx_, o.bld_idx_);
        link = RnObjectID();
    }
    // Only the counts are compared. Any entry beyond the type's goods list stops the load with an
    // error.
    if (goods_.size() > type.goods_.size())
        daxRaiseError("deco [%hd:%hd,%d] has goods which are not allowed with deco type", o.kind_, o.type_idx_,
                      o.bld_idx_);
}

// ---------------------------------------------------------------------------
// Decoration type

RnGenericBuilding* RnDecoType::findInstance(int32_t idx) {
    return rnLiveInstance(instances_, idx);
}

RnObjectID RnDecoType::createBuilding(int x, int y) {
    rnCheckFootprintOnMap(*this, x, y);
    RnDeco& obj = rnAddInstance(instances_, *this, RnDeco(*this, x, y));
    // A new decoration starts with its defunct image and its default attribute until it is first
    // supplied.
    rnPlaceOnMap(obj, floor_image_, image_defunc_);
    rnSpreadOwnAttr(obj, rnNow(), 0, own_attr_def_);
    grn_game.updateGoodsStatistics();
    return obj.oid_;
}

void RnDecoType::removeBuilding(const RnMapTile& tile, int tx, int ty) {
    // The index is read from the tile before the instance is removed. The assert requires the
    // given tile to be the building's origin.
    int32_t idx = tile.oid_.bld_idx_;
    RnDeco& obj = rnInstanceOfTile(instances_, tile.oid_);
    DAX_ASSERT(obj.pos_on_map_==DaxMapPositionI(tx,ty));
    obj.release();
    obj.is_active_ = false;
    instances_.remove(idx);
    grn_map.resetArea(tx, ty, width_, height_);
    grn_game.updateGoodsStatistics();
}

uint16_t RnDecoType::amountForGoods(int16_t goods) const {
    // The amount of the first matching entry is returned, and 0 if the goods type is not listed.
    for (const RnGoodsAmount& g : goods_)
        if (g.good_type_idx_ == goods) return g.amount_;
    return 0;
}

DaxDialogIfc* RnDeco::createDialog() const {
    return grn_building_dialogs ? grn_building_dialogs->createDecoDialog(*this) : nullptr;
}

// ---------------------------------------------------------------------------
// Save game

namespace {

// One template serves both save and load, so the order of fields is fixed for both directions. The
// timers and the effect window are stored as they are.
template <class Io, class B>
void decoFields(Io& io, B& b) {
    rnBuildingHeadFields(io, b);
    io.u32(b.flags_);
    io.time(b.t_gds_);
    io.time(b.t_near_);
    io.time(b.t_bld_);
    io.time(b.effect_.first_);
    io.time(b.effect_.second_);
    io.goodsMap(b.goods_, RnSaveKeys::Goods, [](Io& f, auto& e) {
        f.u16(e.stored_);
        f.u16(e.promised_);
        f.oid(e.near_storage_);
    });
    rnMaterialMapFields(io, b.material_in_store_);
}

}  // namespace

void RnDeco::save(RnSaveBuffer& out) const { decoFields(out, *this); }

void RnDeco::load(RnSaveLoader& in, RnLoadContext& ctx) {
    decoFields(in, *this);
    // The links are remapped through the loading context once every field has been read.
    for (auto& e : goods_) ctx.remapStorage(e.second.near_storage_);
}
