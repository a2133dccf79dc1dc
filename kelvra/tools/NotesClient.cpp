/*
 * Runs one HTTP GET at a time and turns the reply into note objects. fetch() adds the list
 * parameters with withQuery(), sends the request and keeps its reply as the current one in reply_.
 * onFinished() checks that reply's size mark, network error and status in turn, then hands the
 * body to parseNotesReply(). The outcome is reported by notesFetched or fetchFailed, and by
 * neither when abort() drops the request first. serviceUrl() is for the caller to use beforehand;
 * fetch() does not repeat its checks.
 */
#include "NotesClient.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include "NotesReply.h"

NotesClient::NotesClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

NotesClient::~NotesClient()
{
    abort();
}

bool NotesClient::serviceUrl(const QString& text, QUrl* url, QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return fail(QStringLiteral("no notes service is set"));
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid())
        return fail(QStringLiteral("not a URL: ") + parsed.errorString());
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return fail(QStringLiteral("only http and https URLs are used"));
    if (parsed.host().isEmpty())
        return fail(QStringLiteral("the URL names no host"));
    if (!parsed.userInfo().isEmpty())
        return fail(QStringLiteral("the URL must not hold a user name or password"));
    if (url)
        *url = parsed;
    return true;
}

QUrl NotesClient::withQuery(const QUrl& base, const std::vector<std::pair<QString, QString>>& items)
{
    QUrl url = base;
    QUrlQuery query(url);
    // Encoding beforehand keeps reserved characters as data: "a+b" goes out as "a%2Bb", and a
    // typed "%41" as "%2541" rather than as the letter A.
    for (const auto& [key, value] : items)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

void NotesClient::fetch(const QUrl& base)
{
    abort();
    const QUrl url = withQuery(base, {{QStringLiteral("action"), QStringLiteral("fetchnotes")},
                                      {QStringLiteral("format"), QStringLiteral("xml")}});
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMsec);
    // A 302's body is a list like a 200's; the client does not follow it elsewhere
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the bytes received are checked as well.
        // The default limit is 16 << 20 = 16777216 bytes.
        if (received > maxReplyBytes || total > maxReplyBytes) {
            qWarning() << "NotesClient: reply larger than" << maxReplyBytes << "bytes dropped";
            // The mark must be set before abort(), which emits finished and so runs onFinished()
            // before it returns.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void NotesClient::abort()
{
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        // Must come before the reply's abort(), whose finished signal would otherwise reach
        // onFinished().
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void NotesClient::onFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_ = nullptr;
    if (reply->property("tooLarge").toBool()) {
        emit fetchFailed(QStringLiteral("the reply was larger than %1 bytes").arg(maxReplyBytes));
        return;
    }
    // Reads as 0 when no HTTP response arrived; testing the error first reports the network's own
    // reason instead of status 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status != 302) {
        emit fetchFailed(reply->errorString());
        return;
    }
    if (status != 200 && status != 302) {
        emit fetchFailed(QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    const QByteArray body = reply->readAll();
    auto notes = std::make_shared<std::vector<std::unique_ptr<UserNote>>>();
    QString error;
    // An empty body counts as an empty list; the parser would report it as a malformed document.
    if (!body.trimmed().isEmpty()) {
        NotesReply parsed = parseNotesReply(body);
        *notes = std::move(parsed.notes);
        error = parsed.error;
        if (!error.isEmpty())
            qWarning().noquote() << error;
    }
    emit notesFetched(notes, error);
}
