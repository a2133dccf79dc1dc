#include "ForceLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <set>
#include <utility>

int ForceNetwork::addNode(float px, float py, bool pin)
{
    x.push_back(px);
    y.push_back(py);
    pinned.push_back(pin ? 1 : 0);
    neighbours.emplace_back();
    return size() - 1;
}

void ForceNetwork::addEdge(int a, int b)
{
    neighbours[a].push_back(b);
    neighbours[b].push_back(a);
}

int separateCoincidentNodes(ForceNetwork& net, float spacing)
{
    using Point = std::pair<float, float>;
    const int n = net.size();
    if (!(spacing > 0) || !std::isfinite(spacing))
        spacing = 1.0f;
    std::set<Point> taken;
    std::vector<int> crowded;  // unpinned nodes whose point was already taken
    // Pinned nodes keep their points; the first unpinned node on a point keeps it.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < n; ++i) {
            if ((net.pinned[i] != 0) != (pass == 0))
                continue;
            if (!taken.insert(Point(net.x[i], net.y[i])).second && !net.pinned[i])
                crowded.push_back(i);
        }
    }
    // Golden-angle spiral: the j-th point sits at radius spacing*sqrt(j), so
    // the points fill a disc evenly and never repeat.
    const double goldenAngle = M_PI * (3.0 - std::sqrt(5.0));
    std::map<Point, int> nextSlot;
    for (int i : crowded) {
        const Point origin(net.x[i], net.y[i]);
        int& j = nextSlot[origin];
        for (;;) {
            ++j;
            const double r = spacing * std::sqrt(static_cast<double>(j));
            const Point p(static_cast<float>(origin.first + r * std::cos(j * goldenAngle)),
                          static_cast<float>(origin.second + r * std::sin(j * goldenAngle)));
            if (taken.insert(p).second) {
                net.x[i] = p.first;
                net.y[i] = p.second;
                break;
            }
        }
    }
    return static_cast<int>(crowded.size());
}

ForceLayoutRun forceDirectedLayout(ForceNetwork& net, int frameWidth, int frameHeight, int iterations,
                                   bool stopWhenStill)
{
    ForceLayoutRun run;
    run.frameWidth = frameWidth;
    run.frameHeight = frameHeight;
    const int n = net.size();
    if (n == 0 || frameWidth <= 0 || frameHeight <= 0)
        return run;
    int W = frameWidth;
    int H = frameHeight;
    const float k = static_cast<float>(std::sqrt(static_cast<double>(static_cast<long long>(W) * H) / n));
    run.separated = separateCoincidentNodes(net, k / 2);

    std::vector<float>& x = net.x;
    std::vector<float>& y = net.y;
    std::vector<float> dispX(n), dispY(n);
    float t = 100.0f;
    for (int iter = 0; iter < iterations; ++iter) {
        ++run.iterations;
        // Without temperature no node takes a step; only the frame clamps, so
        // the forces need not be computed (they would be multiplied by 0).
        const bool cold = stopWhenStill && t <= 0;
        if (!cold) {
            // Every displacement starts from zero in each pass: the forces of
            // the pass alone move a node, never its position counted as a force
            std::fill(dispX.begin(), dispX.end(), 0.0f);
            std::fill(dispY.begin(), dispY.end(), 0.0f);
            for (int v = 0; v < n; ++v) {
                if (net.pinned[v])
                    continue;
                float dvx = 0;
                float dvy = 0;
                for (int u = 0; u < n; ++u) {
                    if (u == v)
                        continue;
                    const float ddx = x[v] - x[u];
                    const float ddy = y[v] - y[u];
                    const float dist2 = ddx * ddx + ddy * ddy;
                    if (dist2 == 0)
                        continue;  // coincident: no direction to push along
                    // d / dist * (k^2 / dist)
                    const float scale = k * k / dist2;
                    dvx += ddx * scale;
                    dvy += ddy * scale;
                }
                // An edge is in the lists of both its ends: each end takes its
                // own pull from its own list
                for (int u : net.neighbours[v]) {
                    const float ddx = x[v] - x[u];
                    const float ddy = y[v] - y[u];
                    const float dist = std::sqrt(ddx * ddx + ddy * ddy);
                    if (dist == 0)
                        continue;
                    // d / dist * (dist^2 / k)
                    dvx -= ddx * dist / k;
                    dvy -= ddy * dist / k;
                }
                dispX[v] = dvx;
                dispY[v] = dvy;
            }
        }
        bool changed = false;
        bool widenX = false, widenY = false;
        for (int u = 0; u < n; ++u) {
            if (net.pinned[u])
                continue;
            float nx = x[u];
            float ny = y[u];
            if (!cold) {
                const float len = std::sqrt(dispX[u] * dispX[u] + dispY[u] * dispY[u]);
                if (len > 0 && std::isfinite(len)) {
                    const float m = len > t ? t : len;
                    nx = x[u] + dispX[u] / len * m;
                    ny = y[u] + dispY[u] / len * m;
                }
            }
            // A node pushed beyond the frame widens it (once per pass): a frame
            // that only clamped would pile the outer nodes up on its border
            widenX = widenX || nx < -(W / 2) || nx > W / 2;
            widenY = widenY || ny < -(H / 2) || ny > H / 2;
            nx = std::min(std::max(nx, -0.5f * W), 0.5f * W);
            ny = std::min(std::max(ny, -0.5f * H), 0.5f * H);
            if (nx != x[u] || ny != y[u]) {
                x[u] = nx;
                y[u] = ny;
                changed = true;
            }
        }
        if (widenX)
            W = static_cast<int>(1.2 * W);
        if (widenY)
            H = static_cast<int>(1.2 * H);
        changed = changed || widenX || widenY;
        // The whole network cools once per pass
        t = std::max(t - 1.0f, 0.0f);
        if (stopWhenStill && !changed)
            break;
    }
    // Nodes that ended on one point (two clamped into one corner) part
    run.separated += separateCoincidentNodes(net, k / 2);
    run.frameWidth = W;
    run.frameHeight = H;
    return run;
}

