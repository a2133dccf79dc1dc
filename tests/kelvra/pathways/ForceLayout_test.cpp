#include "ForceLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <set>
#include <utility>

namespace {

// n nodes all at the origin, as a cleared layout leaves them, joined in a chain
ForceNetwork chainAtOrigin(int n)
{
    ForceNetwork net;
    for (int i = 0; i < n; ++i)
        net.addNode(0, 0);
    for (int i = 1; i < n; ++i)
        net.addEdge(i - 1, i);
    return net;
}

// n nodes at the origin with random extra edges (fixed seed)
ForceNetwork randomAtOrigin(int n, int extraEdges, unsigned seed)
{
    ForceNetwork net = chainAtOrigin(n);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int e = 0; e < extraEdges; ++e)
        net.addEdge(pick(random), pick(random));
    return net;
}

void expectFiniteAndDistinct(const ForceNetwork& net)
{
    std::set<std::pair<float, float>> seen;
    for (int i = 0; i < net.size(); ++i) {
        EXPECT_TRUE(std::isfinite(net.x[i]) && std::isfinite(net.y[i])) << "node " << i;
        EXPECT_TRUE(seen.insert({net.x[i], net.y[i]}).second) << "node " << i << " shares its point";
    }
}

}  // namespace

TEST(ForceLayout, CoincidentNodesEndFiniteAndDistinctAndDeterministic)
{
    ForceNetwork first = randomAtOrigin(40, 30, 7);
    ForceNetwork second = first;
    const ForceLayoutRun run = forceDirectedLayout(first, 900, 600);
    forceDirectedLayout(second, 900, 600);
    EXPECT_EQ(run.separated, 39);  // all but the first leave the origin
    expectFiniteAndDistinct(first);
    EXPECT_EQ(first.x, second.x);
    EXPECT_EQ(first.y, second.y);
    for (int i = 0; i < first.size(); ++i) {
        EXPECT_LE(std::abs(first.x[i]), run.frameWidth / 2.0f);
        EXPECT_LE(std::abs(first.y[i]), run.frameHeight / 2.0f);
    }
}

TEST(ForceLayout, PinnedNodesStayEvenWhereOthersCoincideWithThem)
{
    ForceNetwork net;
    net.addNode(0, 0);
    net.addNode(0, 0, true);
    net.addNode(30, 40, true);
    net.addNode(30, 40);
    net.addNode(30, 40);
    net.addNode(-20, 10);
    for (int i = 1; i < net.size(); ++i)
        net.addEdge(0, i);
    forceDirectedLayout(net, 600, 450);
    EXPECT_EQ(net.x[1], 0.0f);
    EXPECT_EQ(net.y[1], 0.0f);
    EXPECT_EQ(net.x[2], 30.0f);
    EXPECT_EQ(net.y[2], 40.0f);
    expectFiniteAndDistinct(net);
}

TEST(ForceLayout, SeparationKeepsPinnedPointsAndUsesFreePoints)
{
    ForceNetwork net;
    net.addNode(5, 5);
    net.addNode(5, 5, true);  // the pinned node keeps the point, the other one moves
    net.addNode(5, 5);
    EXPECT_EQ(separateCoincidentNodes(net, 2.0f), 2);
    EXPECT_EQ(net.x[1], 5.0f);
    EXPECT_EQ(net.y[1], 5.0f);
    expectFiniteAndDistinct(net);
    for (int i : {0, 2})
        EXPECT_NEAR(std::hypot(net.x[i] - 5, net.y[i] - 5), i == 0 ? 2.0 : 2.0 * std::sqrt(2.0), 1e-4);
}

// Stopping after the first pass that moves nothing gives exactly what all
// 100 passes give, frame included.
TEST(ForceLayout, EarlyStopEqualsFullRun)
{
    struct Case {
        const char* name;
        ForceNetwork net;
        int width, height;
    };
    ForceNetwork spread;
    for (int i = 0; i < 8; ++i)
        spread.addNode(static_cast<float>(37 * i % 90 - 45), static_cast<float>(53 * i % 70 - 35), i == 3);
    for (int i = 1; i < 8; ++i)
        spread.addEdge(i / 2, i);
    spread.addEdge(5, 5);  // a loop exerts no force
    Case cases[] = {
        {"chain of 6", chainAtOrigin(6), 900, 600},
        {"random 30", randomAtOrigin(30, 20, 3), 900, 600},
        {"random 150", randomAtOrigin(150, 100, 11), 1200, 900},
        {"odd small frame widens", randomAtOrigin(12, 6, 5), 11, 9},
        {"spread with a pin", spread, 300, 200},
    };
    for (Case& c : cases) {
        ForceNetwork early = c.net;
        ForceNetwork full = c.net;
        // The temperature lasts 100 passes: a run of 150 has still passes left over
        const ForceLayoutRun stopped = forceDirectedLayout(early, c.width, c.height, 150, true);
        const ForceLayoutRun all = forceDirectedLayout(full, c.width, c.height, 150, false);
        EXPECT_EQ(all.iterations, 150) << c.name;
        EXPECT_LT(stopped.iterations, 150) << c.name;
        EXPECT_EQ(early.x, full.x) << c.name;
        EXPECT_EQ(early.y, full.y) << c.name;
        EXPECT_EQ(stopped.frameWidth, all.frameWidth) << c.name;
        EXPECT_EQ(stopped.frameHeight, all.frameHeight) << c.name;
        expectFiniteAndDistinct(early);
    }
}

