/*
 * Watches a source folder for raw data files, records them in an SQLite table and runs a converter
 * on those whose size has changed since it was recorded. A timer tick or form edit goes through
 * getFormValues and updateFileList to runPass, which loads the recorded sizes, scans the folders,
 * redraws the tree and converts. recordedSizes and currentSizes carry the state between these
 * steps. The converter runs in a worker thread while runConverter keeps handling window events, so
 * slots can be entered in the middle of a pass; busy, converting and closing decide what such a
 * nested call may do.
 */
#include "MainWindow.h"

#include "BackgroundThread.h"
#include "ConverterCommand.h"
#include "ui_folvanerGui.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTime>
#include <QTimerEvent>

#include <climits>

namespace {

// Zero-padded, 24-hour text that SQLite's strftime can parse; selectDataFiles computes the age of
// a row from it, so a format SQLite cannot read would break the age filter.
const char* const kTimeStampFormat = "yyyy-MM-dd hh:mm:ss";
// Lines kept in the log; older ones are dropped so a watcher that runs for
// months does not grow without bound.
constexpr int kMaxLogLines = 20000;

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    // Comes first because the lines below read from settings. The form does not exist yet, so
    // nothing in readSettings may call setStatus.
    readSettings();

    extention = settings->value(QStringLiteral("extention")).toString();
    sourceFolder = settings->value(QStringLiteral("sourceFolder")).toString();
    destFolder = settings->value(QStringLiteral("destFolder")).toString();
    convertCommand = settings->value(QStringLiteral("convertCommand")).toString();
    maxDayDiff = settings->value(QStringLiteral("maxDayDiff")).toUInt();

    mainWidget = new QWidget(parent);
    ui = new Ui_folvanerGui;
    ui->setupUi(mainWidget);
    setCentralWidget(mainWidget);
    mainWidget->show();

    ui->logWidget->document()->setMaximumBlockCount(kMaxLogLines);
    QPalette dialPalette = ui->monitorDial->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        dialPalette.setColor(group, QPalette::Button, Qt::white);
    ui->monitorDial->setPalette(dialPalette);

    ui->sourceFolderEdit->setText(sourceFolder);
    ui->destFolderEdit->setText(destFolder);
    ui->commandEdit->setText(convertCommand);
    ui->extentionEdit->setText(extention);
    // The stored day limit is shown, so that the form round-trips the settings.
    if (settings->contains(QStringLiteral("maxDayDiff")) &&
        maxDayDiff <= quint32(ui->dayDiffBox->maximum()))
        ui->dayDiffBox->setValue(int(maxDayDiff));

    ui->progressBar->hide();

    // Connected only after the stored values are in the widgets: setValue on dayDiffBox emits
    // valueChanged, which would run getFormValues, and with it a pass, before the converter thread
    // and the database exist. textEdited reports typing only, so a setText from code starts no
    // pass.
    for (QLineEdit* edit : {ui->sourceFolderEdit, ui->destFolderEdit, ui->commandEdit,
                            ui->extentionEdit})
        connect(edit, &QLineEdit::textEdited, this, &MainWindow::getFormValues);
    connect(ui->dayDiffBox, &QSpinBox::valueChanged, this, &MainWindow::getFormValues);
    connect(ui->runButton, &QAbstractButton::pressed, this, &MainWindow::stop_start);
    connect(ui->destFolderButton, &QAbstractButton::pressed, this, &MainWindow::selectDestFolder);
    connect(ui->sourceFolderButton, &QAbstractButton::pressed, this,
            &MainWindow::selectSourceFolder);
    connect(ui->clearDatabaseButton, &QAbstractButton::pressed, this, &MainWindow::clearTables);
    connect(ui->autoconvert_flag, &QAbstractButton::clicked, this, &MainWindow::monitor);
    connect(ui->monitorTimeout, &QSpinBox::valueChanged, this, &MainWindow::monitor);

    converterThread = new BackgroundThread();
    connect(converterThread, &BackgroundThread::statusChanged, this, &MainWindow::setStatus);

    QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataFolder.isEmpty())
        dataFolder = QDir::homePath();
    const QString dbPath = dataFolder + QStringLiteral("/folvaner.db");
    setStatus(QStringLiteral("Using Datababase: ") + dbPath);
    if (!QDir().mkpath(dataFolder))
        setStatus(QStringLiteral("Error: cannot create the data folder ") + dataFolder);
    // The path doubles as the connection name, so this is not Qt's default connection. Each
    // QSqlQuery here is therefore given database explicitly; one built without it would look for a
    // default connection that is not set up here.
    database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), dbPath);
    database.setDatabaseName(dbPath);
    // A failed open is logged and the window still comes up; the queries that follow then report
    // their own errors.
    if (!database.open())
        setStatus(QStringLiteral("Error: cannot open the database ") + dbPath + QStringLiteral(": ") +
                  database.lastError().text());

    // The table has to exist before the first select. getFormValues then runs a first pass inside
    // the constructor if both folders exist, and monitor starts the timer only if the box is
    // already ticked in the form.
    createTables();
    ui->tabWidget->setCurrentIndex(0);
    showDataFilesTable();
    getFormValues();
    monitor();
}

// closing is set before the wait so that no new work can start, and the thread is deleted only
// after it has been asked to stop.
MainWindow::~MainWindow()
{
    closing = true;
    stopConverterAndWait();
    delete converterThread;
    converterThread = nullptr;
    if (monitorTimerId)
        killTimer(monitorTimerId);
    // removeDatabase expects that no handle to the connection is left. The name is saved first,
    // then the member is replaced by an empty handle, and only then is the connection removed.
    const QString connection = database.connectionName();
    database.close();
    database = QSqlDatabase();
    if (!connection.isEmpty())
        QSqlDatabase::removeDatabase(connection);
    delete ui;
}

// ---- settings ----

void MainWindow::readSettings()
{
    settings = new QSettings(QStringLiteral("folvan"), QStringLiteral("folvan Settings"), this);
    if (settings->status() != QSettings::NoError)
        return;

    const QPoint position = settings->value(QStringLiteral("pos"), QPoint(200, 200)).toPoint();
    const QSize windowSize = settings->value(QStringLiteral("size"), QSize(400, 400)).toSize();
    resize(windowSize);
    move(position);

    const struct {
        const char* key;
        QVariant value;
    } defaults[] = {
        {"extention", QStringLiteral("wiff")},
        {"sourceFolder", QStringLiteral("C:/Analyst Data/Projects/Metabolomics/")},
        {"destFolder", QStringLiteral("Y:/Metabolomics/Data/")},
        {"convertCommand", QStringLiteral("mzWiff.exe --mzXML \"%1\" \"%2\" ")},
        {"maxDayDiff", 5},
    };
    // Only absent keys are written, so a stored value survives each start, even an empty one.
    // After this loop the constructor can read the five keys without giving fallbacks.
    for (const auto& d : defaults) {
        const QString key = QLatin1String(d.key);
        if (!settings->contains(key))
            settings->setValue(key, d.value);
    }
}

void MainWindow::writeSettings()
{
    settings->setValue(QStringLiteral("pos"), pos());
    settings->setValue(QStringLiteral("size"), size());
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->setValue(QStringLiteral("extention"), extention);
    settings->setValue(QStringLiteral("sourceFolder"), sourceFolder);
    settings->setValue(QStringLiteral("destFolder"), destFolder);
    settings->setValue(QStringLiteral("convertCommand"), convertCommand);
    settings->setValue(QStringLiteral("maxDayDiff"), uint(maxDayDiff));
    // sync writes the values out now, so that the status tested next covers the actual write to
    // the store and not just the setValue calls.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        setStatus(QStringLiteral("Error: settings could not be saved to ") + settings->fileName());
        return;
    }
    qDebug().noquote() << QStringLiteral("Settings saved to ") + settings->fileName();
}

// ---- log and small slots ----

