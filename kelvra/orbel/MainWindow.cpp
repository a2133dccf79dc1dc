#include "MainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "AdductWidget.h"
#include "AlignmentDialog.h"
#include "AnimationControl.h"
#include "BackgroundPeakUpdate.h"
#include "ClassifierNeuralNet.h"
#include "Compound.h"
#include "DataFolder.h"
#include "Database.h"
#include "EicWidget.h"
#include "ExternalLinks.h"
#include "FileDispatch.h"
#include "GalleryWidget.h"
#include "HeatMap.h"
#include "IsotopeWidget.h"
#include "LigandWidget.h"
#include "NotesWidget.h"
#include "Pathway.h"
#include "PathwayWidget.h"
#include "PeakDetectionDialog.h"
#include "PeakGroup.h"
#include "ProjectDockWidget.h"
#include "Reaction.h"
#include "Scan.h"
#include "ScatterPlot.h"
#include "SettingsForm.h"
#include "SpectraMatching.h"
#include "SpectraWidget.h"
#include "SuggestPopup.h"
#include "TableDockWidget.h"
#include "TreeDockWidget.h"
#include "UserNote.h"
#include "WorkbenchSettings.h"
#include "massCalcGui.h"
#include "mzSample.h"

namespace {

constexpr char programName[] = "ORBEL";
constexpr char programVersion[] = "2011.6.17";

// The folder of KNOWNS.csv, ADDUCTS.csv, the compound database and the model:
// a stored dataDir, the working folder, the program's folder, a bundle's
// resources, then the installed and source-tree data folders.
QString findDataDirectory(const QSettings& settings)
{
    QStringList candidates;
    if (settings.contains(QStringLiteral("dataDir")))
        candidates << settings.value(QStringLiteral("dataDir")).toString();
    const QString appDir = QCoreApplication::applicationDirPath();
    candidates << QStringLiteral(".") << appDir << appDir + QStringLiteral("/../Resources/");
    for (const auto& folder : dataFolders())
        candidates << QFile::decodeName(folder.string().c_str());
    for (const QString& candidate : candidates) {
        qDebug() << "Checking dir: " << candidate;
        if (QFileInfo::exists(QDir(candidate).filePath(QStringLiteral("KNOWNS.csv"))))
            return candidate;
    }
    return QString();
}

QString dataFile(const QString& dataDir, const QString& name)
{
    return dataDir + QLatin1Char('/') + name;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    qRegisterMetaType<mzSample*>("mzSample*");
    qRegisterMetaType<Compound*>("Compound*");
    qRegisterMetaType<Scan*>("Scan*");
    qRegisterMetaType<PeakGroup*>("PeakGroup*");
    qRegisterMetaType<Pathway*>("Pathway*");
    qRegisterMetaType<mzSlice*>("mzSlice*");
    qRegisterMetaType<mzSlice>("mzSlice");
    qRegisterMetaType<UserNote*>("UserNote*");

    readSettings();
    const QString dataDir = findDataDirectory(*settings);
    setWindowTitle(QLatin1String(programName) + QLatin1Char(' ') + QLatin1String(programVersion));

    const QString dbFile = dataFile(dataDir, orbel::settingString(*settings, QStringLiteral("ligandDbFilename")));
    const QString modelFile = dataFile(dataDir, orbel::settingString(*settings, QStringLiteral("clsfModelFilename")));
    if (QFileInfo::exists(dbFile)) {
        DB.connect(orbel::corePath(dbFile));
        DB.loadFragments(orbel::corePath(dataFile(dataDir, QStringLiteral("FRAGMENTS.csv"))));
        DB.loadAdducts(orbel::corePath(dataFile(dataDir, QStringLiteral("ADDUCTS.csv"))));
        DB.loadDatabase();
        DB.loadRetentionTimes(QStringLiteral("user_method"));
    }
    clsf = new ClassifierNeuralNet();
    clsf->loadModel(orbel::corePath(modelFile));

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setOpenExternalLinks(false);
    connect(statusLabel, &QLabel::linkActivated, this,
            [](const QString& link) { orbel::openExternalUrl(QUrl(link, QUrl::StrictMode)); });
    statusBar()->addPermanentWidget(statusLabel, 1);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->hide();
    statusBar()->addPermanentWidget(progressBar, 0);
    auto* bugButton = new QToolButton(this);
    bugButton->setIcon(QIcon(QStringLiteral(":/images/bug.png")));
    bugButton->setToolTip(tr("Bug!"));
    connect(bugButton, &QToolButton::clicked, this, &MainWindow::reportBugs);
    statusBar()->addPermanentWidget(bugButton, 0);

    setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::VerticalTabs);