TEST(ForceLayout, OddFrameWidensWhenANodeIsPushedToItsBorder)
{
    ForceNetwork net = randomAtOrigin(12, 6, 5);
    const ForceLayoutRun run = forceDirectedLayout(net, 11, 9);
    EXPECT_GT(run.frameWidth, 11);
    EXPECT_GT(run.frameHeight, 9);
}

TEST(ForceLayout, EmptyNetworkAndEmptyFrameChangeNothing)
{
    ForceNetwork empty;
    EXPECT_EQ(forceDirectedLayout(empty, 100, 100).iterations, 0);
    ForceNetwork net = chainAtOrigin(3);
    EXPECT_EQ(forceDirectedLayout(net, 0, 100).iterations, 0);
    EXPECT_EQ(net.x, std::vector<float>(3, 0.0f));
}

namespace {

// A network of n nodes at the origin: a random tree (each node joined to an
// earlier one) with extra random edges, as a large pathway map has them
ForceNetwork randomTreeAtOrigin(int n, int extraEdges, unsigned seed)
{
    ForceNetwork net;
    std::mt19937 random(seed);
    for (int i = 0; i < n; ++i) {
        net.addNode(0, 0);
        if (i > 0)
            net.addEdge(std::uniform_int_distribution<int>(0, i - 1)(random), i);
    }
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int e = 0; e < extraEdges; ++e) {
        const int a = pick(random), b = pick(random);
        if (a != b)
            net.addEdge(a, b);
    }
    return net;
}

// Pairs of nodes closer than the given distance
int pairsCloserThan(const ForceNetwork& net, float distance)
{
    int close = 0;
    for (int i = 0; i < net.size(); ++i)
        for (int j = i + 1; j < net.size(); ++j)
            close += std::hypot(net.x[i] - net.x[j], net.y[i] - net.y[j]) < distance;
    return close;
}

}  // namespace

// The whole network is laid out, not the first hundred nodes: every node
// leaves its start, and hardly two end closer than a quarter of the natural
// spacing k.
TEST(ForceLayout, AThousandNodesAreAllLaidOutAndSpreadApart)
{
    const int n = 1000, W = 1350, H = 900;
    ForceNetwork net = randomTreeAtOrigin(n, 200, 17);
    const float k = std::sqrt(float(W) * H / n);
    ForceNetwork start = net;
    separateCoincidentNodes(start, k / 2);
    const int crowdedBefore = pairsCloserThan(start, k / 4);
    forceDirectedLayout(net, W, H);
    int moved = 0;
    for (int i = 0; i < n; ++i)
        moved += std::hypot(net.x[i] - start.x[i], net.y[i] - start.y[i]) > k / 2;
    EXPECT_GT(moved, n * 9 / 10);
    const int crowded = pairsCloserThan(net, k / 4);
    std::cout << "force layout of " << n << " nodes: " << crowdedBefore << " pairs closer than k/4 before, "
              << crowded << " after, " << moved << " nodes moved" << std::endl;
    EXPECT_LE(crowded, n / 100);
    expectFiniteAndDistinct(net);
}

// Boxes (a disc with a label under it) pushed apart until none overlap; pinned
// nodes stay, and the count of overlaps says what was left.
TEST(ForceLayout, OverlappingBoxesArePushedApart)
{
    ForceNetwork net;
    std::vector<NodeBox> boxes;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spot(-60, 60);
    for (int i = 0; i < 300; ++i) {
        net.addNode(spot(random), spot(random), i == 0);
        boxes.push_back({-20, -5, 20, 15});
    }
    net.addNode(net.x[0], net.y[0]);  // on top of the pinned node
    boxes.push_back({-20, -5, 20, 15});
    ASSERT_GT(countOverlappingBoxes(net, boxes), 1000);
    const float pinnedX = net.x[0], pinnedY = net.y[0];
    EXPECT_EQ(separateOverlappingBoxes(net, boxes, 2.0f), 0);
    EXPECT_EQ(countOverlappingBoxes(net, boxes), 0);
    EXPECT_EQ(net.x[0], pinnedX);
    EXPECT_EQ(net.y[0], pinnedY);
    expectFiniteAndDistinct(net);
}
