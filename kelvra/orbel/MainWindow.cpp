/*
 * Builds the application's main window and joins its parts. The constructor reads the settings,
 * opens the data files, creates the views and docks, connects them, restores the saved layout and
 * only then adds menus and toolbars, since each stage uses pointers set by the one before.
 * Afterwards control runs mostly through signals: views emit requests declared in WindowHub, and
 * the docks connected here answer them. The settings object is shared with the dialogs and written
 * back on closing. Closing and destruction both stop the background jobs first, because those may
 * still work on the samples that the destructor frees.
 */
#include "MainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QShortcut>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include "AdductWidget.h"
#include "AlignmentDialog.h"
#include "AnimationControl.h"
#include "BackgroundPeakUpdate.h"
#include "ClassifierNeuralNet.h"
#include "Compound.h"
#include "DataFolder.h"
#include "Database.h"
#include "DockLayout.h"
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

// Used for the window title, which reads "ORBEL 2011.6.17".
constexpr char programName[] = "ORBEL";
constexpr char programVersion[] = "2011.6.17";

}  // namespace

MainWindow::MainWindow(QWidget* parent) : WindowHub(parent)
{
    // Queued connections copy their arguments into an event, and Qt can do that only for types it
    // knows. Registering them before any connection is made lets these types cross threads.
    qRegisterMetaType<mzSample*>("mzSample*");
    qRegisterMetaType<Compound*>("Compound*");
    qRegisterMetaType<Scan*>("Scan*");
    qRegisterMetaType<PeakGroup*>("PeakGroup*");
    qRegisterMetaType<Pathway*>("Pathway*");
    qRegisterMetaType<mzSlice*>("mzSlice*");
    qRegisterMetaType<mzSlice>("mzSlice");
    qRegisterMetaType<UserNote*>("UserNote*");

    // This must stay ahead of everything below: it creates the settings object that the rest of
    // the constructor dereferences without a check.
    readSettings();
    // Each data file is looked for on its own: the build writes ligand.db
    // beside the source tree's other data files, not among them
    const QStringList dataDirs = orbel::dataSearchFolders(*settings, QCoreApplication::applicationDirPath());
    // The lambda refers to the local folder list, so it may be used only inside this constructor
    // and must not be stored in a connection.
    const auto dataFile = [&dataDirs](const QString& name) { return orbel::findDataFile(dataDirs, name); };
    setWindowTitle(QLatin1String(programName) + QLatin1Char(' ') + QLatin1String(programVersion));

    const QString dbName = orbel::settingString(*settings, QStringLiteral("ligandDbFilename"));
    const QString dbFile = dataFile(dbName);
    const QString modelFile = dataFile(orbel::settingString(*settings, QStringLiteral("clsfModelFilename")));
    // Start-up problems are collected here rather than shown at once, because later steps write to
    // the same status line and would replace them.
    QString startMessage;
    // An empty path means the file was not found, and the short circuit then skips the connection
    // attempt. Either failure leaves the program running, only with a message.
    if (!dbFile.isEmpty() && DB.connect(orbel::corePath(dbFile))) {
        DB.loadDatabase();
        DB.loadRetentionTimes(QStringLiteral("user_method"));
    } else {
        startMessage = tr("Compound database %1 not found or not readable (looked in %2): "
                          "no pathways and no database compounds")
                           .arg(dbName, dataDirs.join(QStringLiteral(", ")));
        qWarning().noquote() << startMessage;
    }
    for (const QString& name : {QStringLiteral("FRAGMENTS.csv"), QStringLiteral("ADDUCTS.csv")}) {
        const QString path = dataFile(name);
        // Both lists are optional: a missing one is passed over without a message, unlike the
        // compound database and the classifier model.
        if (path.isEmpty())
            continue;
        if (name.startsWith(QLatin1String("FRAGMENTS")))
            DB.loadFragments(orbel::corePath(path));
        else
            DB.loadAdducts(orbel::corePath(path));
    }
    clsf = std::make_unique<ClassifierNeuralNet>();
    // The classifier object exists even if its model could not be loaded, so clsf is not null
    // after this point, and a model can still be loaded later from the File menu.
    if (modelFile.isEmpty() || !clsf->loadModel(orbel::corePath(modelFile))) {
        const QString text = tr("Peak classifier model %1 not found or not readable: peaks are not scored")
                                 .arg(orbel::settingString(*settings, QStringLiteral("clsfModelFilename")));
        // If the database message is already there, the second one is joined to it with "; " so
        // that both fit on the single status line.
        startMessage = startMessage.isEmpty() ? text : startMessage + QStringLiteral("; ") + text;
    }

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // With this off, the label emits linkActivated instead of opening links by itself, so each
    // click goes through the handler below. Strict parsing turns a malformed address into an
    // invalid QUrl rather than a corrected one.
    statusLabel->setOpenExternalLinks(false);
    connect(statusLabel, &QLabel::linkActivated, this,
            [](const QString& link) { orbel::openExternalUrl(QUrl(link, QUrl::StrictMode)); });
    statusBar()->addPermanentWidget(statusLabel, 1);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // Hidden at the start, so the bar takes no room in the status line until there is progress to
    // show.
    progressBar->hide();
    statusBar()->addPermanentWidget(progressBar, 0);
    auto* bugButton = new QToolButton(this);
    bugButton->setIcon(QIcon(QStringLiteral(":/images/bug.png")));
    bugButton->setToolTip(tr("Bug!"));
    connect(bugButton, &QToolButton::clicked, this, &MainWindow::reportBugs);
    statusBar()->addPermanentWidget(bugButton, 0);

    setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::VerticalTabs);

    // The chromatogram view has to exist before the next line, because eicWidgetController places
    // it in a layout, connects buttons to it and calls it directly.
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
    // These views are plain widgets and need a dock around them, whereas the other panels here are
    // docks themselves. The title given here also becomes the object name under which the layout
    // is saved.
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
    // The same scan number in the sample clicked
    connect(projectDockWidget, &ProjectDockWidget::sampleChosen, spectraWidget,
            [this](mzSample* sample) { spectraWidget->setScan(sample, -1); });
    connect(projectDockWidget, &ProjectDockWidget::projectGroupsFound, bookmarkedPeaks,
            qOverload<QString>(&TableDockWidget::loadPeakTable));
    // The project dock knows nothing of the bookmark table. It gets this callback instead, which
    // reads the table when it is called, so bookmarks added after start-up are included.
    projectDockWidget->setGroupWriter([this](QXmlStreamWriter& xml) { bookmarkedPeaks->writePeakTableXML(xml); });

    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{
             ligandWidget, pathwayPanel, covariantsPanel, adductWidget, isotopeWidget, massCalcWidget,
             fragmentationPanel, bookmarkedPeaks, pathwayDockWidget, spectraDockWidget, scatterplot, notesWidget,
             heatMapDockWidget, galleryDockWidget, projectDockWidget}) {
        // All of these start hidden. The saved window state restored further down can bring back
        // the ones that were open.
        dock->setVisible(false);
        // Shown beside the other docks of its area, a dock would get only its minimum width
        orbel::widenWhenSqueezed(dock);
    }

    peakDetectionDialog = new PeakDetectionDialog(this);
    peakDetectionDialog->mainwindow = this;
    peakDetectionDialog->settings = settings;
    // A callback rather than a fixed name, so the dialog gets the database selected in the
    // compound dock at the time it asks.
    peakDetectionDialog->setLibraryDatabaseSource([this] { return ligandWidget->getDatabaseName(); });
    // Gives a detection job its own result table. The worker's signals are tied to that table as
    // their receiver, so if the table is destroyed during the run, Qt drops those connections.
    peakDetectionDialog->setTableMaker([this](BackgroundPeakUpdate* worker, const QString& title) {
        TableDockWidget* table = addPeaksTable(title);
        table->setWindowTitle(title);
        // The table keeps a copy of each group
        connect(worker, &BackgroundPeakUpdate::newPeakGroup, table, [table](SharedPeakGroup group) {
            // The group arrives shared and const, while addPeakGroup takes a plain pointer. The
            // lambda's own SharedPeakGroup argument keeps the group alive until the call returns.
            if (group)
                table->addPeakGroup(const_cast<PeakGroup*>(group.get()));
        });
        connect(worker, &QThread::finished, table, &TableDockWidget::showAllGroups);
        // A report asked for in the dialog that could not be written is said here:
        // the dialog closes when the job ends
        connect(worker, &QThread::finished, this, [this, worker] {
            if (!worker->reportFailure().isEmpty())
                setStatusText(worker->reportFailure());
        });
    });
    // The dialog only offers the buttons; the alignment and its undo are started by this window's
    // own slots.
    alignmentDialog = new AlignmentDialog(this);
    connect(alignmentDialog->alignButton, &QPushButton::clicked, this, &MainWindow::Align);
    connect(alignmentDialog->UndoAlignment, &QToolButton::clicked, this, &MainWindow::UndoAlignment);
    settingsForm = new SettingsForm(settings, this);
    spectraMatchingForm = new SpectraMatching(this);

    connect(scatterplot, &ScatterPlot::groupSelected, this, &MainWindow::setPeakGroup);
    // Both calls use the docks through their pointers and so have to follow the creation of all of
    // them.
    connectPartRequests();
    // The returned toolbar needs no further placing, since the method has already set it as the
    // title bar of the pathway dock.
    pathwayWidgetController();

    // Docks have to be in an area before others can be tabbed onto them, so the adding comes first
    // and the tabifyDockWidget calls follow.
    addDockWidget(Qt::LeftDockWidgetArea, ligandWidget, Qt::Vertical);
    addDockWidget(Qt::LeftDockWidgetArea, pathwayPanel, Qt::Vertical);
    addDockWidget(Qt::LeftDockWidgetArea, projectDockWidget, Qt::Vertical);
    for (QDockWidget* dock : {static_cast<QDockWidget*>(pathwayPanel), static_cast<QDockWidget*>(projectDockWidget)})
        dock->setAllowedAreas(Qt::LeftDockWidgetArea);
    ligandWidget->setAllowedAreas(Qt::LeftDockWidgetArea);
    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{
             spectraDockWidget, pathwayDockWidget, adductWidget, covariantsPanel, fragmentationPanel, scatterplot,
             bookmarkedPeaks, notesWidget, galleryDockWidget, srmDockWidget, heatMapDockWidget})
        addDockWidget(Qt::BottomDockWidgetArea, dock, Qt::Horizontal);
    tabifyDockWidget(ligandWidget, pathwayPanel);
    tabifyDockWidget(ligandWidget, projectDockWidget);
    // massCalcWidget and isotopeWidget are not among the docks added to the bottom area above.
    // Tabbing them onto the spectra dock is what puts them there.
    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{
             massCalcWidget, isotopeWidget, massCalcWidget, pathwayDockWidget, fragmentationPanel, covariantsPanel,
             notesWidget, galleryDockWidget})
        tabifyDockWidget(spectraDockWidget, dock);
    setContextMenuPolicy(Qt::NoContextMenu);
    pathwayPanel->setInfo(DB.pathwaysDB);

    // restoreState finds docks by object name, so it can only run once they are created and
    // placed. The version number 0 must equal the one passed to saveState in writeSettings, or Qt
    // rejects the stored layout.
    if (settings->contains(QStringLiteral("windowState")))
        restoreState(settings->value(QStringLiteral("windowState")).toByteArray(), 0);
    if (settings->contains(QStringLiteral("geometry")))
        restoreGeometry(settings->value(QStringLiteral("geometry")).toByteArray());

    // These three override the restored layout: the project dock is shown at each start, and the
    // scatter plot and fragmentation docks are hidden even if they were open last time.
    projectDockWidget->show();
    scatterplot->hide();
    fragmentationPanel->hide();

    // Mode 0 is the fallback for settings that hold no mode; a stored value then replaces it.
    setIonizationMode(0);
    if (settings->contains(QStringLiteral("ionizationMode")))
        setIonizationMode(orbel::settingInt(*settings, QStringLiteral("ionizationMode")));
    // The default of 5 ppm holds only when the settings have no entry. The spin box does not exist
    // yet, so the value is kept in the member for now.
    userPPM = 5.0;
    if (settings->contains(QStringLiteral("ppmWindowBox")))
        userPPM = orbel::settingDouble(*settings, QStringLiteral("ppmWindowBox"));
    const mzSlice stored = orbel::readMzSlice(*settings);
    // A stored slice is used only if both retention time bounds are above zero. One that starts at
    // exactly 0 is replaced by the default as well, which spans 0 to 100.
    if (stored.rtmin > 0 && stored.rtmax > 0)
        eicWidget->setMzSlice(stored);
    else
        eicWidget->setMzSlice(mzSlice(0, 0, 0, 100));

    // Menus and toolbars come after the docks because their actions connect to them, and after
    // restoreState so that the side bar buttons take their pressed state from docks already laid
    // out.
    createMenus();
    createToolBars();

    if (settings->contains(QStringLiteral("lastDatabaseFile"))) {
        const QString last = orbel::settingString(*settings, QStringLiteral("lastDatabaseFile"));
        qDebug() << "Loading last database" << last;
        // The file may have been moved or deleted since the last session, in which case it is
        // passed over quietly.
        if (QFileInfo::exists(last))
            loadCompoundsFile(last);
    }
    const QString knowns = dataFile(QStringLiteral("KNOWNS.csv"));
    if (!knowns.isEmpty())
        loadCompoundsFile(knowns);
    // The order matters: the list is refreshed after both compound files were loaded, so that
    // their databases can be selected by name. KNOWNS is the choice when no earlier selection is
    // stored.
    ligandWidget->updateDatabaseList();
    ligandWidget->setDatabase(settings->contains(QStringLiteral("lastCompoundDatabase"))
                                  ? orbel::settingString(*settings, QStringLiteral("lastCompoundDatabase"))
                                  : QStringLiteral("KNOWNS"));

    // A window closed maximised or full screen comes back so; showNormal would
    // drop the restored state and fall back to the frame of before
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        show();
    else
        showNormal();

    for (QDockWidget* dock : findChildren<QDockWidget*>())
        dock->setFeatures(dock->features() ^ QDockWidget::DockWidgetClosable);

    // Said last, after the compound list's count; the crash link below wins
    if (!startMessage.isEmpty())
        setStatusText(startMessage);
    // The stored value works as a flag: start-up writes 0 at the very end and closeEvent writes 1.
    // Finding 0 here means the last session never reached closeEvent. On a first run the key is
    // absent and no question is asked.
    if (settings->contains(QStringLiteral("closeEvent")) &&
        orbel::settingInt(*settings, QStringLiteral("closeEvent")) == 0)
        setUrl(orbel::bugReportUrl(settings).toString(QUrl::FullyEncoded),
               tr("Woops.. did the program crash last time? Would you like to report a bug?"));
    qDebug() << "Last close event" << settings->value(QStringLiteral("closeEvent"));
    qDebug() << "Initiaalization complete..";
    // Must come after the check above, which would otherwise read this session's 0 instead of the
    // value left by the last one.
    settings->setValue(QStringLiteral("closeEvent"), 0);
}

