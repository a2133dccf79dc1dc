#include "NotesWidget.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "BrowserCatcher.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "NotesClient.h"
#include "NotesReply.h"
#include "NotesReplyWriter.h"
#include "ToolsFixtures.h"

namespace {

// A notes service on 127.0.0.1 at a port of the system's choosing: it keeps
// the request it got and answers with the given reply, written in the given
// pieces with a pause between them so that they leave as separate packets.
class NotesService : public QObject {
public:
    explicit NotesService(QList<QByteArray> pieces) : pieces_(std::move(pieces))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                request += socket->readAll();
                if (request.contains("\r\n\r\n") && !answered_) {
                    answered_ = true;
                    writePiece(socket, 0);
                }
            });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path = QStringLiteral("/notes.php")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }
    QByteArray request;

private:
    void writePiece(QTcpSocket* socket, int i)
    {
        if (i >= pieces_.size()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(pieces_.at(i));
        socket->flush();
        QTimer::singleShot(60, socket, [this, socket, i] { writePiece(socket, i + 1); });
    }
    QTcpServer server_;
    QList<QByteArray> pieces_;
    bool answered_ = false;
};

QByteArray httpReply(const char* status, const QByteArray& body)
{
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A channel title before the items: text outside an item is no note's
const QByteArray twoItems = QByteArray::fromStdString(notesReplyXml(
    {{{"noteid", "3"}, {"mz", "301.5"}, {"mzmin", "301.49"}, {"mzmax", "301.51"}, {"rt", "12.5"},
      {"intensity", "2500"}, {"title", "<b>shoulder</b>"}, {"description", "seen twice"}, {"author", "ann"},
      {"pubDate", "Mon, 2 Mar 2026"}, {"compound_name", "ATP"}},
     {{"noteid", "4"}, {"mz", "402.25"}, {"rt", "7"}, {"title", "second"}}},
    "Notes of the lab"));

struct Fetched {
    std::vector<std::unique_ptr<UserNote>> notes;
    QString error;
    QString failure;
    bool done = false;
};

// Runs one list request against the service and waits for its outcome
Fetched fetchFrom(NotesService& service, NotesClient& client)
{
    Fetched out;
    QObject guard;
    QObject::connect(&client, &NotesClient::notesFetched, &guard,
                     [&out](std::shared_ptr<std::vector<std::unique_ptr<UserNote>>> notes, QString error) {
                         out.notes = std::move(*notes);
                         out.error = error;
                         out.done = true;
                     });
    QObject::connect(&client, &NotesClient::fetchFailed, &guard, [&out](QString why) {
        out.failure = why;
        out.done = true;
    });
    QUrl base;
    EXPECT_TRUE(NotesClient::serviceUrl(service.url(), &base, nullptr));
    client.fetch(base);
    EXPECT_TRUE(guitest::processEventsUntil([&out] { return out.done; })) << "no outcome";
    return out;
}

}  // namespace

TEST(NotesClient, ListRequestGoesToTheUrlsOwnPortWithTheFetchQuery)
{
    NotesService service({httpReply("200 OK", twoItems)});
    NotesClient client;
    const Fetched got = fetchFrom(service, client);
    EXPECT_TRUE(service.request.startsWith("GET /notes.php?action=fetchnotes&format=xml HTTP/1.1\r\n"))
        << service.request.toStdString();
    EXPECT_TRUE(service.request.contains("Host: 127.0.0.1:" + QByteArray::number(service.port())));
    ASSERT_EQ(got.notes.size(), 2u);
    const UserNote& first = *got.notes[0];
    EXPECT_EQ(first.noteid, 3);
    EXPECT_FLOAT_EQ(first.mz, 301.5f);
    EXPECT_FLOAT_EQ(first.mzmin, 301.49f);
    EXPECT_FLOAT_EQ(first.mzmax, 301.51f);
    EXPECT_FLOAT_EQ(first.rt, 12.5f);
    EXPECT_FLOAT_EQ(first.intensity, 2500.0f);
    EXPECT_EQ(first.title, QStringLiteral("<b>shoulder</b>"));
    EXPECT_EQ(first.description, QStringLiteral("seen twice"));
    EXPECT_EQ(first.author, QStringLiteral("ann"));
    EXPECT_EQ(first.pubDate, QStringLiteral("Mon, 2 Mar 2026"));
    EXPECT_EQ(first.compound_name, QStringLiteral("ATP"));
    EXPECT_EQ(got.notes[1]->noteid, 4);
    EXPECT_TRUE(got.error.isEmpty());
}