void MainWindow::setStatus(QString status)
{
    // The C locale keeps the time prefix the same on every system: at 15:04:09 the line starts
    // with "3:4:9 pm:".
    const QString line = QLocale::c().toString(QTime::currentTime(), QStringLiteral("h:m:s ap")) +
                         QLatin1Char(':') + status;
    // Inserted as plain text: file names and converter output are never markup.
    QTextCursor cursor(ui->logWidget->document());
    cursor.movePosition(QTextCursor::End);
    // A new document already holds one empty block, so the first line goes into it; later lines
    // open their own block. A line feed inside the status also makes a block, so such a status
    // uses up several of the kMaxLogLines.
    if (logStarted)
        cursor.insertBlock();
    cursor.insertText(line);
    logStarted = true;
    QScrollBar* bar = ui->logWidget->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void MainWindow::selectSourceFolder()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("."), QString(),
                                                          QFileDialog::ShowDirsOnly);
    // A cancelled chooser keeps the folder; an empty text would name the
    // working folder and start watching it.
    if (dir.isEmpty())
        return;
    // setText does not emit textEdited, so choosing a folder starts no pass by itself. The member
    // serves until the next getFormValues, which replaces it with the text of the field, without
    // the added slash.
    sourceFolder = dir + QLatin1Char('/');
    ui->sourceFolderEdit->setText(dir);
}

void MainWindow::selectDestFolder()
{
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("."), QString(),
                                                          QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return;
    destFolder = dir + QLatin1Char('/');
    ui->destFolderEdit->setText(dir);
}

// The button names what a press would do: with no row selected startConversion has nothing to
// convert and only runs a pass. The dial shows whether the timer is active, which also undoes the
// yellow that runPass sets.
void MainWindow::updateButtonColors()
{
    ui->runButton->setText(ui->treeWidget->selectedItems().isEmpty()
                               ? QStringLiteral("Update File List")
                               : QStringLiteral("Run"));
    ui->monitorDial->setStyleSheet(monitorTimerId != 0 ? QStringLiteral("background: green;")
                                                       : QStringLiteral("background: white;"));
}

// main does not delete the window, so saving the settings and closing the database happen here and
// not in the destructor. The event can arrive from processEvents inside a pass or a conversion;
// closing then makes the loops still on the stack return early.
void MainWindow::closeEvent(QCloseEvent* event)
{
    closing = true;
    stopConverterAndWait();
    if (monitorTimerId) {
        killTimer(monitorTimerId);
        monitorTimerId = 0;
    }
    writeSettings();
    database.close();
    event->accept();
}

// ---- table datafiles ----

void MainWindow::createTables()
{
    setStatus(QStringLiteral("Creating Tables"));
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("create table if not exists datafiles(filename varchar(255), "
                                   "fileConverted int, fileAnalyzed int, fileSize int, modTime "
                                   "timestamp );")))
        setStatus(query.lastError().text());
}

// Adds a row whether or not one exists for the file, as the table has no unique key; getFileList
// checks recordedSizes before calling. The absolute path stored here is the key markConverted
// searches for, so both must build it the same way.
void MainWindow::insertFileInfo(const QString& filename)
{
    const QFileInfo info(QDir::fromNativeSeparators(filename));
    QSqlQuery query(database);
    query.prepare(QStringLiteral("insert into datafiles(filename,fileConverted,fileAnalyzed,"
                                 "fileSize,modTime) values(?,0,0,?,?)"));
    query.addBindValue(info.absoluteFilePath());
    query.addBindValue(qint64(info.size()));
    query.addBindValue(QLocale::c().toString(info.lastModified(), QLatin1String(kTimeStampFormat)));
    if (!query.exec())
        setStatus(QStringLiteral("insertFileInfo: ") + query.lastError().text());
}

// Stores the size on disk now, which makes recorded and current size agree, so that the next pass
// does not convert the file again. A file without a row updates nothing and is not reported as an
// error.
void MainWindow::markConverted(const QString& filename)
{
    const QFileInfo info(QDir::fromNativeSeparators(filename));
    QSqlQuery query(database);
    query.prepare(QStringLiteral("update datafiles set fileConverted=1, fileSize=? where filename=?"));
    query.addBindValue(qint64(info.size()));
    query.addBindValue(info.absoluteFilePath());
    if (!query.exec())
        setStatus(QStringLiteral("SQL ERROR: ") + query.lastError().text());
}