// Takes things down in order of use: first the jobs that read samples, then the gallery's loading,
// and last the samples themselves. The docks are child objects and are destroyed only after this
// body, so at that time they can no longer rely on the samples.
MainWindow::~MainWindow()
{
    stopJobs();
    // Samples a loader handed over just before it ended are still queued
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The list holds QPointers, so a job that has already deleted itself reads as null, and
    // deleting null does nothing.
    for (const QPointer<QThread>& job : jobs)
        delete job.data();
    jobs.clear();
    // The gallery's extractions read the samples
    if (galleryWidget)
        galleryWidget->stopLoading();
    // The window owns the loaded samples: sampleLoaded handed them over as raw pointers, and this
    // is where they are freed.
    for (mzSample* sample : samples)
        delete sample;
    samples.clear();
    groupTables.clear();
    clsf.reset();
}

// Answers the requests that views emit through WindowHub, so that a view needs no pointer to the
// dock concerned. The docks are used here as connection targets and must all have been created.
void MainWindow::connectPartRequests()
{
    // What the chromatogram and spectrum views ask of the docks built above them
    connect(this, &WindowHub::groupIsotopesWanted, isotopeWidget, &IsotopeWidget::setPeakGroup);
    // A null compound is accepted: no database is then marked as altered, but the compound table
    // and the pathway concentrations are still refreshed.
    connect(this, &WindowHub::compoundLinked, this, [this](Compound* compound) {
        if (compound)
            ligandWidget->setDatabaseAltered(QString::fromStdString(compound->db), true);
        ligandWidget->showTable();
        pathwayWidget->updateCompoundConcentrations();
    });
    connect(this, &WindowHub::groupConcentrationsChanged, pathwayWidget, &PathwayWidget::updateCompoundConcentrations);
    // Picking a peak updates the adduct dock only while it is visible. A hidden dock skips the
    // work and keeps its earlier peak.
    connect(this, &WindowHub::peakPicked, adductWidget, [this](Peak* peak) {
        if (adductWidget->isVisible())
            adductWidget->setPeak(peak);
    });
    connect(this, &WindowHub::previousCompoundWanted, ligandWidget, &LigandWidget::selectPreviousItem);
    connect(this, &WindowHub::nextCompoundWanted, ligandWidget, &LigandWidget::selectNextItem);
    // The tab is chosen before the form is shown, so it opens directly on the right page. The
    // isotope request below works the same way.
    connect(this, &WindowHub::peakDetectionOptionsWanted, settingsForm, [this] {
        settingsForm->showPeakDetectionTab();
        settingsForm->show();
    });
    connect(this, &WindowHub::isotopeDetectionOptionsWanted, settingsForm, [this] {
        settingsForm->setIsotopeDetectionTab();
        settingsForm->show();
    });
    connect(this, &WindowHub::noteChosen, notesWidget, qOverload<int>(&NotesWidget::showNote));
    connect(this, &WindowHub::massChosen, massCalcWidget, [this](float mz, float charge) {
        massCalcWidget->setCharge(charge);
        massCalcWidget->setMass(mz);
    });
    // Hovering is a passing event and changes the calculator only while it can be seen. A mass
    // that was chosen, as above, is entered even if the dock is hidden, together with its charge.
    connect(this, &WindowHub::massHovered, massCalcWidget, [this](float mz) {
        if (massCalcWidget->isVisible())
            massCalcWidget->setMass(mz);
    });
}

