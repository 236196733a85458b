// Saves damaged or edited by hand. A real save of the sample town changed one
// field at a time: each is refused with a message that says why, the load
// list does not offer what the load refuses for its game fields, and the game
// goes on (the intact save loads and plays afterwards). Files cut anywhere,
// with a wrong record size or with random damage are refused without a
// crash; bytes left behind a whole save are not read. A damaged graph is
// refused naming its network and the record at fault, and a damaged count
// costs no more memory than the bytes behind it could fill.
#include <zlib.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "alloc_meter.h"
#include "rn_bld_hous.h"
#include "rn_bld_serv.h"
#include "rn_map.h"
#include "save_fixture.h"

using namespace worldtest;

namespace {

class SaveDamagedTest : public SaveTest {
protected:
    // What the loading screen shows the player when the load of path over a
    // fresh world fails: the refusal's text, or, when the loader only
    // returned false, the last error it logged. "" when it loaded.
    std::string playerSees(const std::string& path) {
        clearConsole();
        const std::string why = loadFresh(path);
        if (why != "false") return why;
        std::string last = "false";
        DaxMutexLock lock(DaxLog::consoleMutex());
        for (const DaxConsoleEntry& e : DaxLog::consoleQueue()) {
            if (e.important) last = e.text;
        }
        return last;
    }
    // The game goes on after a refusal: the intact save loads over a fresh
    // world, plays a game hour and is saved again. "" or what failed.
    std::string goesOn(const std::string& intact) {
        const std::string why = loadFresh(intact);
        if (!why.empty()) return "the intact save does not load: " + why;
        const uint32_t before = dax_gameclock.gameTime().value();
        dax_gameclock.setPaused(false);
        savetown::runHours(1);
        if (dax_gameclock.gameTime().value() <= before) return "the clock stands";
        if (!RnSaveWriter::saveGame(saves_.file("after.sav"), true)) return "it cannot be saved";
        return "";
    }
    // Loads bytes written as a plain file over a fresh world.
    std::string loadBytes(const std::string& bytes) { return loadFresh(writePlain("damaged.sav", bytes)); }
    static std::string fileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void setDoubleAt(std::string& bytes, size_t at, double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(u >> (8 * i));
    }
};

TEST_F(SaveDamagedTest, ASaveRefusedByTheListOrByTheLoaderIsNamedInTheLog) {
    // The reasons ("not a zor save game file", "couldn't read 4 bytes from
    // file") do not say which file they are about.
    freshWorld();
    const std::string whole = save("whole.sav");
    const std::string packed = fileBytes(whole);
    const std::string cut = writePlain("cut.sav", packed.substr(0, packed.size() / 2));
    const std::string foreign = writePlain("foreign.sav", "not a save at all");
    const std::string short_header = writePlain("short.sav", "zor\1\0");
    for (const std::string& refused : {foreign, short_header}) {
        clearConsole();
        RnSaveSummary summary;
        EXPECT_FALSE(RnSaveLoader::verifyGame(refused, summary)) << refused;
        EXPECT_TRUE(loggedContaining("save game file " + refused + " can't be loaded")) << refused;
    }
    clearConsole();
    const std::string why = loadFresh(cut);
    EXPECT_NE(why, "");
    EXPECT_NE(why, "false");
    EXPECT_TRUE(loggedContaining("save game file " + cut + " can't be loaded"));
    // The loading screen shows the last error of a header refusal: its
    // reason, under the file's path.
    EXPECT_EQ(playerSees(foreign), "not a zor save game file");
    clearConsole();
    EXPECT_EQ(loadFresh(whole), "");
    EXPECT_FALSE(loggedContaining("can't be loaded"));
}

TEST_F(SaveDamagedTest, EditedFieldsAreRefusedWithWhyAndTheGameGoesOn) {
    townWorld(24);
    const std::string intact = save("town.sav");
    const std::string plain = unpacked(intact);
    const std::string packed = fileBytes(intact);
    ASSERT_GT(packed.size(), 8u);
    const Prefix prefix = scanPrefix(plain);
    const size_t fields = prefix.game_fields;
    const size_t memento = prefix.bitmap_tag - 8 - 24;
    const size_t milestone = prefix.bitmap_tag - 4;
    // The trigger's period follows its function's name.
    const size_t period = findOnce(plain, le32(5) + "daily") + 9;
    // The trigger's script path, "triggers/green_valley.lua".
    const size_t script = findOnce(plain, "triggers/green_valley.lua");
    auto text = [](size_t at, const char* v) -> std::function<void(std::string&)> {
        return [=](std::string& b) { b.replace(at, std::strlen(v), v); };
    };
    // The first house's record (after its block's head, highest level and
    // count): its state word at +20, flags at +24, first timer at +28.
    const size_t house =
        findOnce(plain, le32(kRnTagInstances) + le32(RnIdBldHous) + le32(1) + le32(savetown::kHouse)) + 28;
    // A sample map of 64 by 64 tiles houses at most this many people.
    const std::string most = std::to_string(64 * 64 * static_cast<int64_t>(RnHousPersData::kPeopleMask));
    const std::string dwellers = std::to_string((int32At(plain, house + 20) >> RnHousPersData::kPeopleShift) &
                                                RnHousPersData::kPeopleMask);

    using Edit = std::function<void(std::string&)>;
    auto at32 = [](size_t at, int32_t v) -> Edit { return [=](std::string& b) { setInt32At(b, at, v); }; };
    struct Case {
        const char* what;
        bool gzip;  // the edit works on the packed file, else on the plain bytes
        Edit edit;
        std::string sees;  // the start of what the player is told; % stands for the file
        bool offered;      // whether the load list still offers the file
    } cases[] = {
        {"trigger period 0", false, at32(period, 0), "trigger period 0 is not between 1 and 168 hours", true},
        {"trigger period -1", false, at32(period, -1), "trigger period -1 is not between 1 and 168 hours", true},
        {"trigger period 169", false, at32(period, 169), "trigger period 169 is not between 1 and 168 hours", true},
        {"trigger period INT_MAX", false, at32(period, INT_MAX),
         "trigger period 2147483647 is not between 1 and 168 hours", true},
        {"trigger script with an absolute path", false, text(script, "/"),
         "trigger script '/riggers/green_valley.lua' is outside the game's folders", true},
        {"trigger script in a parent folder", false, text(script, "../../../"),
         "trigger script '../../../green_valley.lua' is outside the game's folders", true},
        {"population -1", false, at32(fields + 4, -1), "population -1 is not between 0 and " + most, false},
        {"population beyond the map", false, at32(fields + 4, 64 * 64 * 1023 + 1),
         "population 4190209 is not between 0 and " + most, false},
        {"milestone -1", false, at32(milestone, -1), "last population milestone -1 is not between 0 and " + most,
         false},
        {"map side 0", false, at32(fields + 8, 0), "map side 0 is not between 1 and 5792", false},
        {"map side beyond any map", false, at32(fields + 8, RnMap::kMaxSide + 1),
         "map side 5793 is not between 1 and 5792", false},
        {"map side of another map", false, at32(fields + 8, 65), "map has changed size, can't load", true},
        {"desirability range 0", false, [=](std::string& b) { b[fields + 12] = 0; },
         "desirability range 0 is not between 1 and 15", false},
        {"game time before the start", false, [=](std::string& b) { setDoubleAt(b, memento + 8, -1.0); },
         "game time -1 is out of range", false},
        {"game time beyond the timers", false, [=](std::string& b) { setDoubleAt(b, memento + 8, 2e9); },
         "game time 2400000000 is out of range", false},
        {"a timer beyond the clock's range", false, at32(house + 28, INT32_MIN),
         "time 2147483648 in the save is out of range", true},
        {"a ruin with people", false, [=](std::string& b) { b[house + 24 + 3] |= 1; },
         "house [2:0,0] is a ruin with " + dwellers + " people", true},
        // The reader gives nothing of a small file whose checksum fails.
        {"gzip checksum", true, [](std::string& b) { b[b.size() - 8] ^= 1; },
         "save game file is damaged: %: incorrect data check", false},
        {"cut inside the gzip trailer", true, [](std::string& b) { b.resize(b.size() - 3); },
         "save game file is damaged: %: unexpected end of file", true},
        {"gzip trailer cut off", true, [](std::string& b) { b.resize(b.size() - 8); },
         "save game file is damaged: %: unexpected end of file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.gzip ? packed : plain;
        c.edit(bytes);
        const std::string path = writePlain("damaged.sav", bytes);
        std::string want = c.sees;
        if (want.find('%') != std::string::npos) want.replace(want.find('%'), 1, path);
        const std::string sees = playerSees(path);
        EXPECT_EQ(sees.find(want), 0u) << sees;
        RnSaveSummary summary;
        EXPECT_EQ(RnSaveLoader::verifyGame(path, summary), c.offered);
        EXPECT_EQ(goesOn(intact), "");
    }
}

// content as one gzip stream of its own.
std::string gzipOf(const std::string& content) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, static_cast<uLong>(content.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    s.avail_in = static_cast<uInt>(content.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

TEST_F(SaveDamagedTest, BytesBehindAWholeSaveAreNotReadButACutTrailerIsRefused) {
    // A copy or a download can leave bytes behind a save, and a save may
    // stand in front of another gzip stream in one file: the save is read
    // to the end of its own stream, whose checksum and length must match
    // what was read, and not beyond. An uncompressed save (the first one in
    // a new folder) ends with its end tag.
    townWorld(24);
    const std::string intact = save("town.sav");
    const std::string packed = fileBytes(intact);
    const std::string plain = unpacked(intact);
    ASSERT_EQ(packed.substr(0, 2), "\x1f\x8b");
    ASSERT_EQ(loadFresh(intact), "");
    const std::string loaded = unpacked(save("reference.sav"));
    const std::string junk("\x01junk\xff\x7f\x00tail", 12);
    const std::string other = gzipOf("another file's content");
    const std::string unexpected_end = "save game file is damaged: %: unexpected end of file";
    struct Case {
        std::string what;
        std::string bytes;
        std::string sees;  // "" when it loads, else the start of the refusal; % stands for the file
        bool listed;       // whether the load list offers it
    };
    std::vector<Case> cases = {
        {"as written", packed, "", true},
        {"12 bytes of junk", packed + junk, "", true},
        {"4 kB of zeros", packed + std::string(4096, '\0'), "", true},
        {"a second gzip stream", packed + other, "", true},
        {"the save twice", packed + packed, "", true},
        {"a second gzip stream cut short", packed + other.substr(0, other.size() / 2), "", true},
        {"junk that begins as gzip does", packed + "\x1f\x8b" + junk, "", true},
        {"cut inside its trailer, then 12 bytes of junk", packed.substr(0, packed.size() - 4) + junk,
         "save game file is damaged: %: incorrect length check", false},
        {"its length wrong, then 4 kB of zeros",
         packed.substr(0, packed.size() - 1) + static_cast<char>(packed.back() ^ 1) + std::string(4096, '\0'),
         "save game file is damaged: %: incorrect length check", false},
        {"uncompressed", plain, "", true},
        {"uncompressed with 12 bytes of junk", plain + junk, "", true},
        {"uncompressed with 4 kB of zeros", plain + std::string(4096, '\0'), "", true},
        {"uncompressed and cut short of its end tag", plain.substr(0, plain.size() - 1),
         "couldn't read 4 bytes from file", true},
    };
    // Cut anywhere in the trailer, the save's end is missing: the list
    // offers it on its header, the load refuses it.
    for (size_t cut = 1; cut <= 8; ++cut) {
        cases.push_back({"cut " + std::to_string(cut) + " bytes into its trailer",
                         packed.substr(0, packed.size() - cut), unexpected_end, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writePlain("copy.sav", c.bytes);
        bool listed = false;
        for (const RnSaveListEntry& e : RnSaveLoader::listSaves()) {
            if (e.path == path) listed = e.valid;
        }
        EXPECT_EQ(listed, c.listed);
        std::string want = c.sees;
        if (want.find('%') != std::string::npos) want.replace(want.find('%'), 1, path);
        const std::string why = playerSees(path);
        if (want.empty()) {
            EXPECT_EQ(why, "");
            EXPECT_EQ(firstDifference(unpacked(save("again.sav")), loaded), "");
        } else {
            EXPECT_EQ(why.find(want), 0u) << why;
        }
    }
}

TEST_F(SaveDamagedTest, TotalsAreTakenFromTheWorld) {
    townWorld(24);
    const uint32_t people = grn_game.population_;
    ASSERT_GT(people, 0u);
    // A walker of the well's on its way, counted out as a departure does.
    const RnObjectID well = grn_map.tile(22, 31).oid_;
    savetown::sendServiceWalker();
    RnServ& sender = grn_game.servByOid(well);
    rnSetWalkersOut(sender, sender.walkersOut() + 1);
    const int out = sender.walkersOut();
    ASSERT_LT(out, 5);
    const std::string out_text = "[3:0,0] has " + std::to_string(out) + " walkers out, not ";
    std::string bytes = unpacked(save("town.sav"));
    const size_t population = scanPrefix(bytes).game_fields + 4;
    // The well's flags word: bits 5 to 7 count its walkers out.
    const size_t well_flags =
        findOnce(bytes, le32(kRnTagInstances) + le32(RnIdBldServ) + le32(1) + le32(savetown::kWell)) + 24 + 20;
    const std::string taken = " of the save taken as the " + std::to_string(people) + " people in the houses";
    struct Case {
        int32_t population;
        uint8_t walkers_out;
        std::string logged;
    } cases[] = {
        {0, static_cast<uint8_t>(out), "population 0" + taken},
        {1000, static_cast<uint8_t>(out), "population 1000" + taken},
        {static_cast<int32_t>(people), 5, out_text + "5"},
        {static_cast<int32_t>(people), 0, out_text + "0"},
    };
    for (const Case& c : cases) {
        std::string edited = bytes;
        setInt32At(edited, population, c.population);
        edited[well_flags] = static_cast<char>((edited[well_flags] & ~0xE0) | (c.walkers_out << 5));
        clearConsole();
        EXPECT_EQ(loadFresh(writePlain("totals.sav", edited)), "");
        EXPECT_EQ(grn_game.population_, people);
        EXPECT_EQ(grn_game.servByOid(well).walkersOut(), out);
        EXPECT_TRUE(loggedLine(c.logged)) << c.logged;
    }
}

TEST_F(SaveDamagedTest, DamagedFilesAreRefusedWithoutACrash) {
    townWorld();
    const std::string town = unpacked(save("town.sav"));
    std::vector<size_t> cuts;
    // Cut before and after every tag (and the places that merely look like
    // one), inside the header and one byte short of the end.
    for (int32_t tag = kRnTagEnd; tag <= kRnTagMiniMap; ++tag) {
        for (size_t at : find32(town, tag)) {
            cuts.push_back(at);
            cuts.push_back(at + 4);
        }
    }
    cuts.push_back(2);
    cuts.push_back(40);
    cuts.push_back(town.size() - 1);
    for (size_t cut : cuts) {
        if (cut >= town.size()) continue;
        EXPECT_NE(loadBytes(town.substr(0, cut)), "") << cut;
    }
    // Every entry of the record-size table.
    for (int i = 0; i < kRnSaveTypeSizeCount; ++i) {
        std::string bytes = town;
        bytes[19 + 4 * static_cast<size_t>(i)] ^= 0x10;
        EXPECT_EQ(loadBytes(bytes).find(std::string("incompatible data types in savegame: ") + kRnSaveTypeSizes[i].name),
                  0u) << i;
    }
    // Random damage anywhere after the header: a clean refusal or a load.
    std::mt19937 rng(20260519);
    int refused = 0;
    for (int round = 0; round < 150; ++round) {
        std::string bytes = town;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            const size_t at = 155 + rng() % (bytes.size() - 155);
            bytes[at] = static_cast<char>(rng() % 3 == 0 ? 0xFF : bytes[at] ^ (1 << (rng() % 8)));
        }
        if (!loadBytes(bytes).empty()) ++refused;
    }
    EXPECT_GT(refused, 10);
}

TEST_F(SaveDamagedTest, AFileEndingInsideARecordFailsAtTheFieldItEndsIn) {
    // Map tiles and the tables of a network's graph are taken from the
    // read buffer a record or a block at a time; a file that ends inside
    // one names the field it ends in, as a read of that field alone does.
    townWorld();
    const std::string town = unpacked(save("town.sav"));
    size_t map = 0;
    size_t workforce = 0;
    for (const savebytes::Part& p : savebytes::parts(town)) {
        if (p.name == "map") map = p.begin;
        if (workforce == 0 && p.name.rfind("workforce", 0) == 0) workforce = p.begin;
    }
    ASSERT_EQ(int32At(town, map), kRnTagMap);
    ASSERT_EQ(int32At(town, workforce), kRnTagWorkforce);
    // The first tile follows the tag, the map's side and the tile count.
    const size_t tile = map + 12;
    // The node id list of the first workforce's graph: its building map
    // (a count and 12 bytes an entry) follows the tag, the people type's id
    // and index; then the graph's two record-size checks, the list's own,
    // its head and its count.
    const size_t entries = static_cast<size_t>(int32At(town, workforce + 10));
    const size_t links = workforce + 14 + 12 * entries + 3 * 4 + 16 + 4;
    ASSERT_GT(int32At(town, links - 4), 1);
    struct Case {
        const char* what;
        size_t cut;
        const char* sees;
    } cases[] = {
        {"inside a tile's position", tile + 1, "couldn't read 2 bytes from file"},
        {"inside a tile's ground bitmap", tile + 6, "couldn't read 4 bytes from file"},
        {"inside the object on a tile", tile + 13, "couldn't read 8 bytes from file"},
        {"inside a tile's spare bytes", tile + 35, "couldn't read 2 bytes from file"},
        {"inside a link of the node id list", links + 2, "couldn't read 4 bytes from file"},
        {"between two links of the node id list", links + 8, "couldn't read 4 bytes from file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadBytes(town.substr(0, c.cut)), c.sees);
    }
}

TEST_F(SaveDamagedTest, ADamagedGraphIsRefusedNamingItsNetworkAndRecord) {
    townWorld();
    const std::string town = unpacked(save("town.sav"));
    // The well taken down: the workforce's graph keeps its node's id, its
    // edges' ids and their cells freed.
    ASSERT_TRUE(savetown::demolish(22, 31));
    const std::string freed = unpacked(save("freed.sav"));
    // Where each network's graph and the payloads of its nodes begin; the
    // storage network comes before the workforce.
    const auto layout = [](const std::string& bytes, std::vector<size_t>& graphs, std::vector<size_t>& payloads) {
        for (const savebytes::Part& p : savebytes::parts(bytes)) {
            const auto ends = [&p](const std::string& tail) {
                return p.name.size() > tail.size() &&
                       p.name.compare(p.name.size() - tail.size(), tail.size(), tail) == 0;
            };
            if (ends(" / graph")) graphs.push_back(p.begin);
            if (ends(" / nodes")) payloads.push_back(p.begin);
        }
    };
    std::vector<size_t> graphs;
    std::vector<size_t> payloads;
    layout(town, graphs, payloads);
    ASSERT_EQ(graphs.size(), 2u);
    ASSERT_EQ(payloads.size(), 2u);
    const std::string networks[] = {"storage network of type 5751 (Storehouse)",
                                    "workforce of people type 5201 (Settlers)"};
    using Edit = std::function<void(std::string&)>;
    const auto at32 = [](size_t at, int32_t v) -> Edit { return [=](std::string& b) { setInt32At(b, at, v); }; };
    struct Case {
        std::string what;
        Edit edit;
        std::string begins;  // the start of the refusal
        std::string then;    // what follows somewhere, or "" when the refusal is only its start
    };
    const auto check = [this](const std::string& bytes, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string damaged = bytes;
            c.edit(damaged);
            const std::string why = loadBytes(damaged);
            EXPECT_EQ(why.substr(0, c.begins.size()), c.begins) << why;
            if (c.then.empty()) {
                EXPECT_EQ(why, c.begins);
            } else {
                EXPECT_NE(why.find(c.then), std::string::npos) << why;
            }
        }
    };

    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(networks[i]);
        const auto counts = graphCounts(town, graphs[i]);
        ASSERT_GE(int32At(town, counts[2].second), 2);
        // Edge 1's record (its source, then its target), the count of node
        // 1's out-list (saved first in a node's record) and the node of the
        // first payload.
        const size_t edge = counts[2].second + 4;
        const size_t node = counts[3].second + 4;
        const int32_t source2 = int32At(town, edge + 16);
        const int32_t target2 = int32At(town, edge + 20);
        ASSERT_TRUE(source2 != int32At(town, edge) || target2 != int32At(town, edge + 4));
        // A payload's id out of the graph: the payload table's range error,
        // naming the id as saved and the ids the graph has, the network
        // named in front.
        const std::string ids = " out of range (1-" + std::to_string(int32At(town, counts[0].second)) + ")";
        const std::string damaged = networks[i] + ": damaged save: ";
        const std::vector<Case> cases = {
            {"edge 1 without a source", at32(edge, 0), networks[i] + ": its graph is damaged at edge 1", ""},
            {"node 1's out-list counting one more", at32(node + 8, int32At(town, node + 8) + 1),
             networks[i] + ": its graph is damaged at the out-list of node 1", ""},
            // Its cells are still in the lists of its old ends.
            {"edge 1 given edge 2's ends",
             [=](std::string& b) {
                 setInt32At(b, edge, source2);
                 setInt32At(b, edge + 4, target2);
             },
             networks[i] + ": its graph is damaged at edge 1", ""},
            {"payload id 0", at32(payloads[i] + 4, 0), damaged, ": 16103 id 0" + ids},
            {"payload id -2^31", at32(payloads[i] + 4, INT32_MIN), damaged, ": 16103 id -2147483648" + ids},
            {"payload id -2^31 + 1", at32(payloads[i] + 4, INT32_MIN + 1), damaged, ": 16103 id -2147483647" + ids},
        };
        check(town, cases);
    }

    // The workforce's nodes: a house's record and a workplace's with the
    // house flag flipped (a record is the node, its building, workers,
    // range, the flag byte, a spare byte and workers assigned).
    const size_t records = payloads[1] + 4;
    std::vector<Case> flags;
    for (const int house : {1, 0}) {
        size_t at = records;
        for (int32_t k = 0; k < int32At(town, payloads[1]) && (town[at + 16] & 1) != house; ++k) at += 20;
        ASSERT_EQ(town[at + 16] & 1, house);
        flags.push_back({house ? "a house's flag cleared" : "a workplace's flag set",
                         [at](std::string& b) { b[at + 16] ^= 1; },
                         networks[1] + ": node " + std::to_string(int32At(town, at)) + " is damaged", ""});
    }
    check(town, flags);

    // The freed records' chains, whose heads are in the headers of the id
    // lists (used, count, free count, free head) and of the cell pool: a
    // head or a link that leads astray is the fault of the record it is in,
    // not of the intact one it leads to.
    graphs.clear();
    payloads.clear();
    layout(freed, graphs, payloads);
    ASSERT_EQ(graphs.size(), 2u);
    const auto counts = graphCounts(freed, graphs[1]);
    const size_t node_head = counts[0].second - 16;
    const size_t edge_head = counts[1].second - 16;
    const size_t pool_head = counts[4].second - 16;
    ASSERT_GE(int32At(freed, node_head + 8), 1);
    ASSERT_GE(int32At(freed, edge_head + 8), 1);
    ASSERT_GE(int32At(freed, pool_head + 8), 2);
    // The first live node and edge (the next of the sentinel's link), that
    // edge's cell in its source's out-list, the first free cell.
    const int32_t live_node = int32At(freed, counts[0].second + 4 + 4);
    const int32_t live_edge = int32At(freed, counts[1].second + 4 + 4);
    ASSERT_GT(live_node, 0);
    ASSERT_GT(live_edge, 0);
    const int32_t listed_cell = int32At(freed, counts[2].second + 4 + 16 * static_cast<size_t>(live_edge - 1) + 8);
    const int32_t free_cell = int32At(freed, pool_head + 12);
    const int32_t cells = int32At(freed, counts[4].second);
    ASSERT_GT(free_cell, 0);
    ASSERT_LT(free_cell, cells);
    const size_t free_cell_next = counts[4].second + 4 + 12 * static_cast<size_t>(free_cell) + 4;
    const std::string damaged = networks[1] + ": its graph is damaged at ";
    const std::vector<Case> chains = {
        {"the free node ids' head on a live node", at32(node_head + 12, live_node),
         damaged + "the node id list's header", ""},
        {"the free edge ids' head on a live edge", at32(edge_head + 12, live_edge),
         damaged + "the edge id list's header", ""},
        {"the free cells' head on a cell in a list", at32(pool_head + 12, listed_cell),
         damaged + "the cell pool's header", ""},
        {"the free cells' head out of the pool", at32(pool_head + 12, cells), damaged + "the cell pool's header", ""},
        {"a free cell's link out of the pool", at32(free_cell_next, cells),
         damaged + "cell " + std::to_string(free_cell), ""},
        {"a free cell's link on a cell in a list", at32(free_cell_next, listed_cell),
         damaged + "cell " + std::to_string(free_cell), ""},
    };
    check(freed, chains);
    // Intact, it loads.
    EXPECT_EQ(loadBytes(freed), "");
}

TEST_F(SaveDamagedTest, ADamagedCountCostsNoMoreMemoryThanTheBytesThatFollowIt) {
    // A count is read before what it counts: a table sized to it at once
    // would ask for gigabytes of a count near 2^31, however short the
    // file. The loader takes memory as the file gives it records, so a
    // count past the file's end costs what the rest of the file holds.
    townWorld();
    const std::string town = unpacked(save("town.sav"));
    const std::string intact = writePlain("intact.sav", town);
    // Loads a file over a fresh world, its memory metered and bounded.
    struct Load {
        std::string why;
        int64_t peak;
        int64_t refused;
    };
    const auto meteredLoad = [](const std::string& path, int64_t limit) {
        freshWorld();
        allocmeter::Meter meter(limit);
        std::string why;
        try {
            if (!RnSaveLoader::loadGame(path)) why = "false";
        } catch (const DaxException& e) {
            why = e.what();
        }
        return Load{why, meter.peak(), meter.refused()};
    };
    const Load whole = meteredLoad(intact, INT64_MAX);
    ASSERT_EQ(whole.why, "");
    // Every table the rest of the file could fill, in containers that at
    // most double as they grow, and a megabyte of the reader's buffers.
    const int64_t bound = whole.peak + 8 * static_cast<int64_t>(town.size()) + (1 << 20);

    std::vector<std::pair<std::string, size_t>> counts;
    const Prefix prefix = scanPrefix(town);
    counts.emplace_back("bitmaps", prefix.bitmap_tag + 4);
    counts.emplace_back("goods ids", prefix.goods_ids);
    size_t networks = 0;
    for (const savebytes::Part& p : savebytes::parts(town)) {
        const auto ends = [&p](const std::string& tail) {
            return p.name.size() > tail.size() && p.name.compare(p.name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (ends(" / graph")) {
            ++networks;
            for (const auto& c : graphCounts(town, p.begin)) counts.emplace_back(p.name + " / " + c.first, c.second);
        } else if (ends(" / nodes") || ends(" / edges")) {
            counts.emplace_back(p.name, p.begin);
        } else if (ends(" / nodes by object")) {
            counts.emplace_back(p.name, p.begin + 10);
        } else if (p.name == "map") {
            counts.emplace_back("map tiles", p.begin + 8);
        } else if (p.name == "update queue / sequence counter") {
            counts.emplace_back("queued objects", p.end);
        } else if (p.name == "update queue / job count") {
            counts.emplace_back("queued jobs", p.end - 4);
        }
    }
    // The storage network and a workforce at least, each with its graph.
    ASSERT_GE(networks, 2u);
    for (const auto& c : counts) {
        for (int32_t count : {INT32_MAX, INT32_MAX / 24 + 1}) {
            SCOPED_TRACE(c.first + " " + std::to_string(count));
            std::string bytes = town;
            setInt32At(bytes, c.second, count);
            const Load damaged = meteredLoad(writePlain("damaged.sav", bytes), bound);
            EXPECT_NE(damaged.why, "");
            EXPECT_EQ(damaged.why.find("not enough memory"), std::string::npos) << damaged.why;
            EXPECT_EQ(damaged.refused, 0) << damaged.why;
            EXPECT_LE(damaged.peak, bound);
        }
    }
}

}  // namespace
