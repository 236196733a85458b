// The walker's move from tile to tile, and the trips of the searching and the
// carrying walkers.
#include "rn_wlk_generic.h"

#include <algorithm>
#include <cstring>

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_random.h"
#include "rn_bld_road.h"
#include "rn_file_load.h"
#include "rn_pathfind.h"

namespace {

// Truncates the waypoint's coordinates to a tile: a tile centre such as (7.5, 2.5) gives tile (7,
// 2).
DaxMapPositionI tileOf(const RnWalkerWaypoint& w) {
    return DaxMapPositionI(static_cast<int>(w.x_), static_cast<int>(w.y_));
}

// Works on its own copy of t, so the caller's time is left as it was.
DaxGameTime hoursLater(DaxGameTime t, float hours) {
    t.addHours(hours);
    return t;
}

// Walker times between tiles are at least this many hours.
constexpr float kMinTileHours = 0.1f;
// A home short of workers slows its walkers down to at most a fifth.
constexpr float kMinEfficiency = 0.2f;

}  // namespace

// ---------------------------------------------------------------------------
// Moving

RnWalkerGeneric::RnWalkerGeneric(int16_t kind, const RnObjectID& home, const DaxMapPositionI& start, DaxGameTime t,
                                 bool smooth_move) {
    // The walker starts at rest on the centre of start: all three waypoints are the same point at
    // t, the phase is kAtTile, and the steps walked, cached steps and heading bits of state_ start
    // at zero.
    oid_ = RnObjectID(kind, -1, -1);
    is_active_ = true;
    wake_time_ = t;
    home_oid_ = home;
    // Example: start (7, 2) gives the centre (7.5, 2.5).
    RnWalkerWaypoint centre{start.x + 0.5f, start.y + 0.5f, t};
    from_ = centre;
    at_ = centre;
    to_ = centre;
    state_ = (static_cast<uint32_t>(kAtTile) << kPhaseShift) | (smooth_move ? kSmoothMove : 0u);
}

// At rest to_ equals at_; during a move it is the tile being entered, so the walker counts as
// being there from the start of the move.
DaxMapPositionI RnWalkerGeneric::tilePos() const { return tileOf(to_); }

// The tile before the current one is taken before from_ is overwritten: tileTime averages the road
// left behind and the road entered. Example: wake_time_ 10:00 and a tile time of 1 hour give an
// arrival at 11:00 and a wake at 10:30, the halfway point where advanceMove moves the walker to
// the next tile.
void RnWalkerGeneric::startMove(const RnMapStep& step) {
    const DaxMapPositionI earlier = tileOf(from_);
    from_ = to_;
    to_.x_ = step.pos_.x + 0.5f;
    to_.y_ = step.pos_.y + 0.5f;
    to_.time_ = hoursLater(wake_time_, tileTime(earlier));
    wake_time_ = daxLerpGameTime(from_.time_, to_.time_, 0.5);
    // Only the heading bits change; the phase is set afterwards by move.
    state_ = (state_ & ~kHeadingMask) | (static_cast<uint32_t>(step.dir_) << kHeadingShift);
    setDirectionImage(step.dir_);
}

namespace {

// The road's speed factor from its tile when the tile knows it, else from
// the road itself: the same operations, so the same bits.
float speedFactorOf(const RnMapTile& tile) {
    // The tile keeps the factor in hundredths (150 gives 1.5); 0 means the tile does not know it,
    // so the road object is asked.
    if (grn_caches.road_speed_ && tile.road_speed_ != 0) return static_cast<float>(tile.road_speed_) / 100.0f;
    return grn_game.roadByOid(tile.oid_).speedFactor();
}

}  // namespace

