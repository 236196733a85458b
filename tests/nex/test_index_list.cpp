// Index list: id order, reuse order, ignored frees and the ring.
#include <gtest/gtest.h>

#include <vector>

#include "nex/tgraph.h"
#include "nex_test_util.h"

namespace {

// Walks next() from the sentinel 0 until the walk reaches 0 again, so an empty ring gives an empty
// vector.
std::vector<int32_t> ring(const nex::tIndexList& list) {
    std::vector<int32_t> ids;
    for (int32_t id = list.next(0); id != 0; id = list.next(id)) ids.push_back(id);
    // The ring must read the same backwards.
    std::vector<int32_t> back;
    // Walking prev() from 0 and inserting each id at the front gives the forward order back only
    // if every prev link mirrors a next link.
    for (int32_t id = list.prev(0); id != 0; id = list.prev(id)) back.insert(back.begin(), id);
    EXPECT_EQ(ids, back);
    return ids;
}

}  // namespace

TEST(IndexList, FreshListInitialisesOnFirstUse) {
    nex::tIndexList list;
    // A default-constructed list has no links yet, but next(0), limit() and verify() still answer
    // as if it were empty.
    EXPECT_FALSE(list.isInitialised());
    EXPECT_EQ(list.next(0), 0);
    EXPECT_EQ(list.limit(), 0);
    EXPECT_FALSE(list.isValid(0));
    EXPECT_FALSE(list.isValid(1));
    EXPECT_TRUE(list.verify());
    // init makes slot 0 the sentinel, so limit is 1 while nothing is used; calling init a second
    // time throws.
    list.init();
    EXPECT_EQ(list.limit(), 1);
    EXPECT_EQ(list.used(), 0);
    NexThrown t = nexCatch([&] { list.init(); });
    EXPECT_EQ(t.code, 16001);
    EXPECT_EQ(t.text, "nex/tgraph line 59: 16001 ");

    nex::tIndexList lazy;
    // append on a list that was never initialised initialises it first, so the first id is 1 and
    // limit becomes 2.
    EXPECT_EQ(lazy.append(), 1);
    EXPECT_EQ(lazy.limit(), 2);
    EXPECT_TRUE(lazy.verify());
}

TEST(IndexList, FreedIdsAreReusedLastFreedFirst) {
    nex::tIndexList list;
    for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(list.append(), i);
    list.free(2);
    EXPECT_FALSE(list.isValid(2));
    // The freed 2 is reused instead of a new 4 and is linked at the end of the ring, which gives
    // 1, 3, 2.
    EXPECT_EQ(list.append(), 2);
    EXPECT_EQ(ring(list), (std::vector<int32_t>{1, 3, 2}));

    list.free(1);
    list.free(3);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.freeCount(), 2);
    // The free chain is last in, first out: 3 was freed after 1, so it comes back first. Only
    // after both are reused does a new id 4 raise the limit, and used() then counts four slots
    // ever handed out.
    EXPECT_EQ(list.append(), 3);
    EXPECT_EQ(list.append(), 1);
    EXPECT_EQ(list.append(), 4);
    EXPECT_EQ(ring(list), (std::vector<int32_t>{2, 3, 1, 4}));
    EXPECT_EQ(list.used(), 4);
    EXPECT_TRUE(list.verify());
}

TEST(IndexList, InsertLinksBeforeOrAfter) {
    nex::tIndexList list;
    int32_t a = list.append();
    int32_t b = list.append();
    // insert(x, true) links the new id after x and insert(x, false) links it before x: a, b
    // becomes a, c, b, then d, a, c, b, then e, d, a, c, b.
    int32_t c = list.insert(a, true);
    int32_t d = list.insert(a, false);
    int32_t e = list.insert(0, true);  // after the sentinel: the new first
    EXPECT_EQ(ring(list), (std::vector<int32_t>{e, d, a, c, b}));
    EXPECT_TRUE(list.verify());
    // Linking next to a freed id would splice the free chain into the ring.
    list.free(c);
    // Both a freed id and an id beyond the limit are refused with the same code, and the ring
    // keeps its order.
    NexThrown t = nexCatch([&] { list.insert(c, true); });
    EXPECT_EQ(t.code, 16103);
    EXPECT_EQ(nexCatch([&] { list.insert(99, false); }).code, 16103);
    EXPECT_EQ(ring(list), (std::vector<int32_t>{e, d, a, b}));
    EXPECT_TRUE(list.verify());
}

// Freeing 0, an unknown id or an id that is already free used to write
// through index -1 or put the id on the free chain twice; it changes nothing.
TEST(IndexList, FreeOfInvalidIdsChangesNothing) {
    nex::tIndexList list;
    for (int32_t i = 0; i < 4; ++i) list.append();
    list.free(3);
    // Snapshot of the header taken after the one real free, so that each ignored free can be
    // compared against it.
    const nex::tIndexList::Head_ before = list.head();
    // 0 is the sentinel, 3 is already free, -1 lies below the range, 5 equals the limit after four
    // appends, and 1000 lies far beyond it.
    for (int32_t id : {0, 3, -1, 4 + 1, 1000}) {
        list.free(id);
        EXPECT_EQ(list.count(), before.count_) << id;
        EXPECT_EQ(list.freeCount(), before.free_count_) << id;
        EXPECT_EQ(list.head().free_head_, before.free_head_) << id;
    }
    EXPECT_EQ(ring(list), (std::vector<int32_t>{1, 2, 4}));
    EXPECT_TRUE(list.verify());
    // Because nothing changed, 3 still heads the free chain and is reused before the new id 5.
    EXPECT_EQ(list.append(), 3);
    EXPECT_EQ(list.append(), 5);
}

TEST(IndexList, ClearStartsOverWithOrWithoutReleasingMemory) {
    for (bool release : {false, true}) {
        nex::tIndexList list;
        for (int32_t i = 0; i < 300; ++i) list.append();
        list.free(7);
        list.clear(release);
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(list.limit(), 1);
        EXPECT_EQ(list.next(0), 0);
        // Without release, the 301 links (300 ids plus the sentinel) keep their three blocks of
        // 128, which is 384. With release, only one block is left.
        EXPECT_EQ(list.links().capacity(), release ? 128 : 384);
        EXPECT_EQ(list.append(), 1);
        EXPECT_EQ(list.append(), 2);
        EXPECT_TRUE(list.verify());
    }
}

TEST(IndexList, VerifyFindsDamagedLinks) {
    nex::tIndexList list;
    for (int32_t i = 0; i < 5; ++i) list.append();
    // The ring is now 1, 3, 5 and the free chain is 4 then 2, since 4 was freed last.
    list.free(2);
    list.free(4);
    ASSERT_TRUE(list.verify());
    {
        // Each case damages its own copy, so the intact list is the starting point for every case.
        nex::tIndexList bad(list);
        // In the ring 1, 3, 5, the prev link of 3 must be 1. Setting it to 5 makes it disagree
        // with next(1).
        bad.links()[3].prev_ = 5;  // ring back-link broken
        EXPECT_FALSE(bad.verify());
    }
    {
        nex::tIndexList bad(list);
        // The count says 4, but the ring holds three live ids.
        bad.head().count_ = 4;
        EXPECT_FALSE(bad.verify());
    }
    {
        nex::tIndexList bad(list);
        bad.links()[4].next_ = 4;  // free chain runs in a circle
        EXPECT_FALSE(bad.verify());
    }
    {
        nex::tIndexList bad(list);
        // 5 is the last live id, and 9 lies past the limit of 6.
        bad.links()[5].next_ = 9;  // past the end
        EXPECT_FALSE(bad.verify());
    }
}
