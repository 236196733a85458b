// The directed graph driven by a sequence of operations and checked against
// a plain model after each (ids, lists in insertion order, verify), and
// damaged raw data as a save file could hold it: fault() names a record
// exactly when verify() refuses, and whatever verify() accepts must stay
// consistent through removing and adding edges and nodes.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nex/tgraph.h"

namespace {

// A plain model of the graph: the keys of out (and in) are exactly the live nodes, each list holds
// edge ids in the order they were added, and edges maps each live edge to its source and target.
struct Model {
    std::map<int32_t, std::vector<int32_t>> out, in;  // node -> edges in list order
    std::map<int32_t, std::pair<int32_t, int32_t>> edges;
    std::vector<int32_t> free_nodes, free_edges;  // reused last freed first
    int32_t made_nodes = 0, made_edges = 0;

    // Returns the most recently freed id, or else the next fresh one; made starts at 0 and is
    // pre-incremented, so fresh ids begin at 1. With freed {3, 5} it returns 5 and leaves {3}.
    static int32_t take(std::vector<int32_t>& freed, int32_t& made) {
        if (freed.empty()) return ++made;
        int32_t id = freed.back();
        freed.pop_back();
        return id;
    }
    // The edge must be live: edges.at throws otherwise, and both finds must hit. Erasing keeps the
    // order of the other edges in each list, and the freed id goes on the stack so the next take
    // returns it.
    void removeEdge(int32_t e) {
        auto [s, t] = edges.at(e);
        auto& o = out[s];
        o.erase(std::find(o.begin(), o.end(), e));
        auto& i = in[t];
        i.erase(std::find(i.begin(), i.end(), e));
        edges.erase(e);
        free_edges.push_back(e);
    }
};

// Collects a node's edge ids in the order the iterator visits them, so they can be compared with
// the model's vectors.
std::vector<int32_t> walk(const tDiGraph& g, int32_t n, bool out) {
    std::vector<int32_t> ids;
    if (out) {
        for (tDiGraph::OutEdgeIterator it(g, n); it; ++it) ids.push_back(it.edge());
    } else {
        for (tDiGraph::InEdgeIterator it(g, n); it; ++it) ids.push_back(it.edge());
    }
    return ids;
}

// Runs after every operation: verify must accept, both counts must match, and each live node's
// out- and in-lists must match the model in order. m.in.at relies on each live node having an in
// entry, which adding a node creates.
void compare(const tDiGraph& g, const Model& m) {
    FUZZ_CHECK(!fuzzThrowsNex([&] { g.verify(); }), "verify refused a graph built by operations");
    FUZZ_CHECK(g.nodeCount() == static_cast<int32_t>(m.out.size()), "node count");
    FUZZ_CHECK(g.edgeCount() == static_cast<int32_t>(m.edges.size()), "edge count");
    for (const auto& [n, edges] : m.out) {
        FUZZ_CHECK(g.isNode(n), "live node");
        FUZZ_CHECK(walk(g, n, true) == edges, "out-list");
        FUZZ_CHECK(walk(g, n, false) == m.in.at(n), "in-list");
    }
    for (const auto& [e, ends] : m.edges) {
        FUZZ_CHECK(g.isEdge(e) && g.edgeSource(e) == ends.first && g.edgeTarget(e) == ends.second, "edge");
    }
}

// Sets one raw field of the graph to a small value.
void damage(tDiGraph& g, FuzzInput& in) {
    // v runs from -2 to 12, so it covers negatives, zero and ids past the end of a small graph; k
    // picks a record modulo the table's size.
    const int32_t v = static_cast<int32_t>(in.range(-2, 12));
    const int32_t k = static_cast<int32_t>(in.range(0, 15));
    switch (in.byte() % 6) {
        case 0:
            if (g.nodeTable().size() > 0) {
                int32_t* f = &g.nodeTable()[k % g.nodeTable().size()].in_.first_;
                f[in.range(0, 5)] = v;
            }
            break;
        case 1:
            if (g.edgeTable().size() > 0) {
                int32_t* f = &g.edgeTable()[k % g.edgeTable().size()].source_;
                f[in.range(0, 3)] = v;
            }
            break;
        case 2: {
            int32_t* f = &g.adjacencyLinks()[k % g.adjacencyLinks().size()].prev_;
            f[in.range(0, 2)] = v;
            break;
        }
        case 3: {
            int32_t* f = &g.adjacencyHead().used_;
            f[in.range(0, 3)] = v;
            break;
        }
        default: {
            nex::tIndexList& ids = in.flag() ? g.nodeIdList() : g.edgeIdList();
            if (ids.links().size() > 0 && in.flag()) {
                int32_t* f = &ids.links()[k % ids.links().size()].prev_;
                f[in.range(0, 1)] = v;
            } else {
                int32_t* f = &ids.head().used_;
                f[in.range(0, 3)] = v;
            }
            break;
        }
    }
}

// A graph that verify() accepted: taking it apart and adding to it must
// keep it consistent.
void exercise(tDiGraph g) {
    // Ids are collected before anything changes, since removals would break a walk still in
    // progress. Every other edge is removed (indices 0, 2, 4 and so on), then consecutive nodes
    // are linked, then every node is removed, which must also drop the remaining edges.
    std::vector<int32_t> edges, nodes;
    for (int32_t e = g.firstEdge(); e != 0; e = g.nextEdge(e)) edges.push_back(e);
    for (int32_t n = g.firstNode(); n != 0; n = g.nextNode(n)) nodes.push_back(n);
    for (size_t i = 0; i < edges.size(); i += 2) {
        FUZZ_CHECK(!fuzzThrowsNex([&] { g.removeEdge(edges[i]); }), "removeEdge of a verified graph");
        FUZZ_CHECK(!fuzzThrowsNex([&] { g.verify(); }), "verify after removeEdge");
    }
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
        FUZZ_CHECK(!fuzzThrowsNex([&] { g.addEdge(nodes[i], nodes[i + 1]); }), "addEdge of a verified graph");
        FUZZ_CHECK(!fuzzThrowsNex([&] { g.verify(); }), "verify after addEdge");
    }
    for (int32_t n : nodes) {
        FUZZ_CHECK(!fuzzThrowsNex([&] { g.removeNode(n); }), "removeNode of a verified graph");
        FUZZ_CHECK(!fuzzThrowsNex([&] { g.verify(); }), "verify after removeNode");
    }
    FUZZ_CHECK(g.edgeCount() == 0 && g.nodeCount() == 0, "empty at the end");
}

}  // namespace

