// Directed graph: ids, incident-edge lists, removal, the checks that keep a
// bad id from corrupting the lists, views, raw parts and a randomised run
// against a simple model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "nex/tgraph.h"
#include "nex_test_util.h"

namespace {

std::vector<int32_t> outEdges(const tDiGraph& g, int32_t n) {
    std::vector<int32_t> ids;
    for (tDiGraph::OutEdgeIterator it(g, n); !it.atEnd(); ++it) {
        EXPECT_EQ(it.source(), n);
        ids.push_back(it.edge());
    }
    return ids;
}

std::vector<int32_t> inEdges(const tDiGraph& g, int32_t n) {
    std::vector<int32_t> ids;
    for (tDiGraph::InEdgeIterator it(g, n); it; ++it) {
        EXPECT_EQ(it.target(), n);
        ids.push_back(it.edge());
    }
    return ids;
}

std::vector<int32_t> allEdges(const tDiGraph& g, int32_t n) {
    std::vector<int32_t> ids;
    for (tDiGraph::EdgeIterator it(g, n); it; ++it) ids.push_back(it.edge());
    return ids;
}

std::vector<int32_t> nodes(const tDiGraph& g) {
    std::vector<int32_t> ids;
    for (int32_t n = g.firstNode(); n != 0; n = g.nextNode(n)) ids.push_back(n);
    return ids;
}

// Node a -> b, a -> c, c -> a, b -> b (a loop).
struct SmallGraph : ::testing::Test {
    void SetUp() override {
        a = g.addNode();
        b = g.addNode();
        c = g.addNode();
        ab = g.addEdge(a, b);
        ac = g.addEdge(a, c);
        ca = g.addEdge(c, a);
        bb = g.addEdge(b, b);
    }
    tDiGraph g;
    int32_t a = 0, b = 0, c = 0, ab = 0, ac = 0, ca = 0, bb = 0;
};

}  // namespace