// Gives the notes between two masses for drawing, but only while the notes dock is visible; hiding
// the dock removes them from the view. The null check covers calls that come before the dock is
// created.
QList<UserNote*> MainWindow::shownNotes(float mzmin, float mzmax)
{
    if (!notesWidget || !notesWidget->isVisible())
        return {};
    return notesWidget->getNotes(mzmin, mzmax);
}

// The jobs are stopped while the window and its samples still exist. The flag for a normal exit
// has to be set before writeSettings, whose last step saves the settings.
void MainWindow::closeEvent(QCloseEvent* event)
{
    stopJobs();
    settings->setValue(QStringLiteral("closeEvent"), 1);
    writeSettings();
    event->accept();
}

// Wraps a view in a hidden dock. The title doubles as the object name by which Qt stores the
// layout, so it must be unique, and changing it would lose the dock's saved position. The dock
// takes over the widget as its child.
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
    // Released from its smart pointer and given to the window as a child, so Qt deletes it along
    // with the window. It is therefore still usable throughout the destructor body.
    settings = orbel::openSettings().release();
    settings->setParent(this);
    // Fills in absent entries before anything is read, so that later lookups of those keys find a
    // value.
    orbel::writeMissingDefaults(*settings);
    orbel::forgetLastOpenedProject(*settings);
    // This is a first placement only. If a full geometry was saved, restoreGeometry in the
    // constructor replaces it.
    const QPoint pos = settings->value(QStringLiteral("pos"), QPoint(200, 200)).toPoint();
    const QSize size = settings->value(QStringLiteral("size"), QSize(400, 400)).toSize();
    resize(size);
    move(pos);
}