bool MainWindow::selectDataFiles(QList<DataFileRow>& rows)
{
    // modTime holds local time, so the age compares it with the local 'now'.
    QSqlQuery query(database);
    // The rows are read once from front to back, so the query need not cache those already passed.
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral(
            "select filename, fileConverted, fileAnalyzed, fileSize, modTime, "
            "strftime('%s','now','localtime') - strftime('%s',modTime) from datafiles")) ||
        !query.exec()) {
        setStatus(QStringLiteral("Error: showDataFilesTable:") + query.lastError().text());
        return false;
    }
    while (query.next()) {
        DataFileRow row;
        row.filename = query.value(0).toString();
        // The same suffix test as the folder scan (an empty ending matches all).
        if (!row.filename.endsWith(extention, Qt::CaseInsensitive))
            continue;
        row.converted = query.value(1).toInt() != 0;
        row.fileSize = query.value(3).toLongLong();
        row.modTime = query.value(4).toString();
        row.ageSeconds = query.value(5).toLongLong();
        rows.append(std::move(row));
    }
    return true;
}

void MainWindow::loadFileSizes()
{
    QList<DataFileRow> rows;
    if (!selectDataFiles(rows))
        return;
    // insert replaces the size of a path already in the map, so a size stored by markConverted
    // takes effect in processChangedFiles from the next pass on.
    for (const DataFileRow& row : rows)
        recordedSizes.insert(row.filename, row.fileSize);
}

void MainWindow::showDataFilesTable()
{
    QList<DataFileRow> rows;
    if (!selectDataFiles(rows))
        return;

    QTreeWidget* tree = ui->treeWidget;
    const bool sorting = tree->isSortingEnabled();
    // With sorting on, the tree could reorder itself at every setText, so it is switched off while
    // filling and put back to its former state at the end.
    tree->setSortingEnabled(false);
    tree->clear();
    // With maxDayDiff 5 the limit is 432000 seconds; a row exactly that old is still shown, and
    // one dated in the future is not.
    const qint64 ageLimit = qint64(maxDayDiff) * 86400;
    for (const DataFileRow& row : rows) {
        // changed is worked out before the insert below, which may invalidate this iterator; it is
        // not used again after that.
        auto current = currentSizes.constFind(row.filename);
        const bool changed = current != currentSizes.constEnd() && *current != row.fileSize;
        if (row.ageSeconds < 0 || row.ageSeconds > ageLimit)
            continue;
        qint64 currentSize = 0;
        if (current == currentSizes.constEnd())
            currentSizes.insert(row.filename, 0);
        else
            currentSize = *current;

        auto* item = new QTreeWidgetItem(tree);
        item->setText(0, row.modTime);
        // Shows the growth since the file was recorded: 500 bytes on disk against 100 in the table
        // gives 400. A path not seen on disk counts as 0 and gives a negative number.
        item->setText(1, QString::number(currentSize - row.fileSize));
        // processSelectedFiles takes the path to convert from this column, so its position and its
        // exact text matter.
        item->setText(2, row.filename);
        if (row.converted)
            item->setBackground(0, QBrush(Qt::green));
        // Set after the green, so a file that was converted and has changed since shows yellow.
        if (changed)
            item->setBackground(0, QBrush(Qt::yellow, Qt::SolidPattern));
    }
    tree->setSortingEnabled(sorting);
}

void MainWindow::clearTables()
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("delete from datafiles")))
        setStatus(query.lastError().text());
    // The maps have to go together with the rows: a path left in recordedSizes would count as
    // known, and getFileList would not insert it again. This slot does not test busy, so it can
    // run while a conversion is being waited for.
    recordedSizes.clear();
    currentSizes.clear();
    visitedFolders.clear();
    showDataFilesTable();
}

// ---- monitoring pass ----

