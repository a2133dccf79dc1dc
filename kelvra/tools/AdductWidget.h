#pragma once

// The adduct network dock: how the m/z of a peak relates to the other m/z
// values of its scan (C13 steps, fragments, adducts, possible parents), drawn
// as a small network of m/z nodes.

#include <QDockWidget>

#include <memory>
#include <string>
#include <vector>

class GraphWidget;
class WindowHub;
class Node;
class Peak;
class Scan;
class mzLink;

class AdductWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit AdductWidget(WindowHub* mw);
    ~AdductWidget() override;

    GraphWidget* graphWidget = nullptr;

    Scan* currentScan() const { return scan_; }
    // The links found for the current peak, in creation order (owned by the dock)
    std::vector<mzLink*> currentLinks() const;
    // A new link between a and b when the scan and the chromatograms support
    // it (the link is kept and drawn), else null
    mzLink* checkConnection(float centerMz, float mz, std::string note);

public slots:
    void setPeak(Peak* peak);

private slots:
    void showGraph();
    void showLink(Node* n);
    void expandNode(Node* n);
    void addLinks(float centerMz, int recursionLevel);
    void addLink(mzLink* l);

private:
    void createToolBar();
    float getMaxIntensity(float mz, float ppm) const;
    bool linkExists(float mz1, float mz2, float ppm) const;
    float correlation(float mz1, float mz2) const;
    float ppm() const;
    mzLink* keepLink(float mz1, float mz2, const std::string& note, float correlation);

    WindowHub* mainWindow = nullptr;
    std::vector<std::unique_ptr<mzLink>> links_;
    Scan* scan_ = nullptr;
};
