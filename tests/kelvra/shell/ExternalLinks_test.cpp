/*
 * Checks how compounds and reactions become web addresses, how those become status bar links, and
 * which addresses are passed on to the browser. Page addresses are built from the record's db plus
 * its id or name, on a host that is built in or read from the settings. The tests compare complete
 * encoded strings, because one wrongly encoded character changes what the remote page receives.
 */
#include "ExternalLinks.h"

#include "Compound.h"
#include "Reaction.h"
#include "WorkbenchSettings.h"

#include "BrowserCatcher.h"
#include "GuiTest.h"

#include <gtest/gtest.h>

#include <QTextDocumentFragment>
#include <QUrlQuery>

using namespace orbel;

namespace {

// The href of a status link as the label hands it back when clicked
QString hrefOf(const QString& html)
{
    // The 6 is the length of href=" and moves start to the first character of the address. The
    // address has its own quotes percent-encoded, so the next quote ends the attribute.
    const int start = html.indexOf(QLatin1String("href=\"")) + 6;
    const int end = html.indexOf(QLatin1Char('"'), start);
    // Parsing the piece as HTML turns entities such as &amp; back into plain characters.
    return QTextDocumentFragment::fromHtml(html.mid(start, end - start)).toPlainText();
}

}  // namespace

// MetaCyc and KEGG compounds are looked up by id, while other databases fall back to a search for
// the compound name. Reserved characters must be encoded, or an id such as C1&x=2 would add a
// second query parameter instead of staying one value.
TEST(ExternalLinks, CompoundAndReactionPages)
{
    struct Case {
        const char* db;
        const char* id;
        const char* name;
        const char* url;
    } cases[] = {
        {"MetaCyc", "GLC", "glucose", "https://metacyc.org/ECOLI/NEW-IMAGE?type=NIL&object=GLC"},
        {"KEGG", "C00031", "glucose", "https://www.kegg.jp/dbget-bin/www_bget?C00031"},
        {"HMDB", "HMDB0000122", "glucose", "https://www.ncbi.nlm.nih.gov/sites/entrez?db=pccompound&term=glucose"},
        {"KNOWNS", "x", "NAD+ & \"2\" <b>", "https://www.ncbi.nlm.nih.gov/sites/entrez?db=pccompound&term="
                                           "NAD%2B%20%26%20%222%22%20%3Cb%3E"},
        {"MetaCyc", "a&b=c#d", "n", "https://metacyc.org/ECOLI/NEW-IMAGE?type=NIL&object=a%26b%3Dc%23d"},
        {"KEGG", "C1&x=2", "n", "https://www.kegg.jp/dbget-bin/www_bget?C1%26x%3D2"},
    };
    for (const Case& c : cases) {
        Compound compound(c.id, c.name, "", 0);
        compound.db = c.db;
        const QUrl url = compoundPageUrl(compound, nullptr);
        // FullyEncoded keeps the percent codes visible; the default form of toString may show some
        // of them decoded.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), c.url) << c.db << " " << c.id;
    }

    // The values come back exactly from the query.
    Compound odd("id", "a\"b&c<d>e+f g%h=i#j", "", 0);
    odd.db = "other";
    const QUrlQuery query(compoundPageUrl(odd, nullptr));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("term"), QUrl::FullyDecoded).toStdString(), odd.name);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("db")), QStringLiteral("pccompound"));

    // Reactions have no name search: a db that is neither MetaCyc nor KEGG still leads to the KEGG
    // page with the reaction's id.
    Reaction metacyc, kegg, other;
    metacyc.db = "MetaCyc";
    metacyc.id = "RXN-1";
    kegg.db = "KEGG";
    kegg.id = "R00299";
    other.db = "HMDB";
    other.id = "R01";
    EXPECT_EQ(reactionPageUrl(metacyc, nullptr).toString(),
              QStringLiteral("https://metacyc.org/ECOLI/NEW-IMAGE?type=NIL&object=RXN-1"));
    EXPECT_EQ(reactionPageUrl(kegg, nullptr).toString(),
              QStringLiteral("https://www.kegg.jp/dbget-bin/www_bget?R00299"));
    EXPECT_EQ(reactionPageUrl(other, nullptr).toString(),
              QStringLiteral("https://www.kegg.jp/dbget-bin/www_bget?R01"));
}

