// The world's caches change nothing that happens in a town. The sample town
// and a generated town of 2000 buildings, changed by a player as they run
// (roads and buildings of every kind taken down and put up again while
// walkers are out), play 30 game days with every cache off, with every
// cache on and with each cache alone off, and save the same bytes. Played,
// saved and loaded over a fresh world, they play on the same with every
// cache off and on. A difference is named by the part of the save it falls
// in (section, type, object id and tile) and by the other parts that differ,
// so that a cache's author finds the object that went another way.
//
// Under the sanitizers, which play a town some twenty times slower, the
// generated town has 600 buildings instead of 2000 (its blocks and what the
// player does are the same) and is not played once more for each cache
// alone: a month of the large town takes minutes there, more on a busy
// machine. ZOR_OUTCOME_DAYS=n plays every town n days instead.
//
// Besides the bytes, the runs compare the state of the random generator,
// which no save holds: a cache that only changed later draws would leave
// the same bytes. And the towns' roads must stand at every level and fall
// a level now and then while walkers are out, or a road speed that went
// stale would change nothing.
//
// The runs with every cache off print a digest of their save, section by
// section, and of the random generator. A change that is not a switchable
// cache (a map turned into an array) is checked by running these tests on
// the commit before it and on the change and comparing the printed digests
// (of the same build: the sanitizer build's generated town is the smaller).
#include <allegro5/allegro.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dax2/dax_random.h"
#include "gen_town.h"
#include "rn_bld_road.h"
#include "rn_bld_stor.h"
#include "rn_game_update.h"
#include "rn_map.h"
#include "save_fixture.h"
#include "support/sample_world_ids.h"
#include "support/sanitizers.h"

using namespace worldtest;

namespace {

using namespace sample_world;

constexpr uint32_t kSeed = 2024;  // the town's random draws after it is laid

// Game days to play: days, or ZOR_OUTCOME_DAYS when it is set.
int daysToPlay(int days) {
    const char* env = std::getenv("ZOR_OUTCOME_DAYS");
    const int set = env ? std::atoi(env) : 0;
    return set > 0 ? set : days;
}

// A town the tests play: how its empty world is made, how the town is laid
// on it, and what the player takes down and puts up again as it runs.
struct Town {
    std::string name;
    std::function<std::string()> land;
    std::function<std::string()> build;
    std::vector<gentown::Site> buildings;
    std::vector<gentown::Site> roads;
    int hours_per_change = 12;
    size_t most_down = 4;
    int days = 30;         // played from the start
    int days_loaded = 10;  // played before the save that is loaded, and after
};

// The sample town of the save tests, with empty houses along the north road
// to grow into; the player changes a building or a piece of road twice a
// game day.
Town sampleTown() {
    Town t;
    t.name = "sample town";
    t.land = [] { return savetown::loadSampleWorld(kSampleData); };
    t.build = [] {
        std::string failed = savetown::buildTown();
        for (int y = 18; y <= 28 && failed.empty(); y += 2) {
            for (int x : {27, 30}) {
                if (!gentown::place({RnIdBldHous, kHouse, x, y, x, y}))
                    failed = "house at " + std::to_string(x) + "," + std::to_string(y);
            }
        }
        return failed;
    };
    auto one = [](int16_t kind, int32_t id, int x, int y) { return gentown::Site{kind, id, x, y, x, y}; };
    t.buildings = {
        one(RnIdBldHous, kHouse, 22, 29),        one(RnIdBldHous, kHouse, 25, 29),
        one(RnIdBldHous, kHouse, 32, 29),        one(RnIdBldHous, kHouse, 30, 20),
        one(RnIdBldServ, kWell, 22, 31),         one(RnIdBldStor, kStorehouse, 25, 32),
        one(RnIdBldStor, kStorehouse, 27, 38),   one(RnIdBldMrkt, kMarket, 32, 32),
        one(RnIdBldBldr, kBuilderYard, 35, 31),  one(RnIdBldProd, kWoodcutter, 21, 16),
        one(RnIdBldProd, kSawmill, 27, 34),      one(RnIdBldProd, kFarm, 30, 36),
        one(RnIdBldDeco, kGarden, 36, 31),       one(RnIdBldDeco, kFountain, 20, 31),
    };
    t.roads = {one(RnIdBldRoad, kRoad, 28, 24), one(RnIdBldRoad, kRoad, 24, 30), one(RnIdBldRoad, kRoad, 33, 30),
               one(RnIdBldRoad, kRoad, 28, 35), one(RnIdBldRoad, kRoad, 25, 16)};
    t.hours_per_change = 12;
    t.most_down = 4;
    return t;
}

// A generated town of 2000 buildings (600 under the sanitizers) on a map of
// its own, every other block without decorations, so that its roads stand
// at every level and fall now and then; the player changes a building or a
// piece of road every four game hours.
Town generatedTown() {
    const gentown::Plan plan{160, kSanitized ? 600 : 2000, false, 2};
    Town t;
    t.name = "generated town of " + std::to_string(plan.buildings) + " buildings";
    t.land = [plan] {
        dax_config.search_path_ = {kSampleData};
        dax_strings.loadFile((kSampleData + "zor.en.txt").c_str(), false);
        grn_trigger.reset();
        return gentown::makeLand(plan);
    };
    t.build = [plan] { return gentown::placeTown(plan); };
    t.buildings = gentown::lots(plan);
    t.roads = gentown::roadPieces(plan);
    t.hours_per_change = 4;
    t.most_down = 12;
    return t;
}

// How a town's roads stood as it played: the road-hours spent at each
// level of their type, and how often a road fell a level from one game hour
// to the next.
struct RoadFacts {
    std::vector<long> hours_at_level;
    int falls = 0;