// The hours for one tile are the mean of the hours on the tile entered and on the earlier tile,
// divided by the home's efficiency. Example: base 1 hour, next road factor 2 (0.5 h) and earlier
// factor 1 (1.0 h) give 0.75 h; at efficiency 0.5 that is 1.5 h. A missing home counts as full
// efficiency.
float RnWalkerGeneric::tileTime(const DaxMapPositionI& earlier) const {
    const float base = grn_game.walkerType(oid_.typeId()).hours_for_1tile_road_;
    const RnMapTile& next_pos_tile = grn_map.tile(tileOf(to_));
    DAX_ASSERT(next_pos_tile.isRoad());
    const float t1 = base / speedFactorOf(next_pos_tile);
    float t2 = t1;
    // A start tile off the map or off the road makes both halves use the next tile's time.
    if (grn_map.isOnMap(earlier) && grn_map.tile(earlier).isRoad()) t2 = base / speedFactorOf(grn_map.tile(earlier));
    const RnGenericBuilding* home = grn_game.liveBuilding(home_oid_);
    float e = home ? home->efficiency() : 1.0f;
    // Efficiency 0.1 is raised to 0.2, so the time grows at most fivefold.
    if (e < kMinEfficiency) e = kMinEfficiency;
    float h = (t1 + t2) * 0.5f / e;
    if (h < kMinTileHours) h = kMinTileHours;
    return h;
}

// Takes the first cached direction, shifts the rest of the fixed array down by one, zeroes the
// last slot and lowers the count kept in state_. An empty cache gives DirNone and changes nothing.
DaxDirection RnWalkerGeneric::popStep() {
    int n = cachedSteps();
    if (n == 0) return DirNone;
    DaxDirection dir = steps_[0];
    std::memmove(steps_, steps_ + 1, static_cast<size_t>(kMaxSteps - 1));
    steps_[kMaxSteps - 1] = 0;
    state_ = (state_ & ~kCachedStepsMask) | (static_cast<uint32_t>(n - 1) << kCachedStepsShift);
    return dir;
}

// Copies the path's directions from index first onwards and sets the count to how many were
// copied. first equal to the path's size leaves an empty cache. Slots past the count keep their
// old bytes.
void RnWalkerGeneric::cachePath(const RnPathCache& path, int first) {
    DAX_ASSERT(first >= 0 && first <= path.size());
    int n = path.size() - first;
    DAX_ASSERT(n <= kMaxSteps);
    for (int i = 0; i < n; ++i) {
        DaxDirection dir = path.at(first + i);
        DAX_ASSERT(dir!=DirNone);
        steps_[i] = static_cast<uint8_t>(dir);
    }
    state_ = (state_ & ~kCachedStepsMask) | (static_cast<uint32_t>(n) << kCachedStepsShift);
}

// Picks one of the walkable road neighbours, leaving out the tile the walker came from, each with
// equal chance. A dead end gives an empty step, so the walker never turns back this way.
RnMapStep RnWalkerGeneric::randomRoadNeighbour() const {
    const DaxMapPositionI here = tileOf(at_);
    const DaxMapPositionI came_from = tileOf(from_);
    RnMapStep candidates[4];
    int n = 0;
    for (int d = DirXPlus; d <= DirYMinus; ++d) {
        DaxMapPositionI p = here + daxDirectionOffset(d);
        if (p == came_from || !isWalkableRoad(p)) continue;
        candidates[n++] = RnMapStep{d, p};
    }
    if (n == 0) return RnMapStep();
    int i = static_cast<int>(dax_random.real() * n);
    // The min keeps the index below n even if the random number reaches 1.
    return candidates[std::min(i, n - 1)];
}

// With smooth move the position slides between the two tile centres: from_ at 100 and to_ at 200
// with t at 150 give f 0.5, the midpoint. A time of 0 counts as unset; without smooth move, or
// outside the interval, at_ is shown, which jumps at half time and on arrival.
DaxMapPositionF RnWalkerGeneric::interpolatedPos(DaxGameTime t) const {
    const uint32_t a = from_.time_.value();
    const uint32_t b = to_.time_.value();
    if ((state_ & kSmoothMove) != 0 && a != 0 && b != 0 && a < b && a <= t.value() && t.value() <= b) {
        float f = static_cast<float>(t.value() - a) / static_cast<float>(b - a);
        return daxLerpF(DaxMapPositionF(from_.x_, from_.y_), DaxMapPositionF(to_.x_, to_.y_), f);
    }
    return DaxMapPositionF(at_.x_, at_.y_);
}

// In the first half the walker is still registered on at_'s tile; from the half onwards, and at
// rest, on to_'s tile.
void RnWalkerGeneric::leaveTile() {
    if (phase() == kFirstHalf) {
        bool rc1 = grn_map.tile(tileOf(at_)).removeWalker(*this);
        DAX_ASSERT(rc1);
    } else {
        bool rc2 = grn_map.tile(tileOf(to_)).removeWalker(*this);
        DAX_ASSERT(rc2);
    }
}

