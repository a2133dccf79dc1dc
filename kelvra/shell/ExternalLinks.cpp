/*
 * Builds the web addresses of compound, reaction and bug report pages, wraps them as links for
 * display and opens them in the desktop's browser. Each page address starts from a base that the
 * settings may override and a built-in one replaces when the stored text is unusable. A shared
 * builder then adds path and query, with every value percent-encoded first. The same http/https
 * test guards both the stored base and the final opening.
 */
#include "ExternalLinks.h"

#include "Compound.h"
#include "Reaction.h"

#include <QDebug>
#include <QDesktopServices>
#include <QSettings>
#include <QUrlQuery>

namespace orbel {

namespace {

// A host is required as well as the scheme, so "https:" alone or a relative path does not pass.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString builtInBase(const QString& key)
{
    if (key == QLatin1String(metacycServerKey))
        return QStringLiteral("https://metacyc.org");
    if (key == QLatin1String(keggServerKey))
        return QStringLiteral("https://www.kegg.jp");
    if (key == QLatin1String(compoundSearchServerKey))
        return QStringLiteral("https://www.ncbi.nlm.nih.gov");
    if (key == QLatin1String(bugReportServerKey))
        return QStringLiteral("https://www.kelvra.org");
    // An unknown key yields an empty string, and so an empty base address.
    return QString();
}

// Percent-encodes everything but the unreserved characters: a "+" must not
// reach a server that reads it as a blank, nor "&", "=" or "#" split the query.
QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl metacycPage(const std::string& id, const QSettings* settings)
{
    return webPageUrl(publicPageBase(settings, QLatin1String(metacycServerKey)), QStringLiteral("/ECOLI/NEW-IMAGE"),
                      {{QStringLiteral("type"), QStringLiteral("NIL")},
                       {QStringLiteral("object"), QString::fromStdString(id)}});
}

// The KEGG entry page takes the bare id as its query ("www_bget?C00031").
QUrl keggPage(const std::string& id, const QSettings* settings)
{
    QUrl url =
        webPageUrl(publicPageBase(settings, QLatin1String(keggServerKey)), QStringLiteral("/dbget-bin/www_bget"), {});
    // The id is set as the whole query because QUrlQuery would write key=value pairs; encoding it
    // first keeps a reserved character in the id from being read as query syntax.
    url.setQuery(encoded(QString::fromStdString(id)), QUrl::StrictMode);
    return url;
}

}  // namespace

QUrl publicPageBase(const QSettings* settings, const QString& key)
{
    // Null settings are allowed and select the built-in base. A missing, blank, malformed or
    // non-web entry ends there too, since none of them passes isWebAddress().
    if (settings) {
        const QUrl stored(settings->value(key).toString().trimmed(), QUrl::StrictMode);
        if (isWebAddress(stored))
            return stored;
    }
    return QUrl(builtInBase(key));
}

QUrl bugReportUrl(const QSettings* settings)
{
    return webPageUrl(publicPageBase(settings, QLatin1String(bugReportServerKey)), QStringLiteral("/kelvra/index.php"),
                      {{QStringLiteral("show"), QStringLiteral("bugs")}});
}

QUrl webPageUrl(const QUrl& base, const QString& path, const QList<QPair<QString, QString>>& query)
{
    QUrl url = base;
    QString basePath = url.path();
    // Each path passed in begins with a slash, so trailing ones are cut from the base: "/mirror//"
    // plus "/sites/entrez" becomes "/mirror/sites/entrez".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    QUrlQuery items;
    // QUrlQuery leaves a "+" as it is, so names and values go in already encoded: "NAD+" is added
    // as "NAD%2B".
    for (const auto& item : query)
        items.addQueryItem(encoded(item.first), encoded(item.second));
    // Set as encoded text, so that the address equals the one parsed back
    // from the link (QUrl keeps the encoding it was given).
    url.setQuery(items.isEmpty() ? QString() : items.query(QUrl::FullyEncoded), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

QUrl compoundPageUrl(const Compound& compound, const QSettings* settings)
{
    if (compound.db == "MetaCyc")
        return metacycPage(compound.id, settings);
    if (compound.db == "KEGG")
        return keggPage(compound.id, settings);
    // Compounds from any other database are searched for by name, as their ids mean nothing to
    // this server.
    return webPageUrl(publicPageBase(settings, QLatin1String(compoundSearchServerKey)), QStringLiteral("/sites/entrez"),
                      {{QStringLiteral("db"), QStringLiteral("pccompound")},
                       {QStringLiteral("term"), QString::fromStdString(compound.name)}});
}

QUrl reactionPageUrl(const Reaction& reaction, const QSettings* settings)
{
    if (reaction.db == "MetaCyc")
        return metacycPage(reaction.id, settings);
    return keggPage(reaction.id, settings);
}

QString statusLink(const QUrl& url, const QString& text)
{
    if (url.isEmpty())
        return QString();
    const QString shown = text.isEmpty() ? QStringLiteral("Link") : text;
    // Both texts go into one arg() call, which fills the two places in a single pass. With chained
    // calls, the "%2" inside an encoded "%2B" of the address would be taken for the second
    // placeholder. HTML escaping comes last, turning the "&" between query items into "&amp;".
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown.toHtmlEscaped());
}

bool openExternalUrl(const QUrl& url)
{
    if (!isWebAddress(url)) {
        qWarning().nospace() << "openExternalUrl: refused to open " << url.toDisplayString()
                             << " (only http and https addresses are opened)";
        return false;
    }
    // True only means that the desktop accepted the request, not that the page loaded.
    return QDesktopServices::openUrl(url);
}

}  // namespace orbel