    std::string text() const {
        std::string t = "road-hours by level:";
        for (long h : hours_at_level) t += " " + std::to_string(h);
        return t + "; " + std::to_string(falls) + " falls";
    }
};

// Looks at the roads once a game hour and counts what RoadFacts holds.
class RoadWatch {
public:
    void look() {
        std::map<std::pair<size_t, int32_t>, int> now;
        const auto& types = grn_game.roadTypes();
        for (size_t t = 0; t < types.size(); ++t) {
            for (const RnRoad& road : types[t].instances_) {
                const int level = road.cur_level_;
                if (facts_.hours_at_level.size() <= static_cast<size_t>(level))
                    facts_.hours_at_level.resize(static_cast<size_t>(level) + 1);
                ++facts_.hours_at_level[static_cast<size_t>(level)];
                const auto key = std::make_pair(t, road.oid_.bld_idx_);
                const auto before = last_.find(key);
                if (before != last_.end() && before->second > level) ++facts_.falls;
                now.emplace(key, level);
            }
        }
        last_ = std::move(now);
    }
    const RoadFacts& facts() const { return facts_; }

private:
    RoadFacts facts_;
    // The level of each road an hour ago, by type and instance index (a
    // road laid within the hour in the slot of one taken down counts as
    // that one).
    std::map<std::pair<size_t, int32_t>, int> last_;
};

// What a run leaves to compare: the bytes it saves, and the state of the
// random generator, which no save holds.
struct Outcome {
    std::string bytes;
    std::string random;
    RoadFacts roads;
};

static_assert(std::is_trivially_copyable_v<DaxRandom>, "the generator's state is compared as its bytes");
std::string randomState(const DaxRandom& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof(DaxRandom));
}
DaxRandom randomFrom(const std::string& state) {
    DaxRandom r;
    if (state.size() == sizeof(DaxRandom)) std::memcpy(static_cast<void*>(&r), state.data(), sizeof(DaxRandom));
    return r;
}