void MainWindow::monitor()
{
    const int interval = ui->monitorTimeout->value();
    if (ui->autoconvert_flag->isChecked() && interval > 0) {
        // A changed interval also lands here, so the old timer is ended first. Otherwise it would
        // go on firing under an id that timerEvent no longer recognises.
        if (monitorTimerId)
            killTimer(monitorTimerId);
        // The spin box allows intervals whose milliseconds overflow an int.
        const qint64 ms = qMin<qint64>(qint64(interval) * 1000, INT_MAX);
        monitorTimerId = startTimer(int(ms));
        setStatus(QStringLiteral("Staring monitoring service.") + QString::number(monitorTimerId));
    } else if (monitorTimerId) {
        setStatus(QStringLiteral("Killing minitoring service.") + QString::number(monitorTimerId));
        killTimer(monitorTimerId);
        monitorTimerId = 0;
    }
    updateButtonColors();
}

// Ticks of other timers go to the base class. The test for 0 covers the state in which monitoring
// is off.
void MainWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != monitorTimerId || monitorTimerId == 0) {
        QMainWindow::timerEvent(event);
        return;
    }
    getFormValues();
}

void MainWindow::getFormValues()
{
    // A pass or a conversion in progress keeps its values; the next tick reads the form.
    if (busy || converting || closing)
        return;
    // The whole form is copied in one go, so a pass works with one consistent set of values.
    sourceFolder = ui->sourceFolderEdit->text();
    destFolder = ui->destFolderEdit->text();
    convertCommand = ui->commandEdit->text();
    extention = ui->extentionEdit->text();
    maxDayDiff = quint32(ui->dayDiffBox->value());
    // Backslashes become slashes in the members only, while the form keeps what was typed: C:\Data
    // is used as C:/Data.
    sourceFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    destFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (checkFolders())
        updateFileList();
}

// Logs the first folder found missing. processFile asks again before each conversion, so a folder
// that disappears during a pass stops the files after it.
bool MainWindow::checkFolders()
{
    if (!QDir(sourceFolder).exists()) {
        setStatus(QStringLiteral("Source Path doesn't exists"));
        return false;
    }
    if (!QDir(destFolder).exists()) {
        setStatus(QStringLiteral("Destination Path doesn't exists"));
        return false;
    }
    return true;
}

void MainWindow::updateFileList()
{
    // Passes never nest: a tick or an edit during a pass or a conversion starts nothing.
    if (busy || converting || closing)
        return;
    // Held for the whole pass because the scan and the converter wait both process events, and a
    // tick delivered there would otherwise start a second pass on the same maps.
    busy = true;
    runPass();
    busy = false;
}

// The order matters: the recorded sizes are needed before the scan, which inserts only unknown
// paths; the table is read again after it to show the new rows; converting comes last because it
// compares both maps. The caller must already hold busy.
void MainWindow::runPass()
{
    // getFileList skips folders found in this set, so without clearing it the second pass would
    // list nothing.
    visitedFolders.clear();
    ui->monitorDial->setStyleSheet(QStringLiteral("background: yellow;"));
    setCursor(Qt::WaitCursor);
    loadFileSizes();
    if (!closing)
        getFileList(sourceFolder);
    if (!closing)
        showDataFilesTable();
    if (!closing)
        processChangedFiles();
    setCursor(Qt::ArrowCursor);
    updateButtonColors();
}