// The counterpart of the restoring steps in the constructor and createToolBars: a key renamed here
// has to be renamed there too.
void MainWindow::writeSettings()
{
    settings->setValue(QStringLiteral("pos"), pos());
    settings->setValue(QStringLiteral("size"), size());
    // The spin box holds the current value once the toolbar exists; without it the member set by
    // the constructor is stored.
    settings->setValue(QStringLiteral("ppmWindowBox"), ppmWindowBox ? ppmWindowBox->value() : userPPM);
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->setValue(QStringLiteral("windowState"), saveState(0));
    settings->setValue(QStringLiteral("ionizationMode"), ionizationMode);
    if (eicWidget)
        orbel::writeMzSlice(*settings, eicWidget->getMzSlice());
    // The history was put into the popup at start-up, so this writes back the old counts together
    // with the new ones.
    if (suggestPopup)
        orbel::writeSearchHistory(*settings, suggestPopup->getHistory());
    orbel::saveSettings(*settings);
}

void MainWindow::createMenus()
{
    QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
    QMenu* widgetsMenu = menuBar()->addMenu(tr("&Widgets"));

    // One row for each menu entry. The texts are only marked for translation here and translated
    // in the loop below, and a null shortcut or tip means the entry has none.
    const struct {
        const char* text;
        const char* shortcut;
        const char* tip;
        std::function<void()> action;
    } fileItems[] = {
        {QT_TR_NOOP("&Load Samples|Projects|Peaks"), "Ctrl+O", QT_TR_NOOP("Open an existing file"), [this] { open(); }},
        {QT_TR_NOOP("Load Classification Model"), nullptr, nullptr, [this] { loadModel(); }},
        {QT_TR_NOOP("Load Compound List"), nullptr, nullptr, [this] { loadCompoundsFile(); }},
        {QT_TR_NOOP("Save Project"), "Ctrl+S", nullptr, [this] { projectDockWidget->saveProject(); }},
        {QT_TR_NOOP("Options"), nullptr, QT_TR_NOOP("Set program options"), [this] { settingsForm->show(); }},
        {QT_TR_NOOP("Report Bugs!"), nullptr, nullptr, [this] { reportBugs(); }},
        {QT_TR_NOOP("E&xit"), "Ctrl+Q", QT_TR_NOOP("Exit the application"), [this] { close(); }},
    };
    for (const auto& item : fileItems) {
        auto* action = new QAction(tr(item.text), this);
        if (item.shortcut)
            action->setShortcut(QKeySequence(QLatin1String(item.shortcut)));
        if (item.tip)
            action->setToolTip(tr(item.tip));
        // The window is given as the receiver, so the connection ends with it. The checked state
        // that triggered carries is dropped, because the stored functions take no argument.
        connect(action, &QAction::triggered, this, item.action);
        fileMenu->addAction(action);
    }
    // The icon goes to whichever entry is first, so the loading entry has to stay at the top of
    // the table.
    fileMenu->actions().constFirst()->setIcon(QIcon(QStringLiteral(":/images/open.png")));

    auto* hideWidgetsAction = new QAction(tr("Hide Widgets"), this);
    hideWidgetsAction->setShortcut(tr("F11"));
    connect(hideWidgetsAction, &QAction::triggered, this, &MainWindow::hideDockWidgets);
    widgetsMenu->addAction(hideWidgetsAction);

    // The docks have no close button, so their own toggle actions are
    // disabled; this item follows the dock both ways instead.
    QAction* fragmentationAction = widgetsMenu->addAction(tr("Fragmentation"));
    fragmentationAction->setCheckable(true);
    fragmentationAction->setChecked(false);
    connect(fragmentationAction, &QAction::toggled, fragmentationPanel, &QWidget::setVisible);
    connect(fragmentationPanel, &QDockWidget::visibilityChanged, fragmentationAction, &QAction::setChecked);

    menuBar()->show();
}