// "" for generators in the same state, else how they differ: the one
// behind by a few draws, or that they went apart.
std::string randomDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    if (a.size() != sizeof(DaxRandom) || b.size() != sizeof(DaxRandom)) return "the random generator was not kept";
    constexpr int kLookAhead = 100000;
    for (const bool a_behind : {true, false}) {
        DaxRandom behind = randomFrom(a_behind ? a : b);
        const std::string& ahead = a_behind ? b : a;
        for (int n = 1; n <= kLookAhead; ++n) {
            behind.next32();
            if (std::memcmp(static_cast<const void*>(&behind), ahead.data(), sizeof(DaxRandom)) == 0)
                return "the random generator drew " + std::to_string(n) + " number" + (n == 1 ? "" : "s") +
                       " more in the " + (a_behind ? "second" : "first") + " run";
        }
    }
    return "the random generators went apart (not within " + std::to_string(kLookAhead) + " draws)";
}

// "" for the same outcome, else where the saves part and how the random
// generators differ.
std::string outcomeDifference(const Outcome& a, const Outcome& b) {
    std::string where = savebytes::firstDifference(a.bytes, b.bytes);
    const std::string random = randomDifference(a.random, b.random);
    if (!random.empty()) where += (where.empty() ? "" : "; ") + random;
    return where;
}

// A run playing in a child process beside this one, with the world as it
// stood at the fork; the child leaves its outcome in a file. The child
// never returns into the test runner, whatever happens in it: there it would
// run the test's clean-up (removing this process's folders) and the tests
// after it. It ends with this process, and is killed and reaped whichever
// way the test leaves: left running, it would write into the test's folders
// after they were removed.
class ChildRun {
public:
    // Exit statuses of the child besides 0.
    static constexpr int kFailed = 1;  // the run failed (it said why)
    static constexpr int kRaised = 2;  // the run raised

    ChildRun() = default;
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;
    ~ChildRun() { stop(); }

    // Forks a child that runs run and writes its outcome into file; false
    // when the fork failed.
    bool start(const std::string& file, const std::function<Outcome()>& run) {
        stop();
        file_ = file;
        const pid_t parent = getpid();
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ != 0) return pid_ > 0;
        int status = kRaised;
        try {
            // Ended with this process, however that ends (even before the
            // call took effect).
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
                std::fprintf(stderr, "the child's run lost its parent before it began\n");
                _exit(kFailed);
            }
            const Outcome out = run();
            const bool written = writeOutcome(file, out);
            status = written && !out.bytes.empty() && !::testing::Test::HasFailure() ? 0 : kFailed;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the child's run raised: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "the child's run raised an exception\n");
        }
        std::fflush(nullptr);
        _exit(status);
    }
    pid_t pid() const { return pid_; }
    // Waits for the child to end: its status as waitpid gives it, -1 when
    // there was none to wait for.
    int wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        pid_t got;
        while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return got > 0 ? status : -1;
    }
    // The child's outcome once it has ended; empty bytes when it failed.
    Outcome finish() {
        const int status = wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's run failed, status " << status;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Outcome();
        return readOutcome(file_);
    }
    // Kills a child that still runs and reaps it.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    // The generator's state, then the save's bytes.
    static bool writeOutcome(const std::string& file, const Outcome& out) {
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return false;
        const std::string content = out.random + out.bytes;
        const bool ok = out.random.size() == sizeof(DaxRandom) &&
                        std::fwrite(content.data(), 1, content.size(), f) == content.size();
        return std::fclose(f) == 0 && ok;
    }
    static Outcome readOutcome(const std::string& file) {
        const std::string content = TempDir::read(file);
        Outcome out;
        if (content.size() <= sizeof(DaxRandom)) return out;
        out.random = content.substr(0, sizeof(DaxRandom));
        out.bytes = content.substr(sizeof(DaxRandom));
        return out;
    }

    pid_t pid_ = -1;
    std::string file_;
};

RnCacheSwitches allCaches(bool on) {
    RnCacheSwitches s;
    s.setAll(on);
    return s;
}