    eicWidget = new EicWidget(this);
    setCentralWidget(eicWidgetController());
    spectraWidget = new SpectraWidget(this);
    pathwayWidget = new PathwayWidget(this);
    adductWidget = new AdductWidget(this);
    isotopeWidget = new IsotopeWidget(this);
    massCalcWidget = new massCalcGui(this);
    covariantsPanel = new TreeDockWidget(this, QStringLiteral("Covariants"), 3);
    fragmentationPanel = new TreeDockWidget(this, QStringLiteral("Fragmentation"), 3);
    pathwayPanel = new TreeDockWidget(this, QStringLiteral("Pathways"), 1);
    srmDockWidget = new TreeDockWidget(this, QStringLiteral("SRM List"), 1);
    ligandWidget = new LigandWidget(this);
    heatmap = new HeatMap(this);
    galleryWidget = new GalleryWidget(this);
    bookmarkedPeaks = new TableDockWidget(this, QStringLiteral("Bookmarked Groups"), 0);
    spectraDockWidget = createDockWidget(QStringLiteral("Spectra"), spectraWidget);
    pathwayDockWidget = createDockWidget(QStringLiteral("PathwayViewer"), pathwayWidget);
    heatMapDockWidget = createDockWidget(QStringLiteral("HeatMap"), heatmap);
    galleryDockWidget = createDockWidget(QStringLiteral("Gallery"), galleryWidget);
    scatterplot = new ScatterPlot(this);
    notesWidget = new NotesWidget(this);
    projectDockWidget = new ProjectDockWidget(this);
    connect(projectDockWidget, &ProjectDockWidget::samplesChanged, eicWidget, &EicWidget::replotForced);
    connect(projectDockWidget, &ProjectDockWidget::sampleViewChanged, eicWidget, qOverload<>(&EicWidget::replot));
    connect(projectDockWidget, &ProjectDockWidget::scanChosen, spectraWidget, qOverload<Scan*>(&SpectraWidget::setScan));
    connect(projectDockWidget, &ProjectDockWidget::projectGroupsFound, bookmarkedPeaks, &TableDockWidget::loadPeakTable);
    projectDockWidget->setGroupWriter(
        [this](QXmlStreamWriter& xml) { writePeakTableXML(xml, bookmarkedPeaks->groupList()); });

    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{
             ligandWidget, pathwayPanel, covariantsPanel, adductWidget, isotopeWidget, massCalcWidget,
             fragmentationPanel, bookmarkedPeaks, pathwayDockWidget, spectraDockWidget, scatterplot, notesWidget,
             heatMapDockWidget, galleryDockWidget, projectDockWidget})
        dock->setVisible(false);

    peakDetectionDialog = new PeakDetectionDialog(this);
    peakDetectionDialog->mainwindow = this;
    peakDetectionDialog->settings = settings;
    peakDetectionDialog->setLibraryDatabaseSource([this] { return ligandWidget->getDatabaseName(); });
    peakDetectionDialog->setTableMaker([this](BackgroundPeakUpdate* worker, const QString& title) {
        TableDockWidget* table = addPeaksTable(title);
        table->setWindowTitle(title);
        connect(worker, &BackgroundPeakUpdate::newPeakGroup, table, &TableDockWidget::addPeakGroup);
        connect(worker, &QThread::finished, table, &TableDockWidget::showAllGroups);
    });
    alignmentDialog = new AlignmentDialog(this);
    connect(alignmentDialog->alignButton, &QPushButton::clicked, this, &MainWindow::Align);
    connect(alignmentDialog->UndoAlignment, &QToolButton::clicked, this, &MainWindow::UndoAlignment);
    settingsForm = new SettingsForm(settings, this);
    spectraMatchingForm = new SpectraMatching(this);

    connect(scatterplot, &ScatterPlot::groupSelected, this, &MainWindow::setPeakGroup);
    pathwayWidgetController();

    addDockWidget(Qt::LeftDockWidgetArea, ligandWidget, Qt::Vertical);
    addDockWidget(Qt::LeftDockWidgetArea, pathwayPanel, Qt::Vertical);
    addDockWidget(Qt::LeftDockWidgetArea, projectDockWidget, Qt::Vertical);
    for (QDockWidget* dock : {static_cast<QDockWidget*>(pathwayPanel), static_cast<QDockWidget*>(projectDockWidget)})
        dock->setAllowedAreas(Qt::LeftDockWidgetArea);
    ligandWidget->setAllowedAreas(Qt::LeftDockWidgetArea);
    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{
             spectraDockWidget, pathwayDockWidget, adductWidget, covariantsPanel, fragmentationPanel, scatterplot,
             bookmarkedPeaks, notesWidget, galleryDockWidget, srmDockWidget})
        addDockWidget(Qt::BottomDockWidgetArea, dock, Qt::Horizontal);
    tabifyDockWidget(ligandWidget, pathwayPanel);
    tabifyDockWidget(ligandWidget, projectDockWidget);
    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{
             massCalcWidget, isotopeWidget, massCalcWidget, pathwayDockWidget, fragmentationPanel, covariantsPanel,
             notesWidget, galleryDockWidget})
        tabifyDockWidget(spectraDockWidget, dock);
    setContextMenuPolicy(Qt::NoContextMenu);
    pathwayPanel->setInfo(DB.pathwaysDB);

    if (settings->contains(QStringLiteral("windowState")))
        restoreState(settings->value(QStringLiteral("windowState")).toByteArray(), 0);
    if (settings->contains(QStringLiteral("geometry")))
        restoreGeometry(settings->value(QStringLiteral("geometry")).toByteArray());

    projectDockWidget->show();
    scatterplot->hide();
    fragmentationPanel->hide();

    setIonizationMode(0);
    if (settings->contains(QStringLiteral("ionizationMode")))
        setIonizationMode(orbel::settingInt(*settings, QStringLiteral("ionizationMode")));
    userPPM = 5.0;
    if (settings->contains(QStringLiteral("ppmWindowBox")))
        userPPM = orbel::settingDouble(*settings, QStringLiteral("ppmWindowBox"));
    const mzSlice stored = orbel::readMzSlice(*settings);
    if (stored.rtmin > 0 && stored.rtmax > 0)
        eicWidget->setMzSlice(stored);
    else
        eicWidget->setMzSlice(mzSlice(0, 0, 0, 100));

    createMenus();
    createToolBars();

    if (settings->contains(QStringLiteral("lastDatabaseFile"))) {
        const QString last = orbel::settingString(*settings, QStringLiteral("lastDatabaseFile"));
        qDebug() << "Loading last database" << last;
        if (QFileInfo::exists(last))
            loadCompoundsFile(last);
    }
    loadCompoundsFile(dataFile(dataDir, QStringLiteral("KNOWNS.csv")));
    ligandWidget->updateDatabaseList();
    ligandWidget->setDatabase(settings->contains(QStringLiteral("lastCompoundDatabase"))
                                  ? orbel::settingString(*settings, QStringLiteral("lastCompoundDatabase"))
                                  : QStringLiteral("KNOWNS"));

    showNormal();

    for (QDockWidget* dock : findChildren<QDockWidget*>())
        dock->setFeatures(dock->features() ^ QDockWidget::DockWidgetClosable);

    if (settings->contains(QStringLiteral("closeEvent")) &&
        orbel::settingInt(*settings, QStringLiteral("closeEvent")) == 0)
        setUrl(orbel::bugReportUrl(settings).toString(QUrl::FullyEncoded),
               tr("Woops.. did the program crash last time? Would you like to report a bug?"));
    qDebug() << "Last close event" << settings->value(QStringLiteral("closeEvent"));
    qDebug() << "Initiaalization complete..";
    settings->setValue(QStringLiteral("closeEvent"), 0);
}

