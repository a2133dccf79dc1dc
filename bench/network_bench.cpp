// Times the network view's force-directed layout on networks of 1,000 and
// 5,000 nodes that start where a cleared layout leaves them (all at the
// origin), with a random tree plus extra edges (fixed seed). Reports the
// median of the repeats for the layout computation alone, with the early
// stop and with all 100 passes, and for GraphWidget::adjustLayout (which adds
// reading and writing the items). With --png FILE it also lays out a small
// network in an offscreen view, radial and force-directed, and saves a
// picture of each (FILE and FILE with "-force" before its suffix).
//
//   kelvra_network_bench [--repeat N] [--png FILE]
#include "BenchUtil.h"
#include "Edge.h"
#include "ForceLayout.h"
#include "GraphWidget.h"
#include "Node.h"

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <random>
#include <string>
#include <vector>

namespace {

ForceNetwork randomNetwork(int n, unsigned seed)
{
    ForceNetwork net;
    std::mt19937 random(seed);
    for (int i = 0; i < n; ++i) {
        net.addNode(0, 0);
        if (i > 0)
            net.addEdge(std::uniform_int_distribution<int>(0, i - 1)(random), i);
    }
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int e = 0; e < n / 2; ++e)
        net.addEdge(pick(random), pick(random));
    return net;
}

// Frame of a view 1000 x 800 wide, as adjustLayout derives it
constexpr int frameW = 1500, frameH = 1200;

void timeLayout(int n, int repeat)
{
    const ForceNetwork start = randomNetwork(n, 42);
    std::vector<double> early, full, view;
    int passes = 0;
    for (int r = 0; r < repeat; ++r) {
        ForceNetwork a = start;
        auto t0 = bench::Clock::now();
        passes = forceDirectedLayout(a, frameW, frameH, 100, true).iterations;
        auto t1 = bench::Clock::now();
        ForceNetwork b = start;
        forceDirectedLayout(b, frameW, frameH, 100, false);
        auto t2 = bench::Clock::now();
        early.push_back(bench::seconds(t0, t1));
        full.push_back(bench::seconds(t1, t2));
        if (a.x != b.x || a.y != b.y)
            std::cout << "MISMATCH between early stop and full run for " << n << " nodes\n";
    }
    for (int r = 0; r < repeat; ++r) {
        GraphWidget g;
        g.myScene->setSceneRect(-500, -400, 1000, 800);
        std::vector<Node*> nodes;
        for (int i = 0; i < n; ++i)
            nodes.push_back(g.addNode("n" + std::to_string(i), nullptr));
        for (int i = 0; i < n; ++i)
            for (int j : start.neighbours[i])
                if (i < j)
                    g.addEdge(nodes[i], nodes[j], "", nullptr);
        bench::QuietStderr quiet;
        auto t0 = bench::Clock::now();
        g.adjustLayout();
        view.push_back(bench::seconds(t0, bench::Clock::now()));
    }
    std::cout << std::fixed << std::setprecision(4) << n << " nodes: layout " << bench::median(early) << " s ("
              << passes << " passes, early stop), " << bench::median(full)
              << " s (100 passes), GraphWidget::adjustLayout " << bench::median(view) << " s; median of " << repeat
              << "\n";
}

void savePicture(const QString& file, GraphWidget::LayoutAlgorithm layout)
{
    GraphWidget g;
    g.resize(800, 600);
    std::vector<Node*> nodes;
    std::mt19937 random(3);
    const QColor colours[] = {QColor(230, 120, 60), QColor(80, 150, 220), QColor(110, 190, 90)};
    for (int i = 0; i < 40; ++i) {
        Node* node = g.addNode("m" + std::to_string(i), nullptr);
        node->brush = QBrush(colours[i % 3]);
        nodes.push_back(node);
        if (i > 0)
            g.addEdge(nodes[std::uniform_int_distribution<int>(0, (i - 1))(random) / 2 * 2 % i], node, "", nullptr);
    }
    g.showNodes(true);
    g.showEdges(true);
    g.layoutAlgorithm = layout;
    g.show();  // the zoom fits the scene into the viewport as shown
    QApplication::processEvents();
    g.newLayout();
    g.showLabels(true);
    QApplication::processEvents();
    g.grab().save(file);
    std::cout << "picture of a " << (layout == GraphWidget::RadialLayout ? "radial" : "force-directed")
              << " layout of 40 nodes: " << file.toStdString() << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int repeat = 3;
    const char* png = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0)
            repeat = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--png") == 0)
            png = argv[i + 1];
    }
    if (png) {
        bench::QuietStderr quiet;
        const QString radial = QString::fromLocal8Bit(png);
        savePicture(radial, GraphWidget::RadialLayout);
        QString force = radial;
        force.insert(force.endsWith(".png") ? force.size() - 4 : force.size(), "-force");
        savePicture(force, GraphWidget::ForceDirectedLayout);
    }
    for (int n : {1000, 5000})
        timeLayout(n, repeat);
    return 0;
}