// Every cache on but one, by name. A new switch belongs in this list.
static_assert(sizeof(RnCacheSwitches) == 9, "a new cache switch belongs in eachCacheAloneOff");
std::vector<std::pair<std::string, RnCacheSwitches>> eachCacheAloneOff() {
    std::vector<std::pair<std::string, RnCacheSwitches>> out;
    const std::pair<const char*, bool RnCacheSwitches::*> caches[] = {
        {"flood_reach_", &RnCacheSwitches::flood_reach_},
        {"flood_kinds_", &RnCacheSwitches::flood_kinds_},
        {"building_index_", &RnCacheSwitches::building_index_},
        {"finished_walkers_", &RnCacheSwitches::finished_walkers_},
        {"road_speed_", &RnCacheSwitches::road_speed_},
        {"flood_objects_", &RnCacheSwitches::flood_objects_},
        {"stor_trees_", &RnCacheSwitches::stor_trees_},
        {"kinds_kept_", &RnCacheSwitches::kinds_kept_},
        {"walker_images_", &RnCacheSwitches::walker_images_},
    };
    for (const auto& [name, member] : caches) {
        RnCacheSwitches s = allCaches(true);
        s.*member = false;
        out.emplace_back(std::string(name) + " alone off", s);
    }
    return out;
}

// Saves are written plain: compressing megabytes of a town for a
// comparison would cost more than the comparison.
ALLEGRO_FILE* openPlain(const char* path, const char* mode) { return al_fopen(path, mode); }

class CacheOutcome : public SaveTest {
protected:
    // Called at the end of every game hour a town plays, with the hour.
    using Meddle = std::function<void(int hour)>;

    void SetUp() override {
        SaveTest::SetUp();
        saved_caches_ = grn_caches;
        RnSaveWriter::setOpenHook(openPlain);
    }
    void TearDown() override {
        grn_caches = saved_caches_;
        SaveTest::TearDown();
    }

    // Plays the town with the caches as given for days and returns the
    // bytes it saves then, the random generator's state and how its roads
    // stood. The town starts laid anew, or, with from, loaded from that save
    // over its fresh land. The player's changes and the town's random draws
    // start from the same seeds every time; meddle, when given, may change
    // the town after each hour.
    Outcome play(const Town& town, const RnCacheSwitches& caches, int days, const std::string& from = "",
                 const Meddle& meddle = nullptr) {
        grn_caches = caches;
        // The log keeps only errors and serious problems of the game and its
        // objects (not the queue's trace of every job, which would cost more
        // than the town).
        dax_config.debug_level_ = 1;
        dax_config.debug_ltype_ = 1;
        dax_random.seed(kSeed);
        std::string failed = town.land();
        if (failed.empty()) failed = from.empty() ? town.build() : loadOver(from);
        EXPECT_EQ(failed, "") << town.name;
        if (!failed.empty()) return Outcome();
        rnResetStatisticsMarks();
        dax_random.seed(kSeed);
        while (dax_gameclock.speed() < dax_gameclock.maxSpeed()) dax_gameclock.faster();
        gentown::Changes player(town.buildings, town.roads, kSeed, town.most_down);
        int tried = 0;
        int changed = 0;
        RoadWatch roads;
        for (int hour = 1; hour <= days * 24; ++hour) {
            savetown::runHours(1);
            if (hour % town.hours_per_change == 0) {
                ++tried;
                changed += player.step().empty() ? 0 : 1;
            }
            if (meddle) meddle(hour);
            roads.look();
        }
        clearConsole();
        // The player got to change the town most times it tried.
        EXPECT_GE(2 * changed, tried) << town.name;
        Outcome out;
        out.bytes = unpacked(save(save_name_));
        out.random = randomState(dax_random);
        out.roads = roads.facts();
        return out;
    }

    // Starts the town's run in a child process (ChildRun) with a save folder
    // of its own, made here: a save clears the temporary files it finds in
    // its folder, which would take this process's.
    void startChild(ChildRun& child, const Town& town, const RnCacheSwitches& caches, int days,
                    const std::string& from = "") {
        const std::string folder = saves_.file("child/");
        mkdir(folder.c_str(), 0700);
        const bool forked = child.start(saves_.file("child.outcome"), [this, folder, town, caches, days, from] {
            dax_config.save_dir_ = folder;
            save_name_ = "child/child.sav";
            return play(town, caches, days, from);
        });
        EXPECT_TRUE(forked) << "fork failed";
    }

