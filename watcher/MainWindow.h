#pragma once

#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

class BackgroundThread;
class QSettings;
class Ui_folvanerGui;

// The one window of folvan: the settings form, the tree of recorded raw files,
// the log and the run controls. It owns the settings store, the SQLite table of
// data files, the size maps the monitoring pass compares and the converter thread.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QWidget* mainWidget = nullptr;
    Ui_folvanerGui* ui = nullptr;
    // Folders listed in the current pass (absolute paths).
    QSet<QString> visitedFolders;
    // File path to the size stored in the table.
    QMap<QString, qint64> recordedSizes;
    // File path to the size last seen on disk.
    QMap<QString, qint64> currentSizes;
    QString extention;
    QString sourceFolder;
    QString destFolder;
    QString convertCommand;
    BackgroundThread* converterThread = nullptr;
    int monitorTimerId = 0;
    quint32 maxDayDiff = 0;
    QSqlDatabase database;
    QSettings* settings = nullptr;

    // Settings store (organisation "folvan", application "folvan Settings").
    void readSettings();
    void writeSettings();

    // Table `datafiles`.
    void createTables();
    void insertFileInfo(const QString& filename);
    void markConverted(const QString& filename);
    void loadFileSizes();
    void showDataFilesTable();

    // True when both folders exist.
    bool checkFolders();
    // Converts one file; returns when the converter has ended.
    void convertFile(QString filename);
    // Converts into a fresh scratch folder under the temporary folder.
    void convertToTempFolder(QString filename);

    // True while a pass or the run button's work is in progress.
    bool isBusy() const { return busy; }

public slots:
    void updateFileList();
    void getFileList(QString fromDir);
    void processChangedFiles();
    void processFile(QString filename);
    void processSelectedFiles();
    void getFormValues();
    void monitor();
    void setStatus(QString status);
    void stop_start();
    void startConversion();
    void stopConversion();
    void selectDestFolder();
    void selectSourceFolder();
    void clearTables();
    void updateButtonColors();

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct DataFileRow {
        QString filename;
        bool converted = false;
        qint64 fileSize = 0;
        QString modTime;
        qint64 ageSeconds = 0;
    };
    // Rows whose file name ends with `extention`; false when the select failed.
    bool selectDataFiles(QList<DataFileRow>& rows);
    // One pass without the re-entry check.
    void runPass();
    // Runs the prepared command in the converter thread and waits while the
    // window keeps processing events; true when the converter succeeded.
    bool runConverter(const QStringList& arguments);
    // Stops a running conversion and waits a bounded time for the thread.
    void stopConverterAndWait();

    bool busy = false;        // a pass or the run button's work is in progress
    bool converting = false;  // a conversion is being waited for
    bool closing = false;     // the window has been closed; no new work starts
    bool logStarted = false;  // the log holds at least one line
};