// Walks the tree depth first. Symbolic links are left out and visited folders are skipped, so no
// folder is listed twice in a pass.
void MainWindow::getFileList(QString fromDir)
{
    if (closing)
        return;
    const QDir dir(fromDir);
    if (!dir.exists())
        return;
    const QString folder = dir.absolutePath();
    if (visitedFolders.contains(folder))
        return;
    visitedFolders.insert(folder);

    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::Readable,
                          QDir::Name | QDir::IgnoreCase | QDir::DirsFirst);
    const QDate today = QDate::currentDate();
    int count = 0;
    for (const QFileInfo& entry : entries) {
        // Every tenth entry lets the window handle its events, which keeps it responsive in large
        // folders. The window may be closed in that call, hence the test right after it.
        if (++count % 10 == 0) {
            QCoreApplication::processEvents();
            if (closing)
                return;
        }
        if (entry.isDir()) {
            const QString name = entry.fileName();
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            const QString sub = entry.absoluteFilePath();
            if (!visitedFolders.contains(sub))
                getFileList(sub);
            continue;
        }
        const QString path = entry.absoluteFilePath();
        // A plain suffix test without a dot: "wiff" accepts both "a.wiff" and "a.WIFF". Folders
        // were handled above, so their names are not tested.
        if (!path.endsWith(extention, Qt::CaseInsensitive))
            continue;
        // Sizes are noted for all matching files, whatever their age, so that rows recorded long
        // ago can still be compared.
        currentSizes.insert(path, entry.size());
        // Calendar days, both dates local; a future date gives a negative age.
        const qint64 ageDays = entry.lastModified().date().daysTo(today);
        // With maxDayDiff 5, files modified today or up to four days ago are recorded, those of
        // five days ago are not, and 0 records none. recordedSizes does not get the new path here,
        // so the file can count as changed only from the next pass on.
        if (ageDays >= 0 && ageDays < qint64(maxDayDiff) && !recordedSizes.contains(path))
            insertFileInfo(path);
    }
}

// Converts files whose size differs from the recorded one and has settled. A file recorded at 100
// bytes and now at 500 is converted once it has been left alone longer than the wait time and
// exceeds the minimum size; markConverted then records its size.
void MainWindow::processChangedFiles()
{
    if (!ui->autoconvert_flag->isChecked())
        return;
    const qint64 minimumSize = ui->minimumsFileSize->value();
    const qint64 waitSeconds = qint64(ui->converter_waitTime->value()) * 60;

    // A copy of the keys, since processFile handles events and clearTables may empty the map
    // meanwhile. The remaining paths then find 0 on both sides and are skipped by the equality
    // test below.
    const QStringList paths = recordedSizes.keys();
    for (const QString& path : paths) {
        if (closing)
            return;
        const qint64 recorded = recordedSizes.value(path);
        auto current = currentSizes.constFind(path);
        qint64 currentSize = 0;
        if (current == currentSizes.constEnd())
            currentSizes.insert(path, 0);
        else
            currentSize = *current;
        if (recorded == currentSize)
            continue;

        const QFileInfo info(path);
        if (!info.exists())
            continue;
        // The limit itself does not count: with a wait of 2 minutes, a file changed exactly 120
        // seconds ago is left for a later pass. A time in the future gives a negative number and
        // waits too.
        if (!(info.lastModified().secsTo(QDateTime::currentDateTime()) > waitSeconds))
            continue;
        // Read afresh, because currentSizes dates from the scan and earlier conversions in this
        // loop may have taken long.
        const qint64 size = info.size();
        if (!(size > minimumSize))
            continue;
        // Catches a path that was missing from currentSizes and so counted as 0: recorded 100
        // against 0 looks changed, but 100 on disk shows that it is not.
        if (size == recorded)
            continue;
        setStatus(QStringLiteral("Processing changed file: %1 ").arg(path));
        processFile(path);
    }
}

void MainWindow::processSelectedFiles()
{
    // The paths are copied out before the first conversion: events handled during it can reach
    // clearTables, which deletes the tree items.
    QStringList paths;
    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    paths.reserve(selected.size());
    for (const QTreeWidgetItem* item : selected)
        paths << item->text(2);

    ui->progressBar->setMaximum(int(paths.size()));
    ui->progressBar->show();
    for (int i = 0; i < paths.size() && !closing; ++i) {
        ui->progressBar->setValue(i + 1);
        processFile(paths.at(i));
    }
    ui->progressBar->hide();
}

// ---- conversion ----

void MainWindow::stop_start()
{
    if (converterThread->isRunning())
        stopConversion();
    else
        startConversion();
}

