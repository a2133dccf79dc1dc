/*
 * Shows how the peaks of one scan relate to a chosen peak, as a graph of m/z nodes joined by
 * links. Choosing a peak stores its scan, clears the old links and tests isotope, fragment and
 * adduct distances around the peak. Accepted links are owned by links_ and drawn at once when
 * strong enough; the graph is then rebuilt from that list and laid out. Double-clicking a node
 * searches again around its m/z and adds to the same list. The lookups all read scan_, so it has
 * to be set before any search.
 */
#include "AdductWidget.h"

#include <QIcon>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <iostream>

#include "Adduct.h"
#include "Database.h"
#include "Edge.h"
#include "GraphWidget.h"
#include "WindowHub.h"
#include "Node.h"
#include "Peak.h"
#include "Scan.h"
#include "SpectraWidget.h"
#include "mzLink.h"
#include "mzSample.h"
#include "mzUtils.h"

namespace {

// Step of the isotope ladders at charge 1; the searches divide it by the charge.
constexpr float kC13 = 1.0034f;
constexpr double kHydrogen = 1.007825032;
// Used for each correlation, independently of the user's tolerance from ppm().
constexpr float kCorrelationPpm = 5.0f;
// Links can be kept from a correlation just above 0.3, so those below this value are in links_ but
// not in the graph.
constexpr float kDrawnCorrelation = 0.5f;
constexpr int kDeepestLevel = 2;

// Reads the m/z that addLink stored in the graphics item's data slot 0. A node without one gives
// 0, which showLink ignores.
float nodeMz(Node* n)
{
    return static_cast<QGraphicsItem*>(n)->data(0).toFloat();
}

}  // namespace

AdductWidget::AdductWidget(WindowHub* mw) : QDockWidget(static_cast<QWidget*>(nullptr)), mainWindow(mw)
{
    setParent(mw);
    setObjectName(QStringLiteral("AdductWidget"));
    setWindowTitle(tr("Adducts"));
    graphWidget = new GraphWidget();
    graphWidget->setObjectName(QStringLiteral("adductGraph"));
    graphWidget->layoutAlgorithm = GraphWidget::RadialLayout;
    graphWidget->nodeSizeFactor = 0.2f;
    graphWidget->labelSizeFactor = 1.6f;
    setWidget(graphWidget);
    createToolBar();
}

AdductWidget::~AdductWidget() = default;

void AdductWidget::createToolBar()
{
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("adductToolBar"));
    toolBar->setFloatable(false);
    toolBar->setMovable(false);
    struct Button {
        const char* icon;
        const char* name;
        void (GraphWidget::*slot)();
    };
    // Each entry ties an icon and a name to a GraphWidget slot; the name serves as both object
    // name and tool tip, so a new button needs just a new row.
    const Button buttons[] = {
        {"/zoomin.png", "zoomIn", &GraphWidget::zoomIn},
        {"/zoomout.png", "zoomOut", &GraphWidget::zoomOut},
        {"/zoomInNode.png", "increaseNodeSize", &GraphWidget::increaseNodeSize},
        {"/zoomOutNode.png", "decreaseNodeSize", &GraphWidget::decreaseNodeSize},
        {"/zoomInEdge.png", "increaseEdgeSize", &GraphWidget::increaseEdgeSize},
        {"/zoomOutEdge.png", "decreaseEdgeSize", &GraphWidget::decreaseEdgeSize},
        {"/zoomInText.png", "increaseLabelSize", &GraphWidget::increaseLabelSize},
        {"/zoomOutText.png", "decreaseLabelSize", &GraphWidget::decreaseLabelSize},
    };
    for (const Button& b : buttons) {
        auto* button = new QToolButton(toolBar);
        button->setObjectName(QLatin1String(b.name));
        button->setIcon(QIcon(QStringLiteral(":/images") + QLatin1String(b.icon)));
        button->setToolTip(QLatin1String(b.name));
        connect(button, &QToolButton::clicked, graphWidget, b.slot);
        toolBar->addWidget(button);
    }
    setTitleBarWidget(toolBar);
}

// The pointers are borrowed: links_ keeps ownership, and the next setPeak that finds a scan
// deletes them.
std::vector<mzLink*> AdductWidget::currentLinks() const
{
    std::vector<mzLink*> out;
    for (const auto& l : links_)
        out.push_back(l.get());
    return out;
}