TEST(NotesClient, RepliesOfTheServiceCases)
{
    const QByteArray item = "<item><noteid>9</noteid><mz>100.5</mz><title>kept</title></item>";
    const QByteArray splitBody = "<rss>" + item + "<item><noteid>10</noteid><title>split across</title></item></rss>";
    const QByteArray whole = httpReply("200 OK", splitBody);
    const int cut = whole.indexOf("split") + 3;  // inside the second item's title
    const struct {
        const char* what;
        QList<QByteArray> pieces;
        std::vector<int> ids;
        bool failed;
        bool xmlError;
    } cases[] = {
        {"302 body read like a 200 body", {httpReply("302 Found", "<rss>" + item + "</rss>")}, {9}, false, false},
        {"404 leaves no notes", {httpReply("404 Not Found", "<rss>" + item + "</rss>")}, {}, true, false},
        {"malformed XML keeps the items before the fault",
         {httpReply("200 OK", "<rss>" + item + "<item><noteid>11</item></rss>")}, {9}, false, true},
        {"an item split between two packets is read whole", {whole.left(cut), whole.mid(cut)}, {9, 10}, false, false},
        {"an empty body holds no notes", {httpReply("200 OK", "")}, {}, false, false},
    };
    for (const auto& c : cases) {
        NotesService service(c.pieces);
        NotesClient client;
        const Fetched got = fetchFrom(service, client);
        std::vector<int> ids;
        for (const auto& n : got.notes)
            ids.push_back(n->noteid);
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(!got.failure.isEmpty(), c.failed) << c.what << ": " << got.failure.toStdString();
        EXPECT_EQ(!got.error.isEmpty(), c.xmlError) << c.what;
        if (c.xmlError) {
            EXPECT_TRUE(got.error.startsWith(QLatin1String("XML ERROR:"))) << got.error.toStdString();
        }
    }
    NotesService service({whole.left(cut), whole.mid(cut)});
    NotesClient client;
    const Fetched got = fetchFrom(service, client);
    ASSERT_EQ(got.notes.size(), 2u);
    EXPECT_EQ(got.notes[1]->title, QStringLiteral("split across"));
}

TEST(NotesClient, ReplyOverTheSizeCapOrPastTheTimeoutFails)
{
    NotesService big({httpReply("200 OK", "<rss>" + QByteArray(5000, ' ') + "</rss>")});
    NotesClient capped;
    capped.maxReplyBytes = 1000;
    EXPECT_FALSE(fetchFrom(big, capped).failure.isEmpty());

    NotesService silent({});  // takes the request and never answers
    NotesClient waiting;
    waiting.timeoutMsec = 300;
    const Fetched got = fetchFrom(silent, waiting);
    EXPECT_FALSE(got.failure.isEmpty());
    EXPECT_TRUE(got.notes.empty());
}

TEST(NotesClient, ServiceUrlRefusesCredentialsOtherSchemesAndEmptyText)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"http://notes.example/notes.php", true},
        {"https://notes.example:8443/n.php?lab=2", true},
        {"", false},
        {"   ", false},
        {"ftp://notes.example/notes", false},
        {"file:///etc/passwd", false},
        {"http://ann:secret@notes.example/notes.php", false},
        {"http://ann@notes.example/notes.php", false},
        {"notes.example/notes.php", false},
    };
    for (const auto& c : cases) {
        QUrl url;
        QString why;
        EXPECT_EQ(NotesClient::serviceUrl(QString::fromLatin1(c.text), &url, &why), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(why.isEmpty()) << c.text;
        }
    }
    QUrl url;
    ASSERT_TRUE(NotesClient::serviceUrl(QStringLiteral("https://notes.example:8443/n.php?lab=2"), &url, nullptr));
    const QUrl full = NotesClient::withQuery(url, {{QStringLiteral("action"), QStringLiteral("fetchnotes")}});
    EXPECT_EQ(full.toString(QUrl::FullyEncoded), QStringLiteral("https://notes.example:8443/n.php?lab=2&action=fetchnotes"));
}

TEST(NotesReply, ChildNamesMatchInAnyCaseButItemDoesNot)
{
    const NotesReply reply = parseNotesReply(
        "<rss><channel><title>Channel</title>"
        "<item><NoteId>5</NoteId><MZ>88.5</MZ><Title>upper</Title><PUBDATE>today</PUBDATE>"
        "<title>   </title><unknown>x</unknown></item>"
        "<ITEM><noteid>6</noteid></ITEM><Item><noteid>7</noteid></Item></channel></rss>");
    ASSERT_EQ(reply.notes.size(), 1u);
    EXPECT_EQ(reply.notes[0]->noteid, 5);
    EXPECT_FLOAT_EQ(reply.notes[0]->mz, 88.5f);
    EXPECT_EQ(reply.notes[0]->title, QStringLiteral("upper"));
    EXPECT_EQ(reply.notes[0]->pubDate, QStringLiteral("today"));
    EXPECT_TRUE(reply.error.isEmpty());

    const NotesReply numbers = parseNotesReply("<r><item><mz>abc</mz><rt>1e400</rt><noteid>x</noteid></item></r>");
    ASSERT_EQ(numbers.notes.size(), 1u);
    EXPECT_EQ(numbers.notes[0]->mz, 0.0f);
    EXPECT_EQ(numbers.notes[0]->noteid, 0);
}

