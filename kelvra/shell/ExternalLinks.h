#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class Compound;
class QSettings;
class Reaction;

// Links from the workbench to web pages: addresses are built with QUrl and
// QUrlQuery from percent-encoded values, names put into a status-bar link are
// HTML-escaped, and only http and https addresses ever reach the browser.
namespace orbel {

// Settings keys of the base addresses (scheme and host) of the public database pages
inline constexpr char metacycServerKey[] = "metacyc_server_url";
inline constexpr char keggServerKey[] = "kegg_server_url";
inline constexpr char compoundSearchServerKey[] = "compound_search_server_url";
inline constexpr char bugReportServerKey[] = "bug_report_server_url";

// Base address stored under a key when it is an http or https address with a
// host, else the built-in one of that key (empty for an unknown key)
QUrl publicPageBase(const QSettings* settings, const QString& key);

// A page below a base address: its path followed by path, then the query
// items in order, every key and value percent-encoded (also "+", "&", "="
// and "#", which a server would read as a blank or a delimiter)
QUrl webPageUrl(const QUrl& base, const QString& path, const QList<QPair<QString, QString>>& query);

// Page of a compound: a MetaCyc or KEGG entry by id for compounds of those
// databases, a public compound search by name for any other
QUrl compoundPageUrl(const Compound& compound, const QSettings* settings);
// Page of a reaction: the MetaCyc entry for MetaCyc reactions, the KEGG entry otherwise
QUrl reactionPageUrl(const Reaction& reaction, const QSettings* settings);
// The bug-report page of the maker's web site
QUrl bugReportUrl(const QSettings* settings);

// Status-bar hyperlink "<a href=\"url\">text</a>" with the address and the
// text HTML-escaped; the text "Link" when text is empty; empty for an empty url
QString statusLink(const QUrl& url, const QString& text);

// Hands an http or https address to the desktop's browser; any other address
// is refused with a warning. The one way the workbench opens a web page.
bool openExternalUrl(const QUrl& url);

}  // namespace orbel