TEST_F(SmallGraph, IdsStartAtOneAndListsKeepOrder) {
    EXPECT_EQ(a, 1);
    EXPECT_EQ(ab, 1);
    EXPECT_EQ(nodes(g), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(outEdges(g, a), (std::vector<int32_t>{ab, ac}));
    EXPECT_EQ(inEdges(g, a), (std::vector<int32_t>{ca}));
    EXPECT_EQ(allEdges(g, a), (std::vector<int32_t>{ab, ac, ca}));
    EXPECT_EQ(g.outDeg(a), 2);
    EXPECT_EQ(g.inDeg(a), 1);
    EXPECT_EQ(g.edgeSource(ca), c);
    EXPECT_EQ(g.edgeTarget(ca), a);
    EXPECT_EQ(g.opposite(ca, a), c);
    EXPECT_EQ(g.nodeCount(), 3);
    EXPECT_EQ(g.edgeCount(), 4);
    EXPECT_EQ(g.nodeLimit(), 4);
    EXPECT_EQ(g.edgeLimit(), 5);
    EXPECT_EQ(tDiGraph::dataSignature(), 152);
    EXPECT_NO_THROW(g.verify());
}

TEST_F(SmallGraph, AdjacencyRecordHoldsInListThenOutList) {
    const tDiGraph::NodeInf_& inf = g.nodeAdjacency(a - 1);
    const int32_t* words = reinterpret_cast<const int32_t*>(&inf);
    EXPECT_EQ(words[2], 1);  // in-degree
    EXPECT_EQ(words[5], 2);  // out-degree
    EXPECT_EQ(inf.in_.count_, g.inDeg(a));
    EXPECT_EQ(inf.out_.count_, g.outDeg(a));
    EXPECT_EQ(nexCatch([&] { (void)g.nodeAdjacency(3); }).text,
              "nex/tappend.h line 164: 16103 index 3 out of range (0-3)");
}

TEST_F(SmallGraph, LoopEdgeIsInBothListsAndRemovedOnce) {
    EXPECT_EQ(outEdges(g, b), (std::vector<int32_t>{bb}));
    EXPECT_EQ(inEdges(g, b), (std::vector<int32_t>{ab, bb}));
    EXPECT_EQ(allEdges(g, b), (std::vector<int32_t>{bb, ab, bb}));
    g.removeNode(b);
    EXPECT_FALSE(g.isNode(b));
    EXPECT_FALSE(g.isEdge(bb));
    EXPECT_FALSE(g.isEdge(ab));
    EXPECT_EQ(g.edgeCount(), 2);
    EXPECT_EQ(g.outDeg(a), 1);
    EXPECT_EQ(g.nodeAdjacency(b - 1).in_.count_, 0);
    EXPECT_NO_THROW(g.verify());
    // The freed id comes back with an empty record.
    EXPECT_EQ(g.addNode(), b);
    EXPECT_TRUE(allEdges(g, b).empty());
    // The out-list went first, then the in-list without the loop: ab was
    // freed last and is reused first.
    EXPECT_EQ(g.addEdge(c, b), ab);
    EXPECT_EQ(g.addEdge(c, b), bb);
}

TEST_F(SmallGraph, RemovingANodeWithSeveralLoopsRemovesEachOnce) {
    int32_t bb2 = g.addEdge(b, b);
    int32_t cb = g.addEdge(c, b);
    int32_t bc = g.addEdge(b, c);
    EXPECT_EQ(allEdges(g, b), (std::vector<int32_t>{bb, bb2, bc, ab, bb, bb2, cb}));
    g.removeNode(b);
    for (int32_t e : {ab, bb, bb2, cb, bc}) EXPECT_FALSE(g.isEdge(e)) << e;
    EXPECT_EQ(g.edgeCount(), 2);
    EXPECT_EQ(g.edgeIdList().freeCount(), 5);
    EXPECT_EQ(outEdges(g, c), (std::vector<int32_t>{ca}));
    EXPECT_EQ(inEdges(g, c), (std::vector<int32_t>{ac}));
    EXPECT_NO_THROW(g.verify());
}

TEST_F(SmallGraph, RemovedEdgeIdIsReusedAndTableDoesNotGrow) {
    g.removeEdge(ac);
    EXPECT_FALSE(g.isEdge(ac));
    EXPECT_EQ(outEdges(g, a), (std::vector<int32_t>{ab}));
    EXPECT_EQ(g.addEdge(b, c), ac);
    EXPECT_EQ(g.edgeSource(ac), b);
    // Churn through freed ids: the edge table stays as long as the ids.
    for (int32_t i = 0; i < 1000; ++i) {
        g.removeEdge(ac);
        ASSERT_EQ(g.addEdge(c, b), ac);
    }
    EXPECT_EQ(g.edgeTable().size(), g.edgeLimit() - 1);
    EXPECT_EQ(g.edgeTable().size(), 4);
    EXPECT_EQ(g.adjacencyLinks().size(), 9);
    EXPECT_NO_THROW(g.verify());
}

TEST_F(SmallGraph, FindEdgeReturnsTheOldestParallelEdge) {
    int32_t ab2 = g.addEdge(a, b);
    EXPECT_EQ(g.findEdge(a, b), ab);
    g.removeEdge(ab);
    EXPECT_EQ(g.findEdge(a, b), ab2);
    EXPECT_EQ(g.findEdge(b, a), 0);
    EXPECT_EQ(g.findEdge(0, a), 0);
    EXPECT_EQ(g.findEdge(99, a), 0);
}

TEST_F(SmallGraph, EdgeIteratorSkipsEmptyLists) {
    int32_t sink = g.addNode();
    g.addEdge(c, sink);
    tDiGraph::EdgeIterator it(g, sink);
    EXPECT_EQ(it.state(), 1);
    EXPECT_EQ(it.other(), c);
    ++it;
    EXPECT_EQ(it.state(), 2);
    int32_t lone = g.addNode();
    tDiGraph::EdgeIterator none(g, lone);
    EXPECT_TRUE(none.atEnd());
    EXPECT_EQ(none.state(), 2);
    ++none;
    EXPECT_TRUE(none.atEnd());
    tDiGraph::EdgeIterator from_a(g, a);
    EXPECT_TRUE(from_a.isOut());
    EXPECT_EQ(from_a.other(), b);
}

TEST_F(SmallGraph, RemoveEdgeOfAnUnknownIdThrows) {
    g.removeEdge(ab);
    for (int32_t e : {ab, 0, -3, 5, 1000}) {
        NexThrown t = nexCatch([&] { g.removeEdge(e); });
        EXPECT_EQ(t.code, 16111) << e;
        EXPECT_EQ(t.text, "nex/tgraph line 540: 16111 edge not valid");
    }
    EXPECT_EQ(g.edgeCount(), 3);
    EXPECT_NO_THROW(g.verify());
}

// A node that does not exist used to be linked into (or unlinked from) the
// lists of whatever record sat at its index; now nothing changes.
TEST_F(SmallGraph, BadNodeIdsAreRefusedBeforeAnyChange) {
    g.removeNode(c);
    struct Case {
        int32_t source, target;
        const char* text;
    };
    const Case cases[] = {
        {c, a, "nex/tgraph line 484: 16112 source node not valid"},
        {0, a, "nex/tgraph line 484: 16112 source node not valid"},
        {a, 7, "nex/tgraph line 486: 16112 target node not valid"},
        {a, -1, "nex/tgraph line 486: 16112 target node not valid"},
    };
    const tDiGraph before(g);
    for (const Case& k : cases) {
        NexThrown t = nexCatch([&] { g.addEdge(k.source, k.target); });
        EXPECT_EQ(t.code, 16112);
        EXPECT_EQ(t.text, k.text);
        EXPECT_EQ(g.edgeLimit(), before.edgeLimit());
        EXPECT_EQ(g.edgeCount(), before.edgeCount());
        EXPECT_EQ(g.adjacencyHead().count_, before.adjacencyHead().count_);
    }
    for (int32_t n : {c, 0, -1, 4, 1000}) {
        NexThrown t = nexCatch([&] { g.removeNode(n); });
        EXPECT_EQ(t.code, 16112) << n;
        EXPECT_EQ(t.text, "nex/tgraph line 580: 16112 node not valid");
    }
    EXPECT_EQ(g.nodeCount(), 2);
    EXPECT_EQ(g.nodeIdList().freeCount(), 1);
    EXPECT_NO_THROW(g.verify());
    EXPECT_EQ(g.addNode(), c);
}

TEST_F(SmallGraph, DamagedGraphIsReportedInconsistent) {
    // A node freed behind the graph's back leaves edges that end nowhere.
    tDiGraph bad(g);
    bad.nodeIdList().free(c);
    NexThrown t = nexCatch([&] { (void)bad.isEdge(ac); });
    EXPECT_EQ(t.text, "nex/tgraph line 434: 16110 tDiGraph inconsistent");
    EXPECT_EQ(nexCatch([&] { bad.verify(); }).code, 16110);

    // A cell that names another edge would unlink the wrong one.
    tDiGraph cells(g);
    int32_t out = cells.edgeInfo(ab).out_link_;
    cells.adjacencyLinks()[out].edge_ = ac;
    t = nexCatch([&] { cells.removeEdge(ab); });
    EXPECT_EQ(t.text, "nex/tgraph line 548: 16110 tDiGraph inconsistent");
    EXPECT_TRUE(cells.isEdge(ab));
    EXPECT_EQ(nexCatch([&] { cells.verify(); }).code, 16110);

    tDiGraph counts(g);
    counts.nodeTable()[a - 1].out_.count_ = 3;
    EXPECT_EQ(nexCatch([&] { counts.verify(); }).code, 16110);

    tDiGraph pool(g);
    pool.adjacencyHead().count_ += 1;
    EXPECT_EQ(nexCatch([&] { pool.verify(); }).code, 16110);
}

// A change made to a copy of a sound graph, and the record its fault then
// names.
struct FaultCase {
    std::string text;
    std::function<void(tDiGraph&)> change;
};

// Each change, made to a copy of g, makes the check fail naming its record.
template <size_t N>
void expectFaults(const tDiGraph& g, const FaultCase (&cases)[N]) {
    for (const FaultCase& k : cases) {
        SCOPED_TRACE(k.text);
        tDiGraph x(g);
        k.change(x);
        EXPECT_EQ(x.fault().text(), k.text);
        EXPECT_EQ(nexCatch([&] { x.verify(); }).code, 16110);
    }
}

TEST_F(SmallGraph, AFaultNamesTheRecordWhereTheCheckFails) {
    // Edge ac freed: its id heads the free ids, its cells 3 and 4 the free
    // cells.
    g.removeEdge(ac);
    ASSERT_EQ(g.fault().record, tDiGraph::Fault::kNone);
    const FaultCase cases[] = {
        {"the node id list's header", [](tDiGraph& x) { x.nodeIdList().head().count_ += 1; }},
        // Node b's link leads to c, whose link does not lead back.
        {"link 2 of the node id list", [&](tDiGraph& x) { x.nodeIdList().links()[c].prev_ = a; }},
        {"the edge id list's header", [](tDiGraph& x) { x.edgeIdList().head().free_count_ += 1; }},
        {"link 2 of the edge id list", [&](tDiGraph& x) { x.edgeIdList().links()[ac].prev_ = 0; }},
        {"the node table, shorter than the node ids", [](tDiGraph& x) { x.nodeTable().resize(2); }},
        {"the edge table, shorter than the edge ids", [](tDiGraph& x) { x.edgeTable().resize(3); }},
        {"edge 3", [&](tDiGraph& x) { x.edgeTable()[ca - 1].source_ = 0; }},
        {"the in-list of node 1", [&](tDiGraph& x) { x.nodeTable()[a - 1].in_.count_ = 2; }},
        // Node b's in-list emptied: its edges' cells are in no list.
        {"edge 1", [&](tDiGraph& x) { x.nodeTable()[b - 1].in_ = tDiGraph::AdjHead{0, 0, 0}; }},
        {"the out-list of node 3", [&](tDiGraph& x) { x.nodeTable()[c - 1].out_.first_ = 0; }},
        {"the cell pool's header", [](tDiGraph& x) { x.adjacencyHead().count_ += 1; }},
        {"cell 4", [](tDiGraph& x) { x.adjacencyLinks()[4].edge_ = 1; }},
        {"cell 0", [](tDiGraph& x) { x.adjacencyLinks()[0].edge_ = 5; }},
    };
    expectFaults(g, cases);
}

// Damage that a walk meets away from where it is: a free chain's head or
// link that leads into the live records, and an edge given other ends,
// whose cell then turns up in a list of its old end. The record named is
// the one that changed, not the intact one the walk meets.
TEST(DiGraphFault, TheRecordThatChangedIsNamedNotTheOneItLeadsTo) {
    tDiGraph g;
    const int32_t a = g.addNode();
    const int32_t b = g.addNode();
    const int32_t c = g.addNode();
    // Edge e's cells are 2e - 1 (in-list) and 2e (out-list).
    g.addEdge(a, b);
    g.addEdge(a, c);
    g.addEdge(b, c);
    g.addEdge(c, a);
    g.addEdge(b, a);
    g.removeEdge(2);
    g.removeEdge(4);
    // Free edge ids 4 -> 2; free cells 7 -> 8 -> 3 -> 4; live edges 1, 3, 5.
    ASSERT_EQ(g.fault().record, tDiGraph::Fault::kNone);
    ASSERT_EQ(g.edgeIdList().head().free_head_, 4);
    ASSERT_EQ(g.adjacencyHead().free_head_, 7);
    ASSERT_EQ(g.adjacencyLinks()[3].next_, 4);
    auto edgeIds = [](tDiGraph& x) -> nex::tIndexList::Links& { return x.edgeIdList().links(); };
    const FaultCase cases[] = {
        {"the edge id list's header", [](tDiGraph& x) { x.edgeIdList().head().free_head_ = 1; }},
        {"the edge id list's header", [](tDiGraph& x) { x.edgeIdList().head().free_head_ = 6; }},
        {"link 4 of the edge id list", [&](tDiGraph& x) { edgeIds(x)[4].next_ = 3; }},
        {"link 4 of the edge id list", [&](tDiGraph& x) { edgeIds(x)[4].next_ = 4; }},
        // Freed id 2 off the ring, its own link saying it is live.
        {"link 2 of the edge id list", [&](tDiGraph& x) { edgeIds(x)[2].prev_ = 0; }},
        {"the cell pool's header", [](tDiGraph& x) { x.adjacencyHead().free_head_ = 1; }},
        {"the cell pool's header", [](tDiGraph& x) { x.adjacencyHead().free_head_ = 11; }},
        {"cell 8", [](tDiGraph& x) { x.adjacencyLinks()[8].next_ = 11; }},
        {"cell 8", [](tDiGraph& x) { x.adjacencyLinks()[8].next_ = -1; }},
        {"cell 8", [](tDiGraph& x) { x.adjacencyLinks()[8].next_ = 5; }},
        {"cell 3", [](tDiGraph& x) { x.adjacencyLinks()[3].next_ = 7; }},
        {"cell 3", [](tDiGraph& x) { x.adjacencyLinks()[3].edge_ = 1; }},
        // Edge 1 (a -> b) given edge 5's ends (b -> a), or edge 3 (b -> c)
        // another source.
        {"edge 1", [&](tDiGraph& x) {
             x.edgeTable()[0].source_ = b;
             x.edgeTable()[0].target_ = a;
         }},
        {"edge 3", [&](tDiGraph& x) { x.edgeTable()[2].source_ = a; }},
        {"edge 3", [&](tDiGraph& x) { x.edgeTable()[2].target_ = a; }},
        // Node a's out-list head is node b's: the cells are in b's list as
        // their edges say, a's head is what changed.
        {"the out-list of node 1", [&](tDiGraph& x) { x.nodeTable()[a - 1].out_ = x.nodeTable()[b - 1].out_; }},
    };
    expectFaults(g, cases);
}

// Data as a damaged save file could hold it: every list, count and link
// agrees, but one cell serves two lists: removeEdge would free it twice and
// addEdge then hand it out twice.
TEST(DiGraphVerify, CellsMustBeUsedExactlyOnce) {
    tDiGraph g;
    int32_t a = g.addNode();
    int32_t b = g.addNode();
    int32_t e = g.addEdge(a, b);
    ASSERT_NO_THROW(g.verify());
    const int32_t in = g.edgeInfo(e).in_link_;

    tDiGraph shared(g);
    shared.nodeTable()[a - 1].out_ = tDiGraph::AdjHead{in, in, 1};
    shared.edgeTable()[e - 1].out_link_ = in;
    EXPECT_EQ(nexCatch([&] { shared.verify(); }).code, 16110);
}

// The graph's invariants as plainly stated: each live node's lists walked
// from their heads, each cell's edge looked up in the edge table, every
// cell of the pool met once in a list or on the free chain.
bool plainlyConsistent(const tDiGraph& g) {
    const tDiGraph::IdList& nodes = g.nodeIdList();
    const tDiGraph::IdList& edges = g.edgeIdList();
    const tDiGraph::AdjTable& cells = g.adjacencyLinks();
    if (!nodes.verify() || !edges.verify()) return false;
    if (cells.size() == 0 || cells[0].edge_ != 0) return false;
    if (nodes.limit() > g.nodeTable().size() + 1 || edges.limit() > g.edgeTable().size() + 1) return false;
    std::vector<char> seen(static_cast<size_t>(cells.size()), 0);
    auto list = [&](const tDiGraph::AdjHead& h, int32_t n, bool out) {
        if (h.count_ < 0 || h.count_ > cells.size()) return false;
        int32_t prev = 0;
        int32_t c = h.first_;
        for (int32_t k = 0; k < h.count_; ++k) {
            if (c <= 0 || c >= cells.size() || seen[static_cast<size_t>(c)]) return false;
            seen[static_cast<size_t>(c)] = 1;
            const int32_t e = cells[c].edge_;
            if (cells[c].prev_ != prev || !edges.isValid(e)) return false;
            const tDiGraph::EdgeInf_& inf = g.edgeTable()[e - 1];
            if (out ? (inf.source_ != n || inf.out_link_ != c) : (inf.target_ != n || inf.in_link_ != c)) return false;
            prev = c;
            c = cells[c].next_;
        }
        return c == 0 && h.last_ == prev && (h.count_ > 0 || h.first_ == 0);
    };
    int64_t in_total = 0;
    int64_t out_total = 0;
    for (int32_t n = nodes.next(0); n != 0; n = nodes.next(n)) {
        const tDiGraph::NodeInf_& inf = g.nodeTable()[n - 1];
        if (!list(inf.in_, n, false) || !list(inf.out_, n, true)) return false;
        in_total += inf.in_.count_;
        out_total += inf.out_.count_;
    }
    if (in_total != edges.count() || out_total != edges.count()) return false;
    const tDiGraph::AdjPool& pool = g.adjacencyHead();
    if (pool.used_ != cells.size() - 1 || pool.count_ != 2 * edges.count() || pool.count_ + pool.free_count_ != pool.used_)
        return false;
    int64_t met = in_total + out_total;
    for (int32_t k = 0, c = pool.free_head_; k < pool.free_count_; ++k, c = cells[c].next_) {
        if (c <= 0 || c >= cells.size() || seen[static_cast<size_t>(c)] || cells[c].edge_ != 0) return false;
        seen[static_cast<size_t>(c)] = 1;
        ++met;
    }
    return met == pool.used_;
}

// Graphs as damaged files could hold them: one or two fields of the raw
// parts of a consistent graph changed, often to values that keep each cell
// agreeing with its neighbours. verify refuses exactly what the plain
// statement of the invariants refuses, and fault names a record then.
TEST(DiGraphVerify, RefusesExactlyTheInconsistentGraphs) {
    std::mt19937 rng(20260612);
    int refused = 0;
    int taken = 0;
    for (int round = 0; round < 3000; ++round) {
        tDiGraph g;
        std::vector<int32_t> live;
        const int32_t node_count = 2 + static_cast<int32_t>(rng() % 8);
        for (int32_t i = 0; i < node_count; ++i) live.push_back(g.addNode());
        for (int32_t i = 0, n = static_cast<int32_t>(rng() % 24); i < n; ++i)
            g.addEdge(live[rng() % live.size()], live[rng() % live.size()]);
        for (int32_t e = 1; e < g.edgeLimit(); ++e)
            if (rng() % 4 == 0) g.removeEdge(e);
        if (rng() % 3 == 0) g.removeNode(live[rng() % live.size()]);
        ASSERT_TRUE(plainlyConsistent(g));
        ASSERT_NO_THROW(g.verify());

        tDiGraph::AdjTable& cells = g.adjacencyLinks();
        const int32_t ncells = cells.size();
        // A value near what the graph holds: another cell, edge or node id,
        // one past the end, 0 or -1.
        auto near = [&] { return static_cast<int32_t>(rng() % static_cast<uint32_t>(ncells + 2)) - 1; };
        auto cellAt = [&] { return static_cast<int32_t>(rng() % static_cast<uint32_t>(ncells)); };
        for (int changes = 1 + static_cast<int>(rng() % 2); changes > 0; --changes) {
            switch (rng() % 9) {
            case 0: cells[cellAt()].prev_ = near(); break;
            case 1: cells[cellAt()].next_ = near(); break;
            case 2: cells[cellAt()].edge_ = near(); break;
            case 3: std::swap(cells[cellAt()], cells[cellAt()]); break;
            case 4: {
                // Two cells' links exchanged: the lists still agree locally.
                tDiGraph::AdjLink& a = cells[cellAt()];
                tDiGraph::AdjLink& b = cells[cellAt()];
                std::swap(a.next_, b.next_);
                std::swap(a.prev_, b.prev_);
                break;
            }
            case 5: {
                if (g.nodeTable().size() == 0) break;
                tDiGraph::NodeInf_& inf = g.nodeTable()[static_cast<int32_t>(rng() % g.nodeTable().size())];
                tDiGraph::AdjHead& h = rng() % 2 ? inf.in_ : inf.out_;
                (rng() % 3 == 0 ? h.first_ : rng() % 2 ? h.last_ : h.count_) = near();
                break;
            }
            case 6: {
                if (g.edgeTable().size() == 0) break;
                tDiGraph::EdgeInf_& inf = g.edgeTable()[static_cast<int32_t>(rng() % g.edgeTable().size())];
                int32_t* fields[] = {&inf.source_, &inf.target_, &inf.out_link_, &inf.in_link_};
                *fields[rng() % 4] = near();
                break;
            }
            case 7: {
                // An edge moved to the other's cells, with its cells naming it.
                if (g.edgeTable().size() < 2) break;
                const int32_t a = 1 + static_cast<int32_t>(rng() % g.edgeTable().size());
                const int32_t b = 1 + static_cast<int32_t>(rng() % g.edgeTable().size());
                std::swap(g.edgeTable()[a - 1], g.edgeTable()[b - 1]);
                for (int32_t e : {a, b}) {
                    const tDiGraph::EdgeInf_& inf = g.edgeTable()[e - 1];
                    for (int32_t c : {inf.out_link_, inf.in_link_})
                        if (c > 0 && c < ncells) cells[c].edge_ = e;
                }
                break;
            }
            default: {
                tDiGraph::AdjPool& pool = g.adjacencyHead();
                int32_t* fields[] = {&pool.used_, &pool.count_, &pool.free_count_, &pool.free_head_};
                *fields[rng() % 4] = near();
                break;
            }
            }
        }
        const bool plain = plainlyConsistent(g);
        ASSERT_EQ(!nexCatch([&] { g.verify(); }).thrown, plain) << "round " << round;
        // Naming the record takes walks of its own, which must agree.
        ASSERT_EQ(g.fault().record == tDiGraph::Fault::kNone, plain) << "round " << round;
        ++(plain ? taken : refused);
    }
    // Both outcomes come up often enough to mean something.
    EXPECT_GT(taken, 300);
    EXPECT_GT(refused, 300);
}

TEST_F(SmallGraph, ViewRefusesAdditionsButAllowsRemoval) {
    EXPECT_FALSE(g.isView());
    tDiGraph view = tDiGraph::makeView(g);
    EXPECT_TRUE(view.isView());
    EXPECT_EQ(view.superGraph(), &g);
    NexThrown t = nexCatch([&] { view.addNode(); });
    EXPECT_EQ(t.code, 16113);
    t = nexCatch([&] { view.addEdge(a, b); });
    EXPECT_EQ(t.code, 16113);
    EXPECT_EQ(view.nodeCount(), 3);
    EXPECT_EQ(view.edgeCount(), 4);
    view.removeNode(c);
    EXPECT_EQ(view.edgeCount(), 2);
    EXPECT_EQ(g.edgeCount(), 4);  // the super graph is untouched
    tDiGraph copy(view);
    EXPECT_TRUE(copy.isView());
    copy.setSuperGraph(nullptr);
    EXPECT_EQ(copy.addNode(), c);
    EXPECT_NO_THROW(copy.verify());
}

TEST_F(SmallGraph, ClearStartsOver) {
    for (bool release : {false, true}) {
        tDiGraph h(g);
        h.clear(release);
        EXPECT_EQ(h.nodeCount(), 0);
        EXPECT_EQ(h.edgeCount(), 0);
        EXPECT_EQ(h.firstNode(), 0);
        EXPECT_EQ(h.adjacencyLinks().size(), 1);
        EXPECT_EQ(h.adjacencyHead().free_head_, -1);
        EXPECT_NO_THROW(h.verify());
        int32_t x = h.addNode();
        int32_t y = h.addNode();
        EXPECT_EQ(x, 1);
        EXPECT_EQ(h.addEdge(x, y), 1);
        EXPECT_EQ(outEdges(h, x), (std::vector<int32_t>{1}));
        EXPECT_EQ(inEdges(h, y), (std::vector<int32_t>{1}));
        EXPECT_NO_THROW(h.verify());
    }
}

// What the save loader does: clear a graph and fill its raw parts from the
// saved bytes of another; the copy behaves like the original.
TEST_F(SmallGraph, RawPartsRebuildTheGraph) {
    g.removeEdge(ac);
    g.removeNode(c);
    tDiGraph loaded;
    loaded.addNode();
    loaded.clear(true);
    auto copyIds = [](const tDiGraph::IdList& from, tDiGraph::IdList& to) {
        to.head() = from.head();
        to.links().resize(0);
        for (int32_t i = 0; i < from.links().size(); ++i) to.links().append(from.links()[i]);
    };
    copyIds(g.nodeIdList(), loaded.nodeIdList());
    copyIds(g.edgeIdList(), loaded.edgeIdList());
    for (int32_t i = 0; i < g.edgeTable().size(); ++i) loaded.edgeTable().append(g.edgeTable()[i]);
    for (int32_t i = 0; i < g.nodeTable().size(); ++i) loaded.nodeTable().append(g.nodeTable()[i]);
    loaded.adjacencyHead() = g.adjacencyHead();
    loaded.adjacencyLinks().resize(0);
    for (int32_t i = 0; i < g.adjacencyLinks().size(); ++i) loaded.adjacencyLinks().append(g.adjacencyLinks()[i]);
    loaded.setSuperGraph(nullptr);
    ASSERT_NO_THROW(loaded.verify());
    EXPECT_EQ(nodes(loaded), nodes(g));
    EXPECT_EQ(allEdges(loaded, a), allEdges(g, a));
    EXPECT_EQ(loaded.addNode(), g.addNode());
    EXPECT_EQ(loaded.addEdge(a, b), g.addEdge(a, b));
    EXPECT_EQ(allEdges(loaded, b), allEdges(g, b));
    EXPECT_NO_THROW(loaded.verify());
}

TEST(DiGraph, FreshGraphIsEmpty) {
    tDiGraph g;
    EXPECT_EQ(g.firstNode(), 0);
    EXPECT_EQ(g.nodeLimit(), 0);
    EXPECT_FALSE(g.isNode(0));
    EXPECT_FALSE(g.isNode(1));
    EXPECT_FALSE(g.isEdge(1));
    EXPECT_EQ(g.adjacencyHead().free_head_, -1);
    EXPECT_EQ(g.adjacencyLinks().size(), 1);
    EXPECT_NO_THROW(g.verify());
}

// Random additions and removals, checked after every step against a model
// that keeps each node's out- and in-edges in the order they were added.
TEST(DiGraph, RandomRunMatchesAModel) {
    std::mt19937 rng(20240611);
    tDiGraph g;
    std::set<int32_t> live_nodes;
    std::map<int32_t, std::pair<int32_t, int32_t>> live_edges;
    std::map<int32_t, std::vector<int32_t>> outs, ins;
    auto pick = [&](const auto& container) {
        auto it = container.begin();
        std::advance(it, rng() % container.size());
        return it;
    };
    auto dropEdge = [&](int32_t e) {
        auto [s, t] = live_edges.at(e);
        auto& o = outs[s];
        o.erase(std::find(o.begin(), o.end(), e));
        auto& i = ins[t];
        i.erase(std::find(i.begin(), i.end(), e));
        live_edges.erase(e);
    };
    for (int32_t step = 0; step < 4000; ++step) {
        uint32_t op = rng() % 10;
        if (op < 2 || live_nodes.size() < 2) {
            int32_t n = g.addNode();
            ASSERT_TRUE(live_nodes.insert(n).second) << "node id handed out twice";
            outs[n].clear();
            ins[n].clear();
        } else if (op < 6) {
            int32_t s = *pick(live_nodes);
            int32_t t = rng() % 8 == 0 ? s : *pick(live_nodes);
            int32_t e = g.addEdge(s, t);
            ASSERT_GT(e, 0);
            ASSERT_TRUE(live_edges.emplace(e, std::make_pair(s, t)).second) << "edge id handed out twice";
            outs[s].push_back(e);
            ins[t].push_back(e);
        } else if (op < 9 && !live_edges.empty()) {
            int32_t e = pick(live_edges)->first;
            g.removeEdge(e);
            dropEdge(e);
        } else {
            int32_t n = *pick(live_nodes);
            std::vector<int32_t> incident;
            for (auto& [e, st] : live_edges)
                if (st.first == n || st.second == n) incident.push_back(e);
            g.removeNode(n);
            for (int32_t e : incident) dropEdge(e);
            live_nodes.erase(n);
        }

        ASSERT_EQ(g.nodeCount(), static_cast<int32_t>(live_nodes.size()));
        ASSERT_EQ(g.edgeCount(), static_cast<int32_t>(live_edges.size()));
        ASSERT_EQ(g.edgeTable().size(), std::max(0, g.edgeLimit() - 1));
        ASSERT_NO_THROW(g.verify());
        for (int32_t n : live_nodes) {
            ASSERT_EQ(outEdges(g, n), outs[n]);
            ASSERT_EQ(inEdges(g, n), ins[n]);
            ASSERT_EQ(g.outDeg(n), static_cast<int32_t>(outs[n].size()));
        }
        for (auto& [e, st] : live_edges) {
            ASSERT_TRUE(g.isEdge(e));
            ASSERT_EQ(g.edgeSource(e), st.first);
            ASSERT_EQ(g.edgeTarget(e), st.second);
        }
    }
}