MainWindow::~MainWindow()
{
    for (mzSample* sample : samples)
        delete sample;
    samples.clear();
    groupTables.clear();
    delete clsf;
    clsf = nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    settings->setValue(QStringLiteral("closeEvent"), 1);
    writeSettings();
    event->accept();
}

QDockWidget* MainWindow::createDockWidget(QString title, QWidget* w)
{
    auto* dock = new QDockWidget(title, this);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setFloating(false);
    dock->setVisible(false);
    dock->setObjectName(title);
    dock->setWidget(w);
    return dock;
}

void MainWindow::reportBugs()
{
    orbel::openExternalUrl(orbel::bugReportUrl(settings));
}

void MainWindow::readSettings()
{
    settings = orbel::openSettings().release();
    settings->setParent(this);
    orbel::writeMissingDefaults(*settings);
    orbel::forgetLastOpenedProject(*settings);
    const QPoint pos = settings->value(QStringLiteral("pos"), QPoint(200, 200)).toPoint();
    const QSize size = settings->value(QStringLiteral("size"), QSize(400, 400)).toSize();
    resize(size);
    move(pos);
}

void MainWindow::writeSettings()
{
    settings->setValue(QStringLiteral("pos"), pos());
    settings->setValue(QStringLiteral("size"), size());
    settings->setValue(QStringLiteral("ppmWindowBox"), ppmWindowBox ? ppmWindowBox->value() : userPPM);
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->setValue(QStringLiteral("windowState"), saveState(0));
    settings->setValue(QStringLiteral("ionizationMode"), ionizationMode);
    if (eicWidget)
        orbel::writeMzSlice(*settings, eicWidget->getMzSlice());
    if (suggestPopup)
        orbel::writeSearchHistory(*settings, suggestPopup->getHistory());
    orbel::saveSettings(*settings);
}