    // The roads of a town played its own days from the start stood at every
    // level of their type, and some fell a level.
    static void expectRoadsAtEveryLevel(const Town& town, int days, const RoadFacts& roads) {
        if (days != town.days) return;
        const size_t levels = grn_game.roadType(0).level_descs_.size();
        EXPECT_EQ(roads.hours_at_level.size(), levels) << town.name << ": " << roads.text();
        for (long hours : roads.hours_at_level) EXPECT_GT(hours, 0) << town.name << ": " << roads.text();
        EXPECT_GT(roads.falls, 0) << town.name << ": " << roads.text();
    }

    // Loads a save over the fresh land: "" or why it failed.
    static std::string loadOver(const std::string& path) {
        try {
            return RnSaveLoader::loadGame(path) ? "" : "refused";
        } catch (const DaxException& e) {
            return e.what();
        }
    }

    // The save of the town played its days with every cache off, played
    // once per test program and town: what the other runs are compared
    // with. Its digests are printed.
    const Outcome& reference(const Town& town) {
        static std::map<std::string, Outcome> done;
        auto it = done.find(town.name);
        if (it != done.end()) return it->second;
        const int days = daysToPlay(town.days);
        const Outcome out = play(town, allCaches(false), days);
        printDigests(town, days, out);
        return done.emplace(town.name, out).first->second;
    }
    static void printDigests(const Town& town, int days, const Outcome& out) {
        std::printf("%s after %d game days, every cache off: digest %s, %zu bytes\n%s%s  %zu  random generator\n",
                    town.name.c_str(), days, savebytes::digest(out.bytes).c_str(), out.bytes.size(),
                    savebytes::sectionDigests(out.bytes).c_str(), savebytes::digest(out.random).c_str(),
                    out.random.size());
    }

    // The town plays the same with every cache on as with every cache off.
    // The run with every cache off plays in a child process at the same
    // time, which halves the wait where a core is free.
    void everyCacheOnPlaysTheSame(const Town& town) {
        const int days = daysToPlay(town.days);
        ChildRun off_run;
        startChild(off_run, town, allCaches(false), days);
        const Outcome on = play(town, allCaches(true), days);
        const Outcome off = off_run.finish();
        ASSERT_FALSE(off.bytes.empty());
        printDigests(town, days, off);
        EXPECT_EQ(outcomeDifference(on, off), "") << town.name << ", every cache on against every cache off";
        expectRoadsAtEveryLevel(town, days, on.roads);
    }

    // ... and with each cache alone off.
    void eachCacheAloneOffPlaysTheSame(const Town& town) {
        const Outcome& off = reference(town);
        ASSERT_FALSE(off.bytes.empty());
        for (const auto& [what, caches] : eachCacheAloneOff()) {
            EXPECT_EQ(outcomeDifference(play(town, caches, daysToPlay(town.days)), off), "")
                << town.name << ", " << what << " against every cache off";
        }
    }

    // Played some days with every cache off, saved and loaded over its
    // fresh land, the town plays on some days the same with every cache off
    // and on: the caches are built anew after a load.
    void aLoadedTownPlaysOnTheSame(const Town& town) {
        const int days = daysToPlay(town.days_loaded);
        const Outcome saved = play(town, allCaches(false), days);
        ASSERT_FALSE(saved.bytes.empty());
        const std::string from = writePlain("played.sav", saved.bytes);
        ChildRun off_run;
        startChild(off_run, town, allCaches(false), days, from);
        const Outcome on = play(town, allCaches(true), days, from);
        const Outcome off = off_run.finish();
        ASSERT_FALSE(off.bytes.empty());
        EXPECT_EQ(outcomeDifference(on, off), "")
            << town.name << " loaded and played on, every cache on against every cache off";
    }

    RnCacheSwitches saved_caches_;
    std::string save_name_ = "outcome.sav";
};

// Each town and part is a suite of its own, so that they run side by side.
class CacheOutcomeSampleTown : public CacheOutcome {};
class CacheOutcomeGeneratedTown : public CacheOutcome {};
class CacheOutcomeGeneratedTownEachCache : public CacheOutcome {};
class CacheOutcomeGeneratedTownLoaded : public CacheOutcome {};