// Returns true when the walker stands on a tile and must choose its next step; false while it is
// finished or still moving, with wake set to when to call again. arrived is set only when a step
// has just ended, so a walker already at rest returns true with arrived false.
bool RnWalkerGeneric::advanceMove(DaxGameTime now, DaxGameTime& wake, bool& arrived) {
    if (now.value() < wake_time_.value()) DAX_ASSERT(false);
    arrived = false;
    if (isFinished()) {
        wake = kRnNoWakeTime;
        return false;
    }
    switch (phase()) {
        case kFirstHalf: {
            // Halfway: the walker changes tiles.
            bool rc1 = grn_map.tile(tileOf(at_)).removeWalker(*this);
            DAX_ASSERT(rc1);
            grn_map.tile(tileOf(to_)).addWalker(*this);
            at_.x_ = (at_.x_ + to_.x_) * 0.5f;
            at_.y_ = (at_.y_ + to_.y_) * 0.5f;
            at_.time_ = wake_time_;
            wake_time_ = to_.time_;
            setPhase(kSecondHalf);
            wake = to_.time_;
            return false;
        }
        case kSecondHalf: {
            setPhase(kAtTile);
            // The steps walked sit in the lowest bits of state_ and stop at kRnMaxStepsWalked:
            // min(n, max - 1) + 1 keeps max at max.
            uint32_t walked = std::min<uint32_t>(state_ & kStepsWalkedMask, kRnMaxStepsWalked - 1) + 1;
            state_ = (state_ & ~kStepsWalkedMask) | walked;
            at_ = RnWalkerWaypoint{to_.x_, to_.y_, wake_time_};
            arrived = true;
            return true;
        }
        case kAtTile:
            return true;
        default:
            DAX_ASSERT(false);
            return false;
    }
}

// With a live home: finished, the outcome bits cleared and the low bit set when the walker never
// left. The home is told of the return and woken one hour after now. A walker whose home is gone
// ends through finishWithoutHome.
DaxGameTime RnWalkerGeneric::finish(DaxGameTime now, bool never_left) {
    RnGenericBuilding* home = grn_game.liveBuilding(home_oid_);
    if (!home) return finishWithoutHome();
    state_ |= kFinished;
    state_ &= ~(kOutcomeLow | kOutcomeHigh);
    if (never_left) state_ |= kOutcomeLow;
    DaxGameTime t = hoursLater(now, 1.0f);
    home->walkerReturned(t, oid_);
    grn_game.updateQueue().schedule(t, home_oid_);
    return t;
}

// Ends the walker where it stands: its target is released and its path dropped, no outcome bit is
// set, and it is never woken again.
DaxGameTime RnWalkerGeneric::finishWithoutHome() {
    daxLogMessage(3, 1, "walker [%hd:%hd,%d] stops: its home [%hd:%hd,%d] is gone", oid_.kind_, oid_.type_idx_,
                  oid_.bld_idx_, home_oid_.kind_, home_oid_.type_idx_, home_oid_.bld_idx_);
    releaseTarget();
    forgetPath();
    state_ |= kFinished;
    state_ &= ~(kOutcomeLow | kOutcomeHigh);
    return kRnNoWakeTime;
}

// The step must stay on the map; the road check is left to the callers.
RnMapStep RnWalkerGeneric::stepTowards(DaxDirection dir) const {
    RnMapStep dk{dir, tilePos() + daxDirectionOffset(dir)};
    DAX_ASSERT(grn_map.isOnMap(dk.pos_));
    return dk;
}

// Only for a nonempty cache: an empty one gives DirNone and asserts.
RnMapStep RnWalkerGeneric::nextCachedStep() {
    DaxDirection next_dir = popStep();
    DAX_ASSERT(next_dir!=DirNone);
    return stepTowards(next_dir);
}

// Tiles off the map count as no road, so callers may pass any neighbour.
bool RnWalkerGeneric::isWalkableRoad(const DaxMapPositionI& pos) {
    if (!grn_map.isOnMap(pos)) return false;
    const RnMapTile& tile = grn_map.tile(pos);
    return tile.isWalkable() && tile.isRoad();
}