void MainWindow::createMenus()
{
    QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
    QAction* openAction = fileMenu->addAction(tr("&Load Samples|Projects|Peaks"));
    openAction->setShortcut(QKeySequence::Open);
    connect(openAction, &QAction::triggered, this, &MainWindow::open);
    QAction* compoundsAction = fileMenu->addAction(tr("Load Compound List"));
    connect(compoundsAction, &QAction::triggered, this, qOverload<>(&MainWindow::loadCompoundsFile));
    QAction* quitAction = fileMenu->addAction(tr("E&xit"));
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
    QAction* hideAction = viewMenu->addAction(tr("Hide all windows"));
    connect(hideAction, &QAction::triggered, this, &MainWindow::hideDockWidgets);
}

void MainWindow::createToolBars()
{
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    toolBar->setMovable(false);

    quantType = new QComboBox(toolBar);
    quantType->setObjectName(QStringLiteral("quantType"));
    quantType->addItems({QStringLiteral("AreaTop"), QStringLiteral("Area"), QStringLiteral("Height"),
                         QStringLiteral("Retention Time"), QStringLiteral("Quality"), QStringLiteral("S/N Ratio")});
    quantType->setToolTip(tr("Peak Quantitation Type"));

    ppmWindowBox = new QDoubleSpinBox(toolBar);
    ppmWindowBox->setObjectName(QStringLiteral("ppmWindowBox"));
    ppmWindowBox->setRange(0.0, 100000.0);
    ppmWindowBox->setSingleStep(0.5);
    ppmWindowBox->setValue(userPPM);
    ppmWindowBox->setToolTip(tr("PPM (parts per million) Window"));
    connect(ppmWindowBox, &QDoubleSpinBox::valueChanged, this, &MainWindow::setUserPPM);

    searchText = new QLineEdit(toolBar);
    searchText->setObjectName(QStringLiteral("searchText"));
    searchText->setMinimumWidth(200);
    searchText->setPlaceholderText(tr("MW / Compound"));
    suggestPopup = new SuggestPopup(searchText);
    connect(suggestPopup, &SuggestPopup::compoundSelected, this, &MainWindow::setCompoundFocus);
    connect(suggestPopup, &SuggestPopup::compoundSelected, ligandWidget, &LigandWidget::setCompoundFocus);
    connect(suggestPopup, &SuggestPopup::pathwaySelected, pathwayPanel, &QWidget::show);
    connect(suggestPopup, &SuggestPopup::pathwaySelected, pathwayDockWidget, &QWidget::show);
    connect(suggestPopup, &SuggestPopup::pathwaySelected, this, &MainWindow::setPathwayFocus);
    connect(ligandWidget, &LigandWidget::databaseChanged, suggestPopup, &SuggestPopup::setDatabase);
    connect(searchText, &QLineEdit::textEdited, this, &MainWindow::doSearch);
    connect(searchText, &QLineEdit::returnPressed, this, qOverload<>(&MainWindow::setMzValue));
    const QMap<QString, int> history = orbel::readSearchHistory(*settings);
    for (auto it = history.cbegin(); it != history.cend(); ++it)
        suggestPopup->setHistoryCount(it.key(), it.value());

    toolBar->addWidget(new QLabel(tr("Quantitation:"), toolBar));
    toolBar->addWidget(quantType);
    toolBar->addWidget(new QLabel(tr("ppm:"), toolBar));
    toolBar->addWidget(ppmWindowBox);
    toolBar->addWidget(searchText);
    addToolBar(Qt::TopToolBarArea, toolBar);

    sideBar = new QToolBar(this);
    sideBar->setObjectName(QStringLiteral("sideBar"));
    sideBar->setOrientation(Qt::Vertical);
    sideBar->setMovable(false);
    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{
             ligandWidget, pathwayPanel, projectDockWidget, spectraDockWidget, pathwayDockWidget, isotopeWidget,
             massCalcWidget, adductWidget, covariantsPanel, fragmentationPanel, bookmarkedPeaks, galleryDockWidget,
             srmDockWidget, notesWidget, heatMapDockWidget, scatterplot}) {
        QAction* toggle = dock->toggleViewAction();
        toggle->setText(dock->windowTitle());
        sideBar->addAction(toggle);
    }
    addToolBar(Qt::RightToolBarArea, sideBar);
}