int separateOverlappingBoxes(ForceNetwork& net, const std::vector<NodeBox>& boxes, float gap)
{
    const int n = net.size();
    if (n < 2 || static_cast<int>(boxes.size()) != n)
        return 0;
    // Boxes grown by half the gap on every side: two grown boxes that do not
    // overlap are at least gap apart
    const float half = std::max(gap, 0.0f) / 2;
    float cell = 1;
    float step = std::numeric_limits<float>::max();
    for (const NodeBox& b : boxes) {
        const float w = b.right - b.left + 2 * half, h = b.bottom - b.top + 2 * half;
        cell = std::max({cell, w, h});
        if (w > 0 && h > 0)
            step = std::min({step, w, h});
    }
    if (!(step < std::numeric_limits<float>::max()))
        step = 1;
    step = std::max(step / 3, 0.5f);
    // Placed boxes by the grid cell of their centre; a cell is as large as the
    // largest box, so a box can only meet boxes of its own and the next cells
    std::unordered_map<long long, std::vector<int>> grid;
    auto cellOf = [&](float v) { return static_cast<long long>(std::floor(v / cell)); };
    auto key = [](long long cx, long long cy) { return cx * 2000003LL + cy; };
    auto centre = [&](int i, float px, float py) {
        return std::make_pair(px + (boxes[i].left + boxes[i].right) / 2, py + (boxes[i].top + boxes[i].bottom) / 2);
    };
    auto overlapsPlaced = [&](int i, float px, float py) {
        const auto [cx, cy] = centre(i, px, py);
        const long long gx = cellOf(cx), gy = cellOf(cy);
        for (long long ix = gx - 1; ix <= gx + 1; ++ix)
            for (long long iy = gy - 1; iy <= gy + 1; ++iy) {
                const auto found = grid.find(key(ix, iy));
                if (found == grid.end())
                    continue;
                for (int j : found->second) {
                    const float l = std::max(px + boxes[i].left, net.x[j] + boxes[j].left) - 2 * half;
                    const float r = std::min(px + boxes[i].right, net.x[j] + boxes[j].right);
                    const float t = std::max(py + boxes[i].top, net.y[j] + boxes[j].top) - 2 * half;
                    const float b = std::min(py + boxes[i].bottom, net.y[j] + boxes[j].bottom);
                    if (r > l && b > t)
                        return true;
                }
            }
        return false;
    };
    auto place = [&](int i) {
        const auto [cx, cy] = centre(i, net.x[i], net.y[i]);
        grid[key(cellOf(cx), cellOf(cy))].push_back(i);
    };
    // Pinned nodes keep their places; the others are placed from the middle
    // of the network outwards, each where it is when that is free, else on
    // the nearest free point of a spiral around it
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += net.x[i];
        my += net.y[i];
    }
    mx /= n;
    my /= n;
    std::vector<int> order;
    int leftOver = 0;
    for (int i = 0; i < n; ++i) {
        if (net.pinned[i]) {
            leftOver += overlapsPlaced(i, net.x[i], net.y[i]);
            place(i);
        } else {
            order.push_back(i);
        }
    }
    auto distance = [&](int i) { return std::hypot(net.x[i] - mx, net.y[i] - my); };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return distance(a) < distance(b); });
    const double goldenAngle = M_PI * (3.0 - std::sqrt(5.0));
    for (int i : order) {
        const float x0 = net.x[i], y0 = net.y[i];
        // Points on the spiral lie about step apart, so the nearest free one is found
        for (long long j = 1; overlapsPlaced(i, net.x[i], net.y[i]); ++j) {
            const double r = step * std::sqrt(static_cast<double>(j)) * 0.6;
            net.x[i] = static_cast<float>(x0 + r * std::cos(j * goldenAngle));
            net.y[i] = static_cast<float>(y0 + r * std::sin(j * goldenAngle));
        }
        place(i);
    }
    return leftOver;
}

int countOverlappingBoxes(const ForceNetwork& net, const std::vector<NodeBox>& boxes)
{
    int count = 0;
    const int n = net.size();
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    auto left = [&](int i) { return net.x[i] + boxes[i].left; };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return left(a) < left(b); });
    for (size_t a = 0; a < order.size(); ++a) {
        const int i = order[a];
        const float right = net.x[i] + boxes[i].right;
        for (size_t b = a + 1; b < order.size() && left(order[b]) < right; ++b) {
            const int j = order[b];
            const float top = std::max(net.y[i] + boxes[i].top, net.y[j] + boxes[j].top);
            const float bottom = std::min(net.y[i] + boxes[i].bottom, net.y[j] + boxes[j].bottom);
            count += bottom > top;
        }
    }
    return count;
}