TEST_F(CacheOutcomeSampleTown, EveryCacheOnPlaysAsEveryCacheOff) { everyCacheOnPlaysTheSame(sampleTown()); }
TEST_F(CacheOutcomeSampleTown, EachCacheAloneOffPlaysAsEveryCacheOff) { eachCacheAloneOffPlaysTheSame(sampleTown()); }
TEST_F(CacheOutcomeSampleTown, ALoadedTownPlaysOnTheSameWithCachesOnAndOff) {
    aLoadedTownPlaysOnTheSame(sampleTown());
}

TEST_F(CacheOutcomeGeneratedTown, EveryCacheOnPlaysAsEveryCacheOff) { everyCacheOnPlaysTheSame(generatedTown()); }
TEST_F(CacheOutcomeGeneratedTownEachCache, EachCacheAloneOffPlaysAsEveryCacheOff) {
    if (kSanitized) GTEST_SKIP() << "a run of the generated town per cache takes minutes under the sanitizers";
    eachCacheAloneOffPlaysTheSame(generatedTown());
}
TEST_F(CacheOutcomeGeneratedTownLoaded, ALoadedTownPlaysOnTheSameWithCachesOnAndOff) {
    aLoadedTownPlaysOnTheSame(generatedTown());
}

// The comparison itself: a town that went another way, if only by one
// random draw or one building, is caught, and the failure names the part
// of the save where it shows, or the random generator when the save shows
// nothing.
class CacheOutcomeHarness : public CacheOutcome {};

