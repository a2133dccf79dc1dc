#pragma once

#include <vector>

// A network reduced to what the force-directed layout needs, nodes by index:
// positions, pins and, per node, the other end of each of its edges in the
// order of its edge list (an edge appears in the lists of both its ends).
struct ForceNetwork {
    std::vector<float> x;
    std::vector<float> y;
    std::vector<char> pinned;
    std::vector<std::vector<int>> neighbours;

    // Number of nodes
    int size() const { return static_cast<int>(x.size()); }
    // Appends a node at (px, py); returns its index
    int addNode(float px, float py, bool pin = false);
    // Joins a and b (entered in the lists of both)
    void addEdge(int a, int b);
};

// What one run of the force-directed layout did
struct ForceLayoutRun {
    int iterations = 0;   // passes made (the last of them moved nothing when the run stopped early)
    int frameWidth = 0;   // frame after any widening
    int frameHeight = 0;
    int separated = 0;    // nodes moved off a point they shared with another node before the run
};

// Moves every unpinned node that shares its exact position with an earlier
// node (pinned nodes keep their points first) onto a sunflower spiral around
// that point, spacing apart, onto points no other node holds. Deterministic:
// the same network always gives the same positions. Returns how many moved.
int separateCoincidentNodes(ForceNetwork& net, float spacing);

// Force-directed placement in a frame of frameWidth x frameHeight centred on
// the origin: repulsion k^2/d between all pairs, attraction d^2/k along edges
// (k = sqrt(W*H/N)), each node's displacement summed from zero in every pass,
// steps capped by a temperature that starts at 100 and falls by 1 per pass,
// positions clamped to the frame, which widens by 1.2 when a node is pushed
// past its integer half. Coincident nodes are separated first; pairs that
// still coincide exert no force on each other and a node without a net
// displacement stays. With stopWhenStill the run ends after the first pass in
// which no node moved and the frame did not widen: every later pass would do
// the same, so the result equals the full run.
ForceLayoutRun forceDirectedLayout(ForceNetwork& net, int frameWidth, int frameHeight,
                                   int iterations = 100, bool stopWhenStill = true);

// The box a node takes on the map around its position (disc and label):
// left, top, right and bottom relative to the position
struct NodeBox {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Moves nodes so that no two boxes, grown by gap, overlap. Pinned nodes
// stay; the others are taken from the middle of the network outwards, each
// kept where it is when its box is free there, else put on the nearest free
// point of a spiral around its place. Deterministic. Returns the number of
// pinned nodes that still overlap other pinned nodes (0 when all are apart).
int separateOverlappingBoxes(ForceNetwork& net, const std::vector<NodeBox>& boxes, float gap);

// The number of node pairs whose boxes overlap (touching edges do not count)
int countOverlappingBoxes(const ForceNetwork& net, const std::vector<NodeBox>& boxes);