// With no rows selected this is just a refresh of the list. A press during a pass, when no
// converter runs, is ignored because busy is set.
void MainWindow::startConversion()
{
    if (converterThread->isRunning()) {
        stopConversion();
        return;
    }
    if (busy || converting || closing)
        return;
    busy = true;
    ui->runButton->setText(QStringLiteral("Stop"));
    processSelectedFiles();
    // busy is already held here, so updateFileList would return at once; runPass is called
    // directly to show the new state of the converted files.
    if (!closing)
        runPass();
    ui->runButton->setText(QStringLiteral("Update File List"));
    busy = false;
}

// Only raises the flag and returns. The loop in runConverter notices when the thread has ended,
// and convertFile then reports the outcome.
void MainWindow::stopConversion()
{
    if (converterThread->isRunning())
        converterThread->stopRequested = true;
    if (!converterThread->isRunning())
        ui->runButton->setText(QStringLiteral("Update File List"));
}

// Blocks without handling events, so the window does not react during the wait. Callers set
// closing first, which keeps the interrupted pass from starting another file.
void MainWindow::stopConverterAndWait()
{
    if (!converterThread || !converterThread->isRunning())
        return;
    converterThread->stopRequested = true;
    // The thread terminates the converter, then kills it after a grace period.
    converterThread->wait(QDeadlineTimer(2 * BackgroundThread::terminateGraceMs + 2000));
}

void MainWindow::processFile(QString filename)
{
    if (closing)
        return;
    if (converting || converterThread->isRunning()) {
        setStatus(QStringLiteral("A conversion is running; not started now: ") + filename);
        return;
    }
    if (!checkFolders())
        return;
    // Within a pass busy is already true and has to stay so after this file, so the former value
    // is restored instead of false.
    const bool wasBusy = busy;
    busy = true;
    converting = true;
    convertFile(filename);
    converting = false;
    busy = wasBusy;
}

// The thread must be idle on entry, which processFile and convertToTempFolder check, and
// converting must be set, because the events handled in the loop can reach slots that would start
// another conversion.
bool MainWindow::runConverter(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        setStatus(QStringLiteral("Command Failed! The converter command is empty"));
        return false;
    }
    // Filled in before start, while the thread is not running and nothing else reads it.
    converterThread->command = arguments;
    // Cleared here, before the start, so that a stop (or a close) that comes
    // while the converter starts up is not lost.
    converterThread->stopRequested = false;
    converterThread->start();
    // Waits in slices of 25 ms and handles events in between, so the stop button and closing keep
    // working. The button text is set again each time because monitor, reached through these
    // events, may have changed it.
    while (!converterThread->wait(QDeadlineTimer(25))) {
        ui->runButton->setText(QStringLiteral("Stop"));
        QCoreApplication::processEvents();
    }
    const bool done = converterThread->outcome() == BackgroundThread::Done;
    // Deliver the thread's last messages.
    QCoreApplication::processEvents();
    return done;
}