// Builds the top bar with the search box and the right-hand bar with the dock buttons. It needs
// the docks, the dialogs and the settings, and it must run before the constructor selects a
// database, so that the search popup is already listening for databaseChanged.
void MainWindow::createToolBars()
{
    mainToolBar = new QToolBar(this);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    mainToolBar->setMovable(false);

    const struct {
        const char* text;
        const char* icon;
        const char* tip;
        std::function<void()> action;
    } buttons[] = {
        {QT_TR_NOOP("Open"), "/fileopen.png", QT_TR_NOOP("Read in Mass Spec. Files"), [this] { open(); }},
        {QT_TR_NOOP("Align"), "/textcenter.png", QT_TR_NOOP("Align Samples"), [this] { alignmentDialog->show(); }},
        {QT_TR_NOOP("Databases"), "/dbsearch.png", QT_TR_NOOP("Database Search"), [this] { computeKnowsPeaks(); }},
        {QT_TR_NOOP("Peaks"), "/featuredetect.png", QT_TR_NOOP("Feature Detection"), [this] { showMassSlices(); }},
        {QT_TR_NOOP("Match"), "/spectra_search.png", QT_TR_NOOP("Seach Spectra for Fragmentation Patterns"),
         [this] { spectraMatchingForm->show(); }},
        {QT_TR_NOOP("Options"), "/settings.png", QT_TR_NOOP("Change Global Options"), [this] { settingsForm->show(); }},
    };
    for (const auto& button : buttons) {
        auto* toolButton = new QToolButton(mainToolBar);
        // Built from the untranslated text, so the name stays the same in every language, for
        // example "OpenButton".
        toolButton->setObjectName(QLatin1String(button.text) + QStringLiteral("Button"));
        toolButton->setText(tr(button.text));
        toolButton->setIcon(QIcon(QStringLiteral(":/images") + QLatin1String(button.icon)));
        toolButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        toolButton->setToolTip(tr(button.tip));
        connect(toolButton, &QToolButton::clicked, this, button.action);
        mainToolBar->addWidget(toolButton);
    }

    quantType = new QComboBox(mainToolBar);
    quantType->setObjectName(QStringLiteral("quantType"));
    quantType->addItems({QStringLiteral("AreaTop"), QStringLiteral("Area"), QStringLiteral("Height"),
                         QStringLiteral("Retention Time"), QStringLiteral("Quality")});
    quantType->setToolTip(tr("Peak Quntitation Type"));
    // activated is emitted only when the user picks an entry, so setting the type from code does
    // not redraw the chromatogram.
    connect(quantType, &QComboBox::activated, eicWidget, qOverload<>(&EicWidget::replot));

    ppmWindowBox = new QDoubleSpinBox(mainToolBar);
    ppmWindowBox->setObjectName(QStringLiteral("ppmWindowBox"));
    ppmWindowBox->setRange(0.0, 100000.0);
    ppmWindowBox->setSingleStep(0.5);
    ppmWindowBox->setToolTip(tr("PPM (parts per million) Window"));
    // Set before the two connections below, so the starting value triggers neither setUserPPM nor
    // a change in the view. The range set above limits it: a stored 200000 would become 100000.
    ppmWindowBox->setValue(orbel::settingDouble(*settings, QStringLiteral("ppmWindowBox")));
    connect(ppmWindowBox, &QDoubleSpinBox::valueChanged, this, &MainWindow::setUserPPM);
    connect(ppmWindowBox, &QDoubleSpinBox::valueChanged, eicWidget, &EicWidget::setPPM);

    searchText = new QLineEdit(mainToolBar);
    searchText->setObjectName(QStringLiteral("searchText"));
    searchText->setMinimumWidth(200);
    searchText->setToolTip(tr("<b>Text Search</b> <br> Compound Names: <b>ATP</b>,<br> Patterns: <b>[45]-phosphate</b> "
                              "<br>Formulas: <b> C6H10* </b>"));
    // textEdited reports only what the user types. Text placed in the field by the program
    // therefore does not start a search.
    connect(searchText, &QLineEdit::textEdited, this, &MainWindow::doSearch);
    connect(searchText, &QLineEdit::returnPressed, this, qOverload<>(&MainWindow::setMzValue));
    // Both key combinations do the same: they select the old text and then move the focus, so
    // typing replaces the last search at once.
    for (const char* keys : {"Ctrl+K", "Ctrl+F"}) {
        auto* shortcut = new QShortcut(QKeySequence(tr(keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, searchText, &QLineEdit::selectAll);
        connect(shortcut, &QShortcut::activated, searchText, qOverload<>(&QWidget::setFocus));
    }

    suggestPopup = new SuggestPopup(searchText);
    connect(suggestPopup, &SuggestPopup::compoundSelected, this, &MainWindow::setCompoundFocus);
    // A chosen compound goes to two receivers: the window focuses on it, and the compound dock
    // follows with its own selection.
    connect(suggestPopup, &SuggestPopup::compoundSelected, ligandWidget, &LigandWidget::setCompoundFocus);
    // Direct connections run in the order they are made, so both pathway docks are asked to show
    // before setPathwayFocus works with the pathway.
    connect(suggestPopup, &SuggestPopup::pathwaySelected, pathwayPanel, &QWidget::show);
    connect(suggestPopup, &SuggestPopup::pathwaySelected, pathwayDockWidget, &QWidget::show);
    connect(suggestPopup, &SuggestPopup::pathwaySelected, this, &MainWindow::setPathwayFocus);
    connect(ligandWidget, &LigandWidget::databaseChanged, suggestPopup, &SuggestPopup::setDatabase);
    const QMap<QString, int> history = orbel::readSearchHistory(*settings);
    // Carries over how often each search term was used in earlier sessions, one stored count for
    // each term.
    for (auto it = history.cbegin(); it != history.cend(); ++it)
        suggestPopup->setHistoryCount(it.key(), it.value());

    auto* searchBox = new QWidget(mainToolBar);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    auto* searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setSpacing(0);
    // An empty widget with a stretch of 15 takes up the spare width and pushes the search fields
    // to the right end of the bar.
    searchLayout->addWidget(new QWidget(searchBox), 15);
    searchLayout->addSpacing(10);
    searchLayout->addWidget(quantType);
    searchLayout->addWidget(new QLabel(tr("[m/z]"), searchBox));
    searchLayout->addWidget(searchText);
    searchLayout->addWidget(new QLabel(tr("+/-"), searchBox));
    searchLayout->addWidget(ppmWindowBox);
    mainToolBar->addWidget(searchBox);

    sideBar = new QToolBar(this);
    sideBar->setObjectName(QStringLiteral("sideBar"));
    sideBar->setOrientation(Qt::Vertical);
    sideBar->setMovable(false);
    // One row for each side bar button. A row with a null dock stands for a separator, and a null
    // shortcut leaves the button without a key; the keys named in the tips have to be kept in step
    // by hand.
    const struct {
        QDockWidget* dock;
        const char* icon;
        const char* tip;
        const char* shortcut;
    } dockButtons[] = {
        {projectDockWidget, "/samples.png", QT_TR_NOOP("Show Samples Widget (F2)"), "F2"},
        {ligandWidget, "/molecule.png", QT_TR_NOOP("Show Compound Widget (F3)"), "F3"},
        {spectraDockWidget, "/spectra.png", QT_TR_NOOP("Show Spectra Widget (F4)"), "F4"},
        {isotopeWidget, "/isotope.png", QT_TR_NOOP("Show Isotopes Widget (F5)"), "F5"},
        {massCalcWidget, "/findcompound.png", QT_TR_NOOP("Show Match Compound Widget (F6)"), "F6"},
        {covariantsPanel, "/covariants.png", QT_TR_NOOP("Find Covariants Widget (F7)"), "F7"},
        {pathwayDockWidget, "/pathway.png", QT_TR_NOOP("Show Pathway Widget (F8)"), "F8"},
        {notesWidget, "/note.png", QT_TR_NOOP("Show Notes Widget (F9)"), "F9"},
        {srmDockWidget, "/qqq.png", QT_TR_NOOP("Show SRM List (F12)"), "F12"},
        {galleryDockWidget, "/gallery.png", QT_TR_NOOP("Show Gallery Widget"), nullptr},
        {scatterplot, "/scatterplot.png", QT_TR_NOOP("Show Scatter Plot Widget"), nullptr},
        {heatMapDockWidget, "/heatmap.png", QT_TR_NOOP("Show Heat Map Widget"), nullptr},
        {nullptr, nullptr, nullptr, nullptr},
        {bookmarkedPeaks, "/showbookmarks.png", QT_TR_NOOP("Show Bookmarks (F10)"), "F10"},
    };
    for (const auto& entry : dockButtons) {
        if (!entry.dock) {
            sideBar->addSeparator();
            // A separator row has no dock, icon or tip, so nothing below may use it.
            continue;
        }
        QToolButton* button = addDockWidgetButton(
            sideBar, entry.dock, QIcon(QStringLiteral(":/images") + QLatin1String(entry.icon)), tr(entry.tip));
        // The key is set on the button's default action, which is the toggle made in
        // addDockWidgetButton. Key and click thus take the same path.
        if (entry.shortcut)
            button->defaultAction()->setShortcut(QKeySequence(QLatin1String(entry.shortcut)));
        // The action, not the button: F12 rebuilds the list as a click does
        if (entry.dock == srmDockWidget)
            connect(button->defaultAction(), &QAction::triggered, this, &MainWindow::showSRMList);
    }
    // The pathway list follows the viewer. Qt also reports a dock as not visible when another tab
    // covers it, so the list disappears in that case too.
    connect(pathwayDockWidget, &QDockWidget::visibilityChanged, pathwayPanel, &QWidget::setVisible);
    // The heat map opened from the side bar before any table asked for it
    // shows the newest peak table
    connect(heatMapDockWidget, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        // A heat map that already has a table keeps it; the search below serves only the first
        // opening.
        if (!shown || !heatmap || heatmap->table())
            return;
        // Goes from the end of the list, where the newest table is, and skips pointers that became
        // null because their table was destroyed. With three tables and the last one gone, the
        // second is shown. If none is left, the heat map stays empty.
        for (auto it = groupTables.crbegin(); it != groupTables.crend(); ++it)
            if (it->data()) {
                heatmap->setTable(it->data());
                heatmap->replot();
                return;
            }
    });

    addToolBar(Qt::TopToolBarArea, mainToolBar);
    addToolBar(Qt::RightToolBarArea, sideBar);
}

// Makes a button that shows or hides a dock and stays pressed while the dock is visible. The
// button is returned so the caller can reach its default action, to add a shortcut or a further
// connection.
QToolButton* MainWindow::addDockWidgetButton(QToolBar* bar, QDockWidget* dock, QIcon icon, QString description)
{
    // An action of our own rather than the dock's toggleViewAction: that one
    // is disabled once the dock loses its close button.
    auto* action = new QAction(icon, dock->windowTitle(), bar);
    action->setObjectName(dock->objectName() + QStringLiteral("Toggle"));
    action->setCheckable(true);
    action->setToolTip(description);
    action->setChecked(dock->isVisible());
    bar->addAction(action);
    // The toolbar creates a QToolButton for a plain action, so the cast succeeds once the action
    // has been added, and not before.
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // triggered fires for a click or a key, not for setChecked. The update from visibilityChanged
    // below therefore cannot come back here. With toggled instead, a dock covered by another tab
    // would be closed for good.
    connect(action, &QAction::triggered, dock, [dock](bool checked) {
        dock->setVisible(checked);
        if (checked)
            dock->raise();  // bring a tabbed dock to the front
    });
    connect(dock, &QDockWidget::visibilityChanged, action, &QAction::setChecked);
    return button;
}

// Returns a container holding the chromatogram toolbar above the chromatogram view, meant as the
// central widget. Both eicWidget and settings must exist before the call.
QWidget* MainWindow::eicWidgetController()
{
    eicToolBar = new QToolBar(this);
    eicToolBar->setObjectName(QStringLiteral("eicToolBar"));
    eicToolBar->setFloatable(false);
    eicToolBar->setMovable(false);

    // A null shortcut gives no key, and an empty function leaves the action unconnected, as needed
    // for the toggles that are wired up further down.
    struct Button {
        const char* icon;
        const char* tip;
        const char* shortcut;
        std::function<void()> action;
    };
    // Adds one action to the chromatogram bar and returns it, so that callers can adjust it
    // afterwards. The shortcut belongs to the action and works without a click on the button.
    auto addButton = [this](const Button& button) {
        auto* action = new QAction(QIcon(QStringLiteral(":/images") + QLatin1String(button.icon)), QString(), eicToolBar);
        action->setToolTip(tr(button.tip));
        if (button.shortcut)
            action->setShortcut(QKeySequence(QLatin1String(button.shortcut)));
        if (button.action)
            connect(action, &QAction::triggered, this, button.action);
        eicToolBar->addAction(action);
        return action;
    };
    const Button first[] = {
        {"/resetzoom.png", QT_TR_NOOP("Zoom out (0)"), nullptr, [this] { eicWidget->resetZoom(); }},
        {"/bookmark.png", QT_TR_NOOP("Bookmark Group (Ctrl+D)"), "Ctrl+D", [this] { bookmarkPeakGroup(); }},
        {"/copyCSV.png", QT_TR_NOOP("Copy Group Information to Clipboard (Ctrl+C)"), "Ctrl+C",
         [this] { eicWidget->copyToClipboard(); }},
        {"/markgood.png", QT_TR_NOOP("Bookmark as Good Group (G)"), nullptr, [this] { eicWidget->markGroupGood(); }},
        {"/markbad.png", QT_TR_NOOP("Bookmark as Bad Group (B)"), nullptr, [this] { eicWidget->markGroupBad(); }},
    };
    for (const Button& button : first)
        addButton(button);
    eicToolBar->addSeparator();
    addButton({"/last.png", QT_TR_NOOP("History Back (Ctrl+Left)"), "Ctrl+Left", [this] { historyLast(); }});
    addButton({"/next.png", QT_TR_NOOP("History Forward (Ctrl+Right)"), "Ctrl+Right", [this] { historyNext(); }});
    eicToolBar->addSeparator();
    addButton({"/exportpdf.png", QT_TR_NOOP("Save EIC Image to PDF file"), nullptr, [this] { exportPDF(); }});
    addButton({"/copyPNG.png", QT_TR_NOOP("Copy EIC Image to Clipboard"), nullptr, [this] { exportSVG(); }});
    addButton({"/fileprint.png", QT_TR_NOOP("Print EIC (Ctr+P)"), "Ctrl+P", [this] { print(); }});
    eicToolBar->addSeparator();
    // Created without a function because a toggle needs the new state, which the plain functions
    // in the table do not receive.
    QAction* autoZoom =
        addButton({"/autofocus.png", QT_TR_NOOP("Auto Zoom. Always center chromatogram on expected retention time!"),
                   nullptr, nullptr});
    QAction* showTic = addButton({"/tic.png", QT_TR_NOOP("Show TICs"), nullptr, nullptr});
    for (QAction* toggle : {autoZoom, showTic}) {
        toggle->setCheckable(true);
        toggle->setChecked(true);
    }
    eicToolBar->addWidget(new QLabel(tr("EIC Smoothing:"), eicToolBar));
    auto* smoothingWindowBox = new QSpinBox(eicToolBar);
    smoothingWindowBox->setObjectName(QStringLiteral("smoothingWindowBox"));
    smoothingWindowBox->setRange(1, 2000);
    smoothingWindowBox->setToolTip(tr("EIC Smoothing Window"));
    // Takes the stored smoothing window, limited to the range of 1 to 2000 set above, while
    // nothing is connected to the box yet.
    smoothingWindowBox->setValue(orbel::settingInt(*settings, QStringLiteral("eic_smoothingWindow")));
    eicToolBar->addWidget(smoothingWindowBox);
    // The bar also holds a label and a spin box. For these the cast gives null and they are
    // skipped, so only real buttons get the new style.
    for (QAction* action : eicToolBar->actions())
        if (auto* button = qobject_cast<QToolButton*>(eicToolBar->widgetForAction(action)))
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    // Connected after the initial states so that they notify nobody
    connect(autoZoom, &QAction::toggled, eicWidget, &EicWidget::autoZoom);
    connect(showTic, &QAction::toggled, eicWidget, &EicWidget::showTicLine);
    // Connected after showTicLine on purpose: slots run in connection order, so the redraw already
    // sees the new setting.
    connect(showTic, &QAction::toggled, eicWidget, qOverload<>(&EicWidget::replot));
    connect(smoothingWindowBox, &QSpinBox::valueChanged, this, &MainWindow::updateEicSmoothingWindow);
    // The view starts as the buttons show: a pressed button that the view did
    // not follow would draw no TIC until it was toggled off and on
    eicWidget->autoZoom(autoZoom->isChecked());
    eicWidget->showTicLine(showTic->isChecked());

    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("eicWidgetController"));
    // The layout makes the container the parent of both the bar and the view, so they move and are
    // destroyed with it.
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(eicToolBar);
    layout->addWidget(eicWidget);
    return container;
}