// a, b and e range from -1 to one past the last id made, so 0, negative, freed and never-made ids
// are all tried.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    tDiGraph g;
    Model m;
    while (!in.empty()) {
        const uint8_t op = in.byte() % 8;
        const int32_t a = static_cast<int32_t>(in.range(-1, m.made_nodes + 1));
        const int32_t b = static_cast<int32_t>(in.range(-1, m.made_nodes + 1));
        const int32_t e = static_cast<int32_t>(in.range(-1, m.made_edges + 1));
        // Liveness is read from the model before the operation changes it.
        const bool a_live = m.out.count(a) != 0, b_live = m.out.count(b) != 0;
        switch (op) {
            case 0: {
                const int32_t id = g.addNode();
                FUZZ_CHECK(id == Model::take(m.free_nodes, m.made_nodes), "node id");
                // Empty entries mark the node as live; compare and the liveness checks depend on
                // both being present.
                m.out[id];
                m.in[id];
                break;
            }
            case 1:
            case 2: {
                int32_t id = 0;
                // addEdge must throw exactly when an end is dead. a equal to b is allowed, which
                // makes a self-loop.
                FUZZ_CHECK(fuzzThrowsNex([&] { id = g.addEdge(a, b); }) != (a_live && b_live), "addEdge check");
                if (a_live && b_live) {
                    FUZZ_CHECK(id == Model::take(m.free_edges, m.made_edges), "edge id");
                    m.edges[id] = {a, b};
                    m.out[a].push_back(id);
                    m.in[b].push_back(id);
                }
                break;
            }
            case 3: {
                const bool live = m.edges.count(e) != 0;
                FUZZ_CHECK(fuzzThrowsNex([&] { g.removeEdge(e); }) != live, "removeEdge check");
                if (live) m.removeEdge(e);
                break;
            }
            case 4: {
                FUZZ_CHECK(fuzzThrowsNex([&] { g.removeNode(a); }) != a_live, "removeNode check");
                if (a_live) {
                    // A self-loop sits in both lists, so it is taken once; removing it twice would
                    // make edges.at throw.
                    std::vector<int32_t> incident = m.out[a];
                    for (int32_t x : m.in[a])
                        if (std::find(incident.begin(), incident.end(), x) == incident.end()) incident.push_back(x);
                    for (int32_t x : incident) m.removeEdge(x);
                    m.out.erase(a);
                    m.in.erase(a);
                    m.free_nodes.push_back(a);
                }
                break;
            }
            case 5:
                if (a_live) {
                    int32_t expect = 0;
                    // The expected result is a's first out-edge in list order whose target is b,
                    // or 0 when there is none; it is checked only for a live a.
                    for (int32_t x : m.out[a])
                        if (m.edges[x].second == b) {
                            expect = x;
                            break;
                        }
                    FUZZ_CHECK(g.findEdge(a, b) == expect, "findEdge");
                }
                break;
            case 6: {
                // The copy constructor and then copy assignment; the compare that follows checks
                // that both keep ids, lists and free ids.
                tDiGraph copy(g);
                g = copy;
                break;
            }
            default: {
                // Raw damage to a copy, as a bad file could bring.
                tDiGraph bad(g);
                // One to three damaging writes per copy.
                const int hits = static_cast<int>(in.range(1, 3));
                for (int i = 0; i < hits; ++i) damage(bad, in);
                bool accepted = !fuzzThrowsNex([&] { bad.verify(); });
                // fault() takes further walks to name the record at fault.
                FUZZ_CHECK((bad.fault().record == tDiGraph::Fault::kNone) == accepted, "fault() and verify() differ");
                // The graph is taken by value, so exercising the damaged copy leaves g alone.
                if (accepted) exercise(bad);
                break;
            }
        }
        // Also runs after the damage case, which shows that g was not touched through its copy.
        compare(g, m);
    }
    return 0;
}