void MainWindow::convertFile(QString filename)
{
    const QFileInfo source(QDir::fromNativeSeparators(filename));
    setStatus(QStringLiteral("\n\n\nProcessing ") + source.fileName());
    if (!source.isFile())
        return;

    // For C:/Data/a/b.wiff with source C:/Data, destination Y:/Out, ending wiff and format mzXML,
    // destPath is Y:/Out/a/b.wiff, destDir is Y:/Out/a and outputPath is Y:/Out/a/b.mzXML.
    const folvan::ConversionPaths paths = folvan::deriveConversionPaths(
        source.absoluteFilePath(), sourceFolder, destFolder, extention,
        ui->destFileFormatBox->currentText());

    setStatus(QStringLiteral("Source=") + sourceFolder);
    setStatus(QStringLiteral("Dest=") + destFolder);
    setStatus(QStringLiteral("Dest Dir=") + paths.destDir);
    setStatus(QStringLiteral("Source Dir=") + paths.sourceDir);
    setStatus(QStringLiteral("Source File=") + paths.sourceName);
    setStatus(QStringLiteral("Destination File=") + paths.copyPath);

    if (paths.destPath == paths.sourcePath)
        setStatus(QStringLiteral("Dest and Source Path are identical.. copy failed"));

    if (!QDir(paths.destDir).exists() && !QDir().mkpath(paths.destDir)) {
        setStatus(QStringLiteral("Failed to make path=") + destFolder);
        return;
    }

    // The copy is an extra: the converter reads the source path, so a copy that could not be made
    // is logged and the conversion goes on. Equal time and size count as an existing copy.
    if (ui->makeCopyCheckBox->isChecked()) {
        const QFileInfo dest(paths.destPath);
        if (!dest.exists() || dest.lastModified() != source.lastModified() ||
            dest.size() != source.size()) {
            setStatus(QStringLiteral("Making file copy"));
            // An existing file at the copy path is never overwritten.
            if (!QFile::copy(paths.sourcePath, paths.copyPath))
                setStatus(QStringLiteral("Copy not made: ") + paths.copyPath);
        }
    }

    if (!QDir(paths.destDir).exists())
        return;

    // The converter must never write over its own input.
    const QFileInfo output(paths.outputPath);
    // The first test compares the paths as written, as when the output format equals the raw
    // ending. The second resolves links, so an existing output that is a link to the source is
    // caught as well.
    if (QDir::cleanPath(output.absoluteFilePath()) == paths.sourcePath ||
        (output.exists() && output.canonicalFilePath() == source.canonicalFilePath())) {
        setStatus(QStringLiteral("Output path equals the source path; conversion refused: ") +
                  paths.outputPath);
        return;
    }

    setStatus(QStringLiteral("Running coverstion"));
    const QString sourceArg = QDir::toNativeSeparators(paths.sourcePath);
    // msconvert takes an output folder where other converters get the full output file, so %2
    // becomes Y:/Out/a for the one and Y:/Out/a/b.mzXML for the other, in the separators of the
    // platform.
    const QString secondArg =
        convertCommand.contains(QLatin1String("msconvert"), Qt::CaseInsensitive)
            ? QDir::toNativeSeparators(paths.destDir)
            : QDir::toNativeSeparators(paths.outputPath);
    const bool done =
        runConverter(folvan::buildConverterArguments(convertCommand, sourceArg, secondArg));
    ui->runButton->setText(QStringLiteral("Run"));
    if (done) {
        // markConverted turns the native separators back into slashes, so the path matches the
        // stored one. Without this step after a success, the size would still differ and the next
        // pass would convert the file again.
        markConverted(sourceArg);
    } else if (!closing) {
        setStatus(QStringLiteral("Left unconverted: ") + paths.sourcePath);
    }
}

// Does not come through processFile, so it makes the same checks and sets busy and converting
// itself. The scratch folder is left in place, as it holds the result.
void MainWindow::convertToTempFolder(QString filename)
{
    if (closing || converting || converterThread->isRunning())
        return;
    if (!checkFolders())
        return;
    const QFileInfo source(QDir::fromNativeSeparators(filename));
    if (!source.isFile())
        return;

    const QString tempConversionFolder =
        QDir::tempPath() + QStringLiteral("/tmp") +
        QString::number(QRandomGenerator::global()->bounded(INT_MAX));
    QDir().mkpath(tempConversionFolder);
    // The file's own folder serves as the source folder, so no subfolders are recreated and the
    // output lies directly in the scratch folder.
    const folvan::ConversionPaths paths = folvan::deriveConversionPaths(
        source.absoluteFilePath(), source.absolutePath(), tempConversionFolder, extention,
        ui->destFileFormatBox->currentText());
    setStatus(QStringLiteral("TempFile=") + paths.outputPath);
    if (!QDir(tempConversionFolder).exists())
        return;

    setStatus(QStringLiteral("Running coverstion"));
    const bool wasBusy = busy;
    busy = true;
    converting = true;
    const bool done = runConverter(
        folvan::buildConverterArguments(convertCommand, paths.sourcePath, paths.outputPath));
    converting = false;
    busy = wasBusy;
    ui->runButton->setText(QStringLiteral("Run"));
    if (done)
        markConverted(paths.sourcePath);
    else if (!closing)
        setStatus(QStringLiteral("Left unconverted: ") + paths.sourcePath);
}