// Returns the halfway time, when advanceMove switches tiles.
DaxGameTime RnWalkerGeneric::move(const RnMapStep& step) {
    startMove(step);
    setPhase(kFirstHalf);
    return wake_time_;
}

DaxBitmapIndex RnWalkerImages::imageFor(DaxDirection dir) const {
    // Headings 1 to 4 show "ru", "lo", "lu" and "ro".
    static const int kName[5] = {-1, 1, 2, 3, 0};
    // Headings outside 1 to 4 have no image.
    if (dir < DirXPlus || dir > DirYMinus) return kDaxNoBitmap;
    // Without the cache each call looks the name up; with it all four are looked up again whenever
    // the bitmaps' generation changes.
    if (!grn_caches.walker_images_) return dax_bitmaps.findVariant(names_[kName[dir]], 0);
    if (found_generation_ != dax_bitmaps.generation()) {
        for (int k = 0; k < 4; ++k) found_[k] = dax_bitmaps.findVariant(names_[k], 0);
        found_generation_ = dax_bitmaps.generation();
    }
    return found_[kName[dir]];
}

// ---------------------------------------------------------------------------
// Searching walkers

RnWalkerSearching::RnWalkerSearching(int16_t kind, const RnObjectID& home, const RnFloodTarget& target,
                                     DaxGameTime t, bool smooth_move)
    : RnWalkerGeneric(kind, home, target.start_pos_, t, smooth_move), amount_(static_cast<uint16_t>(target.amount_)) {
    // A walker sent to a target takes its whole path from the first step and the amount the flood
    // found.
    target_building_oid_ = target.target_oid_;
    cachePath(target.path_, 0);
}

uint16_t RnWalkerSearching::distanceToReturn() const {
    return std::min<uint16_t>(typeDistanceToReturn(), kRnMaxDistanceToReturn);
}

// The walker turns back on the first arrival past its distance; its target is released first, so
// the promised need is given back.
DaxGameTime RnWalkerSearching::update(DaxGameTime now) {
    DaxGameTime wake;
    bool arrived = false;
    if (!advanceMove(now, wake, arrived)) return wake;
    if (!grn_game.liveBuilding(home_oid_)) return finishWithoutHome();
    if (arrived && !isReturning() && stepsWalked() > distanceToReturn()) {
        releaseTarget();
        state_ |= kReturning;
    }
    return decide(now);
}

// Delivers to each of the four neighbouring buildings whose need at the walker's wake time is
// above 0, and says whether any got something. Types noted as never needing this walker are passed
// without reading the building.
bool RnWalkerSearching::serveNeighbours() {
    bool served = false;
    const DaxMapPositionI here = tilePos();
    // What the kind keeps for the tick, looked up at the first building.
    RnAdmittedTypes::Bits* kept = nullptr;
    bool kept_looked_up = false;
    for (int d = DirXPlus; d <= DirYMinus; ++d) {
        DaxMapPositionI p = here + daxDirectionOffset(d);
        if (!grn_map.isOnMap(p)) continue;
        const RnObjectID oid = grn_map.tile(p).oid_;
        // A road never needs anything: most neighbours are roads, so they
        // are passed before any lookup.
        if (!oid.isBuilding() || oid.kind_ == RnIdBldRoad) continue;
        // Nor do the types that never need this walker (a type the game
        // does not know is looked up below, and raises there).
        if (grn_caches.flood_kinds_) {
            const unsigned code = RnRoadGraph::typeCode(oid);
            if (!kept_looked_up) {
                // The kept bits are fetched once per call, at the first building that is not a
                // road.
                kept = RnAdmittedTypes::kept(admissionKey());
                kept_looked_up = true;
            }
            // known: -1 not noted yet, 0 never needs, 1 may need.
            int known = kept ? kept->known(code) : -1;
            if (known < 0) {
                const RnGenericBuildingType* type = grn_game.buildingTypeAt(oid.kind_, oid.type_idx_);
                // A type the game does not know counts as one that may need, so buildingByOid
                // below raises for it.
                known = !type || mayNeed(*type);
                if (kept) kept->note(code, known != 0);
            }
            if (known == 0) continue;
        }
        RnGenericBuilding& b = grn_game.buildingByOid(oid);
        if (needOf(b, wake_time_) == 0) continue;
        deliverTo(b, wake_time_);
        served = true;
    }
    return served;
}