QWidget* MainWindow::eicWidgetController()
{
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("eicWidgetController"));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolBar = new QToolBar(container);
    toolBar->setObjectName(QStringLiteral("eicToolBar"));
    toolBar->setFloatable(false);
    toolBar->setMovable(false);
    QAction* zoom = toolBar->addAction(tr("Reset Zoom"));
    connect(zoom, &QAction::triggered, eicWidget, &EicWidget::resetZoom);
    QAction* bookmark = toolBar->addAction(tr("Bookmark"));
    connect(bookmark, &QAction::triggered, this, qOverload<>(&MainWindow::bookmarkPeakGroup));
    QAction* back = toolBar->addAction(tr("Back"));
    connect(back, &QAction::triggered, this, &MainWindow::historyLast);
    QAction* forward = toolBar->addAction(tr("Forward"));
    connect(forward, &QAction::triggered, this, &MainWindow::historyNext);
    layout->addWidget(toolBar);
    layout->addWidget(eicWidget);
    return container;
}

QWidget* MainWindow::pathwayWidgetController()
{
    auto* toolBar = new QToolBar(pathwayDockWidget);
    toolBar->setObjectName(QStringLiteral("pathwayToolBar"));
    toolBar->setFloatable(false);
    toolBar->setMovable(false);
    const struct {
        const char* tip;
        void (PathwayWidget::*slot)();
    } buttons[] = {
        {"ResetZoom", &GraphWidget::resetZoom},
        {"Zoom In", &GraphWidget::zoomIn},
        {"Zoom Out", &GraphWidget::zoomOut},
        {"Increase Font Size", &GraphWidget::increaseLabelSize},
        {"Decrease Font Size", &GraphWidget::decreaseLabelSize},
        {"Increase Node Size", &GraphWidget::increaseNodeSize},
        {"Decrease Node Size", &GraphWidget::decreaseNodeSize},
        {"Increase Edge Size", &GraphWidget::increaseEdgeSize},
        {"Decrease Edge Size", &GraphWidget::decreaseEdgeSize},
        {"Load Pathway", &PathwayWidget::loadModelFile},
    };
    for (const auto& button : buttons) {
        auto* toolButton = new QToolButton(toolBar);
        toolButton->setToolTip(tr(button.tip));
        toolButton->setText(tr(button.tip).left(1));
        connect(toolButton, &QToolButton::clicked, pathwayWidget, button.slot);
        toolBar->addWidget(toolButton);
    }
    auto* saveLayoutButton = new QToolButton(toolBar);
    saveLayoutButton->setToolTip(tr("Save Layout"));
    saveLayoutButton->setText(QStringLiteral("S"));
    connect(saveLayoutButton, &QToolButton::clicked, pathwayWidget, &PathwayWidget::saveLayout);
    toolBar->addWidget(saveLayoutButton);
    auto* updateButton = new QToolButton(toolBar);
    updateButton->setToolTip(tr("Update Compound Concentrations"));
    updateButton->setText(QStringLiteral("U"));
    connect(updateButton, &QToolButton::clicked, pathwayWidget, &PathwayWidget::recalculateConcentrations);
    toolBar->addWidget(updateButton);

    auto* animation = new AnimationControl(this);
    pathwayWidget->animationControl = animation;
    connect(animation->slider, &QSlider::valueChanged, pathwayWidget, &PathwayWidget::showSample);
    connect(pathwayWidget, &GraphWidget::titleChanged, animation->titleLabel, &QLabel::setText);
    toolBar->addWidget(animation);
    pathwayDockWidget->setTitleBarWidget(toolBar);
    return toolBar;
}