float AdductWidget::ppm() const
{
    return mainWindow ? float(mainWindow->userPPM) : 5.0f;
}

// Strongest signal within the tolerance, or 0 without a scan or a match. At m/z 500 and 5 ppm the
// window is 499.9975 to 500.0025, ends included.
float AdductWidget::getMaxIntensity(float mz, float ppm) const
{
    if (!scan_)
        return 0;
    const float mzmin = mz - ppm * mz / 1e6f;
    const float mzmax = mz + ppm * mz / 1e6f;
    float best = 0;
    for (std::size_t i = 0; i < scan_->mz.size() && i < scan_->intensity.size(); ++i)
        if (scan_->mz[i] >= mzmin && scan_->mz[i] <= mzmax)
            best = std::max(best, scan_->intensity[i]);
    return best;
}

// Compares the pair in both directions, so a link and its reverse count as the same one.
bool AdductWidget::linkExists(float mz1, float mz2, float ppm) const
{
    for (const auto& l : links_) {
        if (mzUtils::ppmDist(l->mz1, mz1) < ppm && mzUtils::ppmDist(l->mz2, mz2) < ppm)
            return true;
        if (mzUtils::ppmDist(l->mz2, mz1) < ppm && mzUtils::ppmDist(l->mz1, mz2) < ppm)
            return true;
    }
    return false;
}

// Looks at 1.0 on either side of the scan's retention time. Callers must have checked scan_ and
// its sample, as neither is tested here.
float AdductWidget::correlation(float mz1, float mz2) const
{
    return scan_->sample->correlation(mz1, mz2, kCorrelationPpm, scan_->rt - 1.0f, scan_->rt + 1.0f);
}

// The correlation is set before addLink because that decides by it whether to draw. The returned
// link belongs to links_.
mzLink* AdductWidget::keepLink(float mz1, float mz2, const std::string& note, float c)
{
    links_.push_back(std::make_unique<mzLink>(mz1, mz2, note));
    mzLink* link = links_.back().get();
    link->correlation = c;
    addLink(link);
    return link;
}

// Tests a pair of m/z values and keeps it as a link if it passes; null means it was already known
// or was refused. The cheap duplicate test comes before the correlations.
mzLink* AdductWidget::checkConnection(float a, float b, std::string note)
{
    if (!scan_ || !scan_->sample)
        return nullptr;
    const float tol = ppm();
    if (linkExists(a, b, tol))
        return nullptr;
    // From here on a is the stronger signal, so the kept link runs from strong to weak and the
    // presence test below looks at the weaker one.
    if (getMaxIntensity(b, tol) > getMaxIntensity(a, tol))
        std::swap(a, b);
    // Once two links exist, a newcomer must fit them: a negative correlation of either end with
    // the first m/z of any kept link refuses it.
    if (links_.size() >= 2) {
        for (const auto& l : links_)
            if (correlation(l->mz1, b) < 0 || correlation(l->mz1, a) < 0)
                return nullptr;
    }
    if (!scan_->hasMz(b, tol))
        return nullptr;
    const float c = correlation(a, b);
    // Written as a negation so that a NaN correlation is refused too.
    if (!(c > 0.3f))
        return nullptr;
    return keepLink(a, b, note, c);
}