TEST_F(CacheOutcomeHarness, ATownThatWentAnotherWayIsCaughtAndNamed) {
    // The town's own days, whatever ZOR_OUTCOME_DAYS says: the changes
    // below come on its first and second day and in its last hour.
    const Town town = sampleTown();
    const Outcome off = play(town, allCaches(false), town.days);
    ASSERT_FALSE(off.bytes.empty());
    const int last_hour = town.days * 24;
    struct Case {
        const char* what;
        Meddle meddle;
        bool same_bytes;
        const char* named;
    };
    const Case cases[] = {
        {"one random draw more on the first day",
         [](int hour) {
             if (hour == 12) dax_random.real();
         },
         false, ", in "},
        {"one lot of wood more in a storehouse on the second day",
         [](int hour) {
             if (hour != 36) return;
             for (RnStor& s : grn_game.storType(0).instances_) {
                 ++s.goods_stored_[grn_game.goodsTypeIdx(kWood)].stored_nlots_;
                 break;
             }
         },
         false, ", in "},
        // Too late to change the town: only the generator shows it.
        {"two random draws more in the last hour",
         [last_hour](int hour) {
             if (hour != last_hour) return;
             dax_random.next32();
             dax_random.next32();
         },
         true, "the random generator drew 2 numbers more in the first run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome went = play(town, allCaches(false), town.days, "", c.meddle);
        EXPECT_EQ(savebytes::firstDifference(went.bytes, off.bytes).empty(), c.same_bytes);
        const std::string where = outcomeDifference(went, off);
        EXPECT_NE(where.find(c.named), std::string::npos) << where;
        EXPECT_EQ(where.find("unreadable"), std::string::npos) << where;
        if (c.same_bytes) {
            EXPECT_EQ(outcomeDifference(off, went), "the random generator drew 2 numbers more in the second run");
        }
    }
}

// A child's run that raises ends the child at once with its own status: it
// never goes back into the test runner, where it would run the test's
// clean-up (removing this process's folders) and the tests after it.
TEST_F(CacheOutcomeHarness, AChildRunThatRaisesEndsTheChildAndNothingElse) {
    const std::string mark = writePlain("mark", "the test's own");
    struct Case {
        const char* what;
        std::function<Outcome()> run;
    };
    const Case cases[] = {
        {"a game error", []() -> Outcome { throw DaxException("the child's run is broken"); }},
        {"a standard exception", []() -> Outcome { throw std::runtime_error("the child's run is broken"); }},
        {"something else", []() -> Outcome { throw 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildRun child;
        ASSERT_TRUE(child.start(saves_.file("child.outcome"), c.run));
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), ChildRun::kRaised) << status;
        EXPECT_EQ(TempDir::read(mark), "the test's own");
    }
}

// A test that leaves before it waited for its child, by a failed ASSERT
// (an early return) or an exception, ends the child and reaps it: no child
// goes on to write into the test's folders once they are removed.
TEST_F(CacheOutcomeHarness, AChildRunEndsWhenTheTestLeavesEarly) {
    for (const bool by_exception : {false, true}) {
        SCOPED_TRACE(by_exception ? "left by an exception" : "left by a return");
        pid_t pid = -1;
        auto leave = [&] {
            ChildRun child;
            ASSERT_TRUE(child.start(saves_.file("child.outcome"), []() -> Outcome {
                for (;;) pause();
            }));
            pid = child.pid();
            if (by_exception) throw std::runtime_error("the test's own run failed");
        };
        try {
            leave();
        } catch (const std::runtime_error&) {
        }
        ASSERT_GT(pid, 0);
        // Gone, not even waiting to be reaped: this process has no such child.
        errno = 0;
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        if (kill(pid, 0) == 0) {
            // Still there: end it here, so that the failure is all it left.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

TEST_F(CacheOutcomeHarness, ThePartsOfASaveNameEachObjectAndEndAtItsEnd) {
    // The sample town as it is laid has an object of every kind, a walker
    // of every kind and a storage network link; played, it has the
    // workforce and the trigger's values.
    const std::string laid = play(sampleTown(), allCaches(false), 0).bytes;
    const std::string& bytes = reference(sampleTown()).bytes;
    for (const std::string* save : {&laid, &bytes}) {
        const std::vector<savebytes::Part> all = savebytes::parts(*save);
        ASSERT_FALSE(all.empty());
        // The parts follow one another without a gap to the end tag.
        EXPECT_EQ(all.front().begin, 0u);
        for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].begin, all[i - 1].end) << all[i].name;
        EXPECT_EQ(all.back().end, save->size());
        EXPECT_EQ(all.back().name, "end");
    }
    std::string sections;
    for (const savebytes::Part& p : savebytes::parts(laid)) {
        if (p.name.find(" / ") == std::string::npos) sections += p.name + "; ";
    }
    EXPECT_EQ(sections,
              "header; game fields; bitmap table; type tables; roads; houses; storages; services; productions; "
              "markets; decorations; builders; service walkers; production walkers; market walkers; "
              "storage walkers; builder walkers; map; view centre; trigger; end; ");
    const std::vector<savebytes::Part> parts = savebytes::parts(bytes);

    // A byte changed in the record of a house is named by it, as the one
    // part that differs.
    const savebytes::Part* house = nullptr;
    for (const savebytes::Part& p : parts) {
        if (!house && p.name.rfind("houses / type 5601 / [2:0,", 0) == 0 && p.name.find(" at ") != std::string::npos)
            house = &p;
    }
    ASSERT_NE(house, nullptr);
    std::string changed = bytes;
    changed[house->begin + 30] = static_cast<char>(changed[house->begin + 30] ^ 1);
    EXPECT_EQ(savebytes::firstDifference(changed, bytes),
              "sizes " + std::to_string(bytes.size()) + " and " + std::to_string(bytes.size()) +
                  ", first difference at " + std::to_string(house->begin + 30) + ", in " + house->name +
                  " (byte 30 of it); 1 of " + std::to_string(parts.size()) + " parts differ: " + house->name);

    // Bytes that stop early, or go on where the format does not, end in an
    // unreadable part instead of a wrong name.
    for (const std::string& broken : {bytes.substr(0, house->begin + 10), bytes.substr(0, 3) + std::string(8, 'x')}) {
        const std::vector<savebytes::Part> cut = savebytes::parts(broken);
        ASSERT_FALSE(cut.empty());
        EXPECT_EQ(cut.back().name.rfind("unreadable from here: ", 0), 0u) << cut.back().name;
        EXPECT_EQ(cut.back().end, broken.size());
    }
}

}  // namespace