TEST(ExternalLinks, PagesBelowABaseAddress)
{
    // The base brings a path ending in a slash, a query and a fragment. The path is kept and
    // joined with a single slash; the old query and the fragment are dropped.
    const QUrl base(QStringLiteral("https://example.org/mirror/?old=1#top"));
    EXPECT_EQ(webPageUrl(base, QStringLiteral("/page"), {}).toString(), QStringLiteral("https://example.org/mirror/page"));
    EXPECT_EQ(webPageUrl(base, QStringLiteral("/page"), {{QStringLiteral("a b"), QStringLiteral("1+1=2")}})
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://example.org/mirror/page?a%20b=1%2B1%3D2"));
}

TEST(ExternalLinks, HostsAreSettings)
{
    auto settings = openSettings();
    Compound kegg("C00031", "glucose", "", 0);
    kegg.db = "KEGG";
    struct Case {
        const char* stored;
        const char* url;
    } cases[] = {
        {"http://kegg.mirror.example:8080", "http://kegg.mirror.example:8080/dbget-bin/www_bget?C00031"},
        {"https://mirror.example/kegg/", "https://mirror.example/kegg/dbget-bin/www_bget?C00031"},
        // Anything but an http or https address falls back to the built-in host.
        {"javascript:alert(1)", "https://www.kegg.jp/dbget-bin/www_bget?C00031"},
        {"file:///etc", "https://www.kegg.jp/dbget-bin/www_bget?C00031"},
        {"", "https://www.kegg.jp/dbget-bin/www_bget?C00031"},
    };
    for (const Case& c : cases) {
        // The same settings object serves all cases, so each stored value replaces the one before
        // and must be picked up by the next call. A port or path prefix is kept.
        settings->setValue(QLatin1String(keggServerKey), QString::fromLatin1(c.stored));
        EXPECT_EQ(compoundPageUrl(kegg, settings.get()).toString().toStdString(), c.url) << c.stored;
    }
}

// Two encodings are stacked here. The address percent-encodes the name, then the & between its
// parameters becomes &amp; for HTML. The visible text is only HTML-escaped, so the name shows as
// text and adds no tags to the label.
TEST(ExternalLinks, StatusLinksAreEscaped)
{
    Compound odd("id", "x\"><script>alert('&')</script>", "", 0);
    odd.db = "other";
    const QUrl url = compoundPageUrl(odd, nullptr);
    const QString html = statusLink(url, QString::fromStdString(odd.name));
    EXPECT_EQ(html.toStdString(),
              "<a href=\"https://www.ncbi.nlm.nih.gov/sites/entrez?db=pccompound&amp;term="
              "x%22%3E%3Cscript%3Ealert%28%27%26%27%29%3C%2Fscript%3E\">"
              "x&quot;&gt;&lt;script&gt;alert('&amp;')&lt;/script&gt;</a>");
    // The label hands back the address the link was made of.
    EXPECT_EQ(QUrl(hrefOf(html)), url);

    // An empty text is replaced by the word Link, so there is still something to click.
    EXPECT_EQ(statusLink(QUrl(QStringLiteral("https://example.org/bug")), QString()),
              QStringLiteral("<a href=\"https://example.org/bug\">Link</a>"));
    // An empty address gives no link at all, even when there is a text.
    EXPECT_TRUE(statusLink(QUrl(), QStringLiteral("text")).isEmpty());
}

TEST(ExternalLinks, OnlyWebAddressesReachTheBrowser)
{
    // Records the addresses handed to the browser, so the test can look at them afterwards.
    BrowserCatcher browser;
    // The scheme is compared regardless of case, as QUrl stores it in lower case. An http address
    // without a host is refused like an empty one.
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://www.kegg.jp/dbget-bin/www_bget?C00031", true},
        {"http://example.org/a?b=c%26d", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
        {"http://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        browser.opened.clear();
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(openExternalUrl(url), c.opened) << c.url;
        if (c.opened) {
            // Has to stop the test on failure, since at(0) needs an entry to read.
            ASSERT_EQ(browser.opened.size(), 1) << c.url;
            EXPECT_EQ(browser.opened.at(0), url) << c.url;
        } else {
            EXPECT_TRUE(browser.opened.isEmpty()) << c.url;
        }
    }
}
