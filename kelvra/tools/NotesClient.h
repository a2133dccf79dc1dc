#pragma once

// The HTTP client of the notes service: fetches the list of notes from the
// service's notes script and reads the reply once it has fully arrived.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

#include "UserNote.h"

class QNetworkAccessManager;
#include <QNetworkReply>

class NotesClient : public QObject {
    Q_OBJECT

public:
    explicit NotesClient(QObject* parent = nullptr);
    ~NotesClient() override;

    // The service's base URL from the setting's text; false (and why) for an
    // empty text, a scheme other than http or https, no host, or a user name
    // or password in the URL (they would travel in the clear and into logs)
    static bool serviceUrl(const QString& text, QUrl* url, QString* why);
    // The base URL with the query items appended after any it already has
    static QUrl withQuery(const QUrl& base, const std::vector<std::pair<QString, QString>>& items);

    // Sends the list request to the base URL; a request still running is dropped
    void fetch(const QUrl& base);
    // Drops the running request, if any
    void abort();
    bool busy() const { return reply_ != nullptr; }

    int timeoutMsec = 15000;            // transfer timeout of a request
    qint64 maxReplyBytes = 16 << 20;    // larger replies are dropped unread

signals:
    // The notes of a complete reply (status 200 or 302), in reply order;
    // `error` is empty unless the XML was malformed (notes before the fault are kept)
    void notesFetched(std::shared_ptr<std::vector<std::unique_ptr<UserNote>>> notes, QString error);
    // The request failed: network error, timeout, bad status or an oversized reply
    void fetchFailed(QString why);

private:
    void onFinished(QNetworkReply* reply);

    QNetworkAccessManager* manager_ = nullptr;  // child
    QPointer<QNetworkReply> reply_;
};