// Builds the pathway toolbar and places it in the dock's title bar. It needs pathwayWidget and
// pathwayDockWidget, and the caller may ignore the returned pointer.
QWidget* MainWindow::pathwayWidgetController()
{
    pathwayToolBar = new QToolBar(this);
    pathwayToolBar->setObjectName(QStringLiteral("pathwayToolBar"));
    pathwayToolBar->setFloatable(false);
    pathwayToolBar->setMovable(false);
    const struct {
        const char* icon;
        const char* tip;
        // Holds the function to call on the pathway view. Functions of its base class GraphWidget
        // fit as well, since a pointer to a base member converts to one of the derived class.
        void (PathwayWidget::*slot)();
    } buttons[] = {
        {"/resetzoom.png", QT_TR_NOOP("ResetZoom"), &GraphWidget::resetZoom},
        {"/zoomin.png", QT_TR_NOOP("Zoom In"), &GraphWidget::zoomIn},
        {"/zoomout.png", QT_TR_NOOP("Zoom Out"), &GraphWidget::zoomOut},
        {"/zoomInNode.png", QT_TR_NOOP("Increase Node Size"), &GraphWidget::increaseNodeSize},
        {"/zoomOutNode.png", QT_TR_NOOP("Decrease Node Size"), &GraphWidget::decreaseNodeSize},
        {"/zoomInEdge.png", QT_TR_NOOP("Increase Edge Size"), &GraphWidget::increaseEdgeSize},
        {"/zoomOutEdge.png", QT_TR_NOOP("Decrease Edge Size"), &GraphWidget::decreaseEdgeSize},
        {"/zoomInText.png", QT_TR_NOOP("Increase Font Size"), &GraphWidget::increaseLabelSize},
        {"/zoomOutText.png", QT_TR_NOOP("Decrease Font Size"), &GraphWidget::decreaseLabelSize},
        {"/refresh.png", QT_TR_NOOP("Update Compound Concentrations"), &PathwayWidget::recalculateConcentrations},
        {"/filesave.png", QT_TR_NOOP("Save Layout"), nullptr},
        {"/fileopen.png", QT_TR_NOOP("Load Pathway"), &PathwayWidget::loadModelFile},
    };
    for (const auto& button : buttons) {
        auto* toolButton = new QToolButton(pathwayToolBar);
        toolButton->setIcon(QIcon(QStringLiteral(":/images") + QLatin1String(button.icon)));
        toolButton->setToolTip(tr(button.tip));
        // The row for saving the layout has no function pointer, and the null sends it to the
        // lambda in the other branch. Another row with a null here would save the layout too.
        if (button.slot)
            connect(toolButton, &QToolButton::clicked, pathwayWidget, button.slot);
        else
            connect(toolButton, &QToolButton::clicked, pathwayWidget, [this] { pathwayWidget->saveLayout(); });
        pathwayToolBar->addWidget(toolButton);
    }

    auto* animation = new AnimationControl(this);
    // The slider chooses the sample shown on the pathway, and the view reports its title back to
    // the label beside it.
    connect(animation->slider, &QSlider::valueChanged, pathwayWidget, &PathwayWidget::showSample);
    connect(pathwayWidget, &GraphWidget::titleChanged, animation->titleLabel, &QLabel::setText);
    animation->adjustSize();
    // Gives the view direct access to the control, in addition to the two signal connections
    // above.
    pathwayWidget->animationControl = animation;
    pathwayToolBar->addWidget(animation);
    // Replaces the dock's normal title bar, so the usual title text is gone and the tools take no
    // extra row.
    pathwayDockWidget->setTitleBarWidget(pathwayToolBar);
    return pathwayToolBar;
}