// Searches for partners of one m/z in turn: isotopes, fragments, possible parents, then adducts.
// Isotopes and fragments go through checkConnection; the two adduct passes apply their own
// thresholds and call keepLink directly, so they skip the comparison with earlier links.
void AdductWidget::addLinks(float centerMz, int recursionLevel)
{
    if (recursionLevel > kDeepestLevel || !scan_ || !scan_->sample)
        return;
    const float tol = ppm();
    int ionizationMode = mainWindow ? mainWindow->ionizationMode : 0;
    // Mode 0 leaves the choice to the scan's own polarity.
    if (ionizationMode == 0)
        ionizationMode = scan_->polarity;
    const float I0 = getMaxIntensity(centerMz, tol);

    // Trace of the C13 ladders per charge; it makes no link
    int counts[4] = {0, 0, 0, 0};
    std::vector<float> ladder1;
    for (int z = 1; z <= 3; ++z) {
        float start = centerMz;
        // Walks down to the lowest rung without a gap, then counts upwards from there. With
        // signals at 500, 501.0034 and 502.0068 and the centre at the last, the start becomes 500
        // and the charge 1 count 2, as the start itself is not counted.
        for (int j = 1; j < 100; ++j) {
            const float m = centerMz - kC13 * float(j) / float(z);
            if (!scan_->hasMz(m, tol))
                break;
            start = m;
        }
        for (int j = 1; j < 10; ++j) {
            // At charge z, rung z is a whole step that the charge 1 ladder contains as well, so it
            // is not counted as evidence for z.
            if (z > 1 && j == z)
                continue;
            const float m = start + kC13 * float(j) / float(z);
            if (!scan_->hasMz(m, tol))
                break;
            counts[z]++;
            if (z == 1)
                ladder1.push_back(m);
        }
    }
    std::cerr << "addLinks: charge Count " << counts[1] << " " << counts[2] << " " << counts[3] << "\n";
    std::cerr << "Best charge=" << 1 << "\n";
    for (float m : ladder1)
        std::cerr << m << " ";
    std::cerr << "\n";

    for (int i = -20; i < 20; ++i) {
        if (i == 0)
            continue;
        const float d = kC13 * float(i);
        const float m1 = centerMz + d;
        const float lo = std::min(centerMz, m1);
        const float hi1 = std::max(centerMz, m1);
        checkConnection(lo, hi1, QStringLiteral("C13-[%1]").arg(i).toStdString());
        const float m2 = centerMz + 0.5f * d;
        const float lo2 = std::min(lo, m2);
        const float hi2 = std::max(lo, m2);
        // An even i at half spacing repeats a whole step: i = 4 gives the same distance as i = 2
        // at charge 1. The same holds below for multiples of 3 at a third of the spacing.
        if (i % 2 != 0 && hi2 != hi1)
            checkConnection(lo2, hi2, QStringLiteral("C13-[%1] z=2").arg(i).toStdString());
        const float m3 = centerMz + d / 3.0f;
        const float lo3 = std::min(lo2, m3);
        const float hi3 = std::max(lo2, m3);
        if (i % 3 != 0 && hi3 != hi1)
            checkConnection(lo3, hi3, QStringLiteral("C13-[%1] z=3").arg(i).toStdString());
    }

    for (const Adduct* f : DB.fragmentsDB) {
        if (!f)
            continue;
        const std::string note = QStringLiteral("%1 Fragment").arg(QString::fromStdString(f->name)).toStdString();
        // The centre is tried as the lighter and then as the heavier partner: for 300 and a mass
        // of 18, that is 300 with 318 and 282 with 300.
        checkConnection(centerMz, centerMz + f->mass, note);
        checkConnection(centerMz - f->mass, centerMz, note);
    }

    const int sign = ionizationMode < 0 ? -1 : +1;
    auto sameSign = [sign](const Adduct* a) { return (a->charge < 0 ? -1 : +1) == sign; };
    // A record with no molecule count or no charge gives no mass: it is skipped
    auto usable = [](const Adduct* a) { return a && !a->isDegenerate(); };

    for (const Adduct* a : DB.adductsDB) {
        if (!usable(a) || !sameSign(a))
            continue;
        // Treats the centre as an adduct and works back to its parent. For charge 1, one molecule,
        // mass 22.99 and mode +1, a centre of 203.05 gives 180.06 + 1.0078 = 181.0678.
        const float p = float((std::fabs(a->charge) * centerMz - a->mass) / float(a->nmol) +
                              kHydrogen * ionizationMode);
        std::cerr << a->name << " " << a->charge << " " << p << "\n";
        // A record that maps the centre onto itself is no relation, hence the minimum distance of
        // 0.1.
        if (std::fabs(p - centerMz) > 0.1f && scan_->hasMz(p, tol)) {
            const float c = correlation(centerMz, p);
            // A parent has to be stronger than the centre, and it is stored as the link's first
            // end.
            if (c > 0.3f && !linkExists(centerMz, p, 5) && getMaxIntensity(p, tol) > I0)
                keepLink(p, centerMz, QStringLiteral("Possible Parent %1").arg(QString::fromStdString(a->name)).toStdString(), c);
        }
    }

    for (const Adduct* a : DB.adductsDB) {
        if (!usable(a) || !sameSign(a))
            continue;
        const double n = centerMz - kHydrogen * ionizationMode;
        // The reverse of the parent calculation: a centre of 181.0678 gives n = 180.06 and, with
        // mass 22.99, an adduct at 203.05.
        const float q = float((n * a->nmol + a->mass) / std::fabs(a->charge));
        if (std::fabs(q - centerMz) > 0.1f && scan_->hasMz(q, tol)) {
            const float c = correlation(centerMz, q);
            // Stricter than for parents: the correlation must exceed 0.5 and the centre must be
            // the stronger signal.
            if (c > 0.5f && !linkExists(q, centerMz, 5) && I0 > getMaxIntensity(q, tol))
                keepLink(centerMz, q, QStringLiteral("Adduct %1").arg(QString::fromStdString(a->name)).toStdString(), c);
        }
    }
}