namespace {

std::vector<std::pair<QString, QString>> itemsOf(const QUrl& url)
{
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        out.emplace_back(k, v);
    return out;
}

}  // namespace

TEST(NotesWidget, FetchButtonFillsTheListAndEditPagesCarryTheChanges)
{
    NotesService service({httpReply("200 OK", twoItems)});
    MainWindow window;
    NotesWidget* dock = window.notesWidget;
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->noteCount(), 0);  // no setting: no request left at start-up
    window.settings->setValue(QStringLiteral("notes_server_url"), service.url());
    dock->fetchButton->click();
    ASSERT_TRUE(guitest::processEventsUntil([dock] { return dock->noteCount() >= 2; }));
    ASSERT_EQ(dock->noteCount(), 2);
    ASSERT_EQ(dock->treeWidget->topLevelItemCount(), 2);

    dock->showNote(3);
    ASSERT_NE(dock->currentNote(), nullptr);
    EXPECT_EQ(dock->titleEdit->text(), QStringLiteral("<b>shoulder</b>"));
    EXPECT_EQ(dock->noteEdit->toPlainText(), QStringLiteral("seen twice"));
    EXPECT_EQ(dock->titleLabel->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dock->titleLabel->text().contains(QLatin1String("ann")));

    BrowserCatcher browser;
    dock->titleEdit->setText(QStringLiteral("a & b = c"));
    dock->noteEdit->setPlainText(QStringLiteral("moved to 12.6 %"));
    QMetaObject::invokeMethod(dock, "editNote");
    ASSERT_EQ(browser.opened.size(), 1);
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("title"), QStringLiteral("a & b = c")},
        {QStringLiteral("description"), QStringLiteral("moved to 12.6 %")},
        {QStringLiteral("action"), QStringLiteral("editnote")},
        {QStringLiteral("noteid"), QStringLiteral("3")}};
    EXPECT_EQ(itemsOf(browser.opened.front()), expected);
    EXPECT_EQ(browser.opened.front().port(), service.port());

    // Nothing changed and no query of its own: no page
    QMetaObject::invokeMethod(dock, "editNote");
    EXPECT_EQ(browser.opened.size(), 1);

    dock->treeWidget->setCurrentItem(dock->treeWidget->topLevelItem(0));
    QMetaObject::invokeMethod(dock, "editRemoteNote");
    ASSERT_EQ(browser.opened.size(), 2);
    const QString id = QUrlQuery(browser.opened.back()).queryItemValue(QStringLiteral("noteid"));
    const std::vector<std::pair<QString, QString>> remote = {{QStringLiteral("action"), QStringLiteral("editnote")},
                                                             {QStringLiteral("noteid"), id}};
    EXPECT_EQ(itemsOf(browser.opened.back()), remote);

    // An empty setting means unset: no page, no request
    window.settings->setValue(QStringLiteral("notes_server_url"), QString());
    dock->titleEdit->setText(QStringLiteral("again"));
    QMetaObject::invokeMethod(dock, "editNote");
    EXPECT_EQ(browser.opened.size(), 2);

    EXPECT_TRUE(toolstest::grabPicture(*dock, QStringLiteral("notes_dock")));
}

TEST(NotesWidget, GetNotesIncludesBothEndsAndShowNoteTakesTheFirstOfAnId)
{
    MainWindow window;
    NotesWidget* dock = window.notesWidget;
    const struct {
        int id;
        float mz;
        const char* title;
    } notes[] = {{1, 100.0f, "low end"}, {2, 150.0f, "inside"}, {1, 200.0f, "high end, same id"}, {3, 200.5f, "out"}};
    for (const auto& n : notes) {
        auto note = std::make_unique<UserNote>();
        note->noteid = n.id;
        note->mz = n.mz;
        note->title = QString::fromLatin1(n.title);
        dock->addNote(std::move(note));
    }
    const QList<UserNote*> found = dock->getNotes(100.0f, 200.0f);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[2]->title, QStringLiteral("high end, same id"));
    dock->showNote(1);
    EXPECT_EQ(dock->titleEdit->text(), QStringLiteral("low end"));
}