bool RnWalkerSearching::targetWants(DaxGameTime now) const {
    const RnGenericBuilding* target = grn_game.liveBuilding(target_building_oid_);
    // The target must still want at least the amount the walker was sent with.
    return target && needOf(*target, now) >= amount_;
}

// Order of the decision: serve the neighbours, drop a dead target, then go on towards the target,
// search a new one, or head home; failing all, take a random road. A move is taken only while half
// the steps walked stay within the distance: with distance 20, 41 steps (41 / 2 = 20) still move,
// 42 end the trip.
DaxGameTime RnWalkerSearching::decide(DaxGameTime now) {
    if (serveNeighbours()) state_ |= kDelivered;
    if (!target_building_oid_.isNull()) {
        DAX_ASSERT(target_building_oid_.isBuilding());
        if (!grn_game.liveBuilding(target_building_oid_)) {
            // Gone or a ruin: whoever removed it has dealt with its marks.
            target_building_oid_.setNull();
            forgetPath();
        }
    }
    const uint16_t distance_to_return = distanceToReturn();
    RnMapStep step;
    if (!isReturning()) {
        if (cachedSteps() > 0) {
            RnMapStep dk = nextCachedStep();
            if (isWalkableRoad(dk.pos_) && targetWants(now)) step = dk;
        }
        if (step.dir_ == DirNone) {
            releaseTarget();
            if (stepsWalked() < distance_to_return) {
                RnFloodTarget target;
                // The search reaches only as far as the walker may still go: distance 30 with 12
                // steps walked allows 18.
                uint16_t max_dist = static_cast<uint16_t>(distance_to_return - stepsWalked());
                if (findTarget(target, now, max_dist)) {
                    DAX_ASSERT(target.path_.size()>0);
                    RnMapStep dk = stepTowards(target.path_.at(0));
                    cachePath(target.path_, 1);
                    amount_ = static_cast<uint16_t>(target.amount_);
                    target_building_oid_ = target.target_oid_;
                    announceTo(grn_game.buildingByOid(target_building_oid_));
                    // The first step is checked as cached ones are: beside
                    // the walker it leads into the target itself.
                    if (isWalkableRoad(dk.pos_)) step = dk;
                } else {
                    state_ |= kReturning;
                }
            } else {
                state_ |= kReturning;
            }
        }
    }
    if (isReturning() && step.dir_ == DirNone) {
        releaseTarget();
        if (cachedSteps() > 0) {
            RnMapStep dk = nextCachedStep();
            if (isWalkableRoad(dk.pos_)) step = dk;
        }
        if (step.dir_ == DirNone) {
            // A walker that never took a step ends with the never-left outcome.
            if (stepsWalked() == 0) return finish(now, true);
            const RnGenericBuilding& home = grn_game.buildingByOid(home_oid_);
            RnPathCache result_path;
            // The result 1 ends the trip at the home, 2 gives a path to follow; any other result
            // falls through to a random road.
            int found = findPathToBuilding(result_path, tilePos(), home, home.buildingType(), distance_to_return);
            if (found == 1) return finish(now);
            if (found == 2) {
                DAX_ASSERT(result_path.size()>0);
                step = stepTowards(result_path.at(0));
                cachePath(result_path, 1);
            }
        }
    }
    if (step.dir_ == DirNone) {
        releaseTarget();
        step = randomRoadNeighbour();
    }
    if (step.dir_ != DirNone && distance_to_return >= stepsWalked() / 2 && stepsWalked() < kRnMaxStepsWalked)
        return move(step);
    releaseTarget();
    forgetPath();
    return finish(now);
}

// ---------------------------------------------------------------------------
// Carrying walkers

void RnWalkerCarrying::releaseTarget() {
    // The lots promised to a live target are withdrawn (a negative promise) before the target is
    // forgotten.
    RnGenericBuilding* target = grn_game.liveBuilding(target_building_oid_);
    if (target) target->goodsPromised(goodsType(), -lots());
    target_building_oid_.setNull();
}

