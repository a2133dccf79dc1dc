#include "ForceLayout.h"

#include <algorithm>
#include <cmath>
#include <map>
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
            for (int v = 0; v < n; ++v) {
                // The displacement starts at the node's own position and is
                // reset at its turn: attraction added to a later node is
                // overwritten, to an earlier one it counts.
                float dvx = x[v];
                float dvy = y[v];
                if (!net.pinned[v]) {
                    for (int u = 0; u < n; ++u) {
                        if (u == v)
                            continue;
                        const float ddx = x[v] - x[u];
                        const float ddy = y[v] - y[u];
                        const float dist2 = ddx * ddx + ddy * ddy;
                        if (dist2 == 0)
                            continue;  // coincident: no direction to push along
                        // d / dist * (k^2 / dist)
                        const float dist = std::sqrt(dist2);
                        const float f = k * k / dist;
                        dvx += ddx / dist * f;
                        dvy += ddy / dist * f;
                    }
                }
                dispX[v] = dvx;
                dispY[v] = dvy;
                for (int u : net.neighbours[v]) {
                    const float ddx = x[v] - x[u];
                    const float ddy = y[v] - y[u];
                    const float dist = std::sqrt(ddx * ddx + ddy * ddy);
                    if (dist == 0)
                        continue;
                    const float f = dist * dist / k;
                    if (!net.pinned[v]) {
                        dispX[v] -= ddx / dist * f;
                        dispY[v] -= ddy / dist * f;
                    }
                    if (!net.pinned[u]) {
                        dispX[u] += ddx / dist * f;
                        dispY[u] += ddy / dist * f;
                    }
                }
            }
        }
        bool changed = false;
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
            nx = std::min(std::max(nx, -0.5f * W), 0.5f * W);
            ny = std::min(std::max(ny, -0.5f * H), 0.5f * H);
            if (nx != x[u] || ny != y[u]) {
                x[u] = nx;
                y[u] = ny;
                changed = true;
            }
            if (nx < -(W / 2) || nx > W / 2) {
                W = static_cast<int>(1.2 * W);
                changed = true;
            }
            if (ny < -(H / 2) || ny > H / 2) {
                H = static_cast<int>(1.2 * H);
                changed = true;
            }
            t = std::max(t - 1.0f, 0.0f);
        }
        if (stopWhenStill && !changed)
            break;
    }
    run.frameWidth = W;
    run.frameHeight = H;
    return run;
}