void AdductWidget::addLink(mzLink* l)
{
    if (!l || l->correlation < kDrawnCorrelation)
        return;
    const QString t1 = QString::number(double(l->mz1), 'f', 3);
    const QString t2 = QStringLiteral("%1 %2").arg(QString::number(double(l->mz2), 'f', 3),
                                                   QString::fromStdString(l->note));
    Node* a = nullptr;
    Node* b = nullptr;
    // Existing nodes within 10 ppm are reused, so links that share an m/z meet in one node instead
    // of forming separate pairs.
    for (Node* n : graphWidget->getNodes(0)) {
        const float m = nodeMz(n);
        if (mzUtils::ppmDist(m, l->mz1) < 10)
            a = n;
        if (mzUtils::ppmDist(m, l->mz2) < 10)
            b = n;
        if (a && b)
            break;
    }
    auto makeNode = [this](const QString& text, float mz) {
        Node* n = graphWidget->addNode(text.toStdString(), nullptr);
        n->setVisible(true);
        n->setBrush(QBrush(QColor::fromRgbF(0.2f, 0.2f, 0.8f, 1.0f)));
        n->setData(0, QVariant(mz));
        n->setConcentration(getMaxIntensity(mz, ppm()));
        connect(n, &Node::nodePressed, this, &AdductWidget::showLink, Qt::UniqueConnection);
        connect(n, &Node::nodeDoubleClicked, this, &AdductWidget::expandNode, Qt::UniqueConnection);
        return n;
    };
    if (!a)
        a = makeNode(t1, l->mz1);
    if (!b)
        b = makeNode(t2, l->mz2);
    // A pair of nodes gets one edge: a later link between the same two keeps the first edge and
    // its text.
    if (!graphWidget->findEdge(a, b)) {
        const QString text = QStringLiteral("%1 %2").arg(QString::fromStdString(l->note),
                                                         QString::number(double(l->mz1 - l->mz2), 'f', 3));
        if (Edge* e = graphWidget->addEdge(a, b, text.toStdString(), nullptr)) {
            e->setVisible(true);
            e->setNoteVisible(false);
            e->setFlux(l->correlation);
        }
    }
}

// Rebuilds the graph from links_ alone. The layout runs after the links are added, since it needs
// the nodes in place.
void AdductWidget::showGraph()
{
    graphWidget->clear();
    for (const auto& l : links_)
        addLink(l.get());
    graphWidget->newLayout();
    graphWidget->resetZoom();
    graphWidget->viewport()->update();
    graphWidget->showLabels(true);
}

void AdductWidget::showLink(Node* n)
{
    if (!n || !mainWindow)
        return;
    const float m = nodeMz(n);
    if (m > 0) {
        mainWindow->setMzValue(m);
        // The spectrum is narrowed to 2 on either side of the node's m/z.
        if (mainWindow->spectraWidget)
            mainWindow->spectraWidget->setScan(scan_, m - 2.0f, m + 2.0f);
    }
}

void AdductWidget::expandNode(Node* n)
{
    if (n) {
        bool ok = false;
        // The whole label has to parse as a positive number for a search to run; the layout is
        // refreshed in either case.
        const float value = n->getLabel().toFloat(&ok);
        if (ok && value > 0)
            addLinks(value, 1);
    }
    graphWidget->updateLayout();
}

// Without a peak, its sample or its scan, the previous graph stays as it was.
void AdductWidget::setPeak(Peak* peak)
{
    if (!peak || !peak->sample)
        return;
    Scan* scan = peak->sample->getScan(peak->scan);
    if (!scan)
        return;
    scan_ = scan;
    // Old links must go before the search, or linkExists would refuse pairs found in the previous
    // scan; old nodes likewise would be reused by addLink.
    links_.clear();
    graphWidget->clear();
    addLinks(peak->peakMz, 0);
    showGraph();
}