// Unlike finish, it leaves the outcome bits as they are; the home is woken one hour after the
// current game time, and without a home only the finished flag is set.
void RnWalkerCarrying::recall() {
    state_ |= kFinished;
    releaseTarget();
    RnGenericBuilding* home = grn_game.liveBuilding(home_oid_);
    if (!home) return;
    DaxGameTime t = hoursLater(rnNow(), 1.0f);
    home->walkerReturned(t, oid_);
    grn_game.updateQueue().schedule(t, home_oid_);
}

DaxGameTime RnWalkerCarrying::update(DaxGameTime now) {
    DaxGameTime wake;
    bool arrived = false;
    if (!advanceMove(now, wake, arrived)) return wake;
    if (!grn_game.liveBuilding(home_oid_)) return finishWithoutHome();
    return decide(now);
}

// A target that is gone ends the trip at once. A cached step that is no longer road makes the path
// finder take over within min(range, kRnMaxStepsWalked) steps; its result 1 delivers the lots, 2
// gives the next step, and anything else ends the trip with the promise withdrawn.
DaxGameTime RnWalkerCarrying::decide(DaxGameTime now) {
    DAX_ASSERT(target_building_oid_.isBuilding());
    RnGenericBuilding* target = grn_game.liveBuilding(target_building_oid_);
    if (!target) {
        target_building_oid_.setNull();
        forgetPath();
        return finish(now);
    }
    const int range = typeRange();
    RnMapStep step;
    if (cachedSteps() > 0) {
        RnMapStep dk = nextCachedStep();
        if (isWalkableRoad(dk.pos_)) {
            step = dk;
        } else {
            // The road changed under the cached path (or it ends in the
            // target itself): the path finder takes over from here.
            forgetPath();
        }
    }
    if (step.dir_ == DirNone) {
        RnPathCache result_path;
        uint16_t max_range = static_cast<uint16_t>(std::min(range, kRnMaxStepsWalked));
        int found = findPathToBuilding(result_path, tilePos(), *target, target->buildingType(), max_range);
        if (found == 2) {
            DAX_ASSERT(result_path.size()>0);
            step = stepTowards(result_path.at(0));
            cachePath(result_path, 1);
        } else if (found == 1) {
            // The goods are booked as delivered before the arrival is reported, and the target is
            // cleared so that finish's release does not withdraw them again.
            target->goodsDelivered(now, goodsType(), lots());
            target->goodsArrived(now);
            target_building_oid_.setNull();
            state_ |= kFinished | kDelivered;
            return finish(now);
        }
    }
    // The walker may walk at most its range in steps.
    if (step.dir_ != DirNone && range >= stepsWalked() && stepsWalked() < kRnMaxStepsWalked) return move(step);
    releaseTarget();
    forgetPath();
    return finish(now);
}

// ---------------------------------------------------------------------------
// Save game

namespace {

// The object head and RnWalkerPersData (104 bytes).
template <class Io, class W>
void walkerFields(Io& io, W& w) {
    // Save and load share this one field order through the Io type, so the written layout and the
    // read one cannot differ; a field added or moved changes the save format.
    rnObjectHeadFields(io, w);
    io.time(w.wake_time_);
    io.oid(w.home_oid_);
    io.oid(w.next_walker_);
    io.i32(w.image_);
    for (auto* p : {&w.from_, &w.at_, &w.to_}) {
        io.f32(p->x_);
        io.f32(p->y_);
        io.time(p->time_);
    }
    io.bytes(w.steps_, RnWalkerPersData::kMaxSteps);
    io.oid(w.target_building_oid_);
    io.u32(w.state_);
}

}  // namespace

void RnWalkerSearching::save(RnSaveBuffer& out) const {
    walkerFields(out, *this);
    // The amount follows the common fields; load reads it back in the same place.
    out.u16(amount_);
}

void RnWalkerSearching::load(RnSaveLoader& in, RnLoadContext& /*ctx*/) {
    walkerFields(in, *this);
    in.u16(amount_);
}

// A carrying walker writes only the common fields.
void RnWalkerCarrying::save(RnSaveBuffer& out) const { walkerFields(out, *this); }

void RnWalkerCarrying::load(RnSaveLoader& in, RnLoadContext& /*ctx*/) { walkerFields(in, *this); }
