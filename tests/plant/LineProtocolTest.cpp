// The line protocol's text, byte for byte, and the setup's requests.
#include "plant/LineProtocol.h"
#include "plant/HistorianSetup.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <cmath>
#include <limits>

// Checks text built from known names, numbers, samples and setups against literals. The first
// three tests go from single pieces (an escaped name, a float) up to a whole point, so a failure
// in an early test often explains one in a later test. The last two turn to HistorianSetup: what
// problem() reports, then the write URL and authorization it yields. The tests share no state and
// can run in any order.
TEST(LineProtocol, NamesAreEscapedAsTheProtocolReadsThem)
{
    struct Case
    {
        const char *text;
        const char *measurement;
        const char *tag;
        const char *string;
    };
    const Case cases[] = {
        {"plain", "plain", "plain", "\"plain\""},
        {"deg C", "deg\\ C", "deg\\ C", "\"deg C\""},
        {"a,b=c", "a\\,b=c", "a\\,b\\=c", "\"a,b=c\""},
        {"say \"hi\"", "say\\ \"hi\"", "say\\ \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "back\\slash", "back\\slash", "\"back\\\\slash\""},
        {"two\nlines", "two\\ lines", "two\\ lines", "\"two lines\""},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(lineMeasurement(text), QByteArray(c.measurement)) << c.text;
        EXPECT_EQ(lineTag(text), QByteArray(c.tag)) << c.text;
        EXPECT_EQ(lineString(text), QByteArray(c.string)) << c.text;
    }
    EXPECT_EQ(lineTag(QStringLiteral("m³/h")), QStringLiteral("m³/h").toUtf8());
}

TEST(LineProtocol, FloatsTakeTheirShortestExactFormAndInfinityIsLeftOut)
{
    // Exact equality is meant: the text must parse back to the same double. Cutting
    // 83.74999999999999 to fewer digits would give 83.75 and fail. A decimal comma would split the
    // field, since commas separate fields.
    for (const double v :
         {0.1, 11.2, 83.74999999999999, -0.65, 45.0, 1e-7, 1.7976931348623157e308}) {
        const QByteArray text = lineFloat(v);
        EXPECT_EQ(text.toDouble(), v) << text.constData();
        EXPECT_FALSE(text.contains(',')) << text.constData();
    }
    EXPECT_EQ(lineFloat(0.1), "0.1");
    EXPECT_EQ(lineFloat(45), "45");
    // An empty result stands for "no value"; the next test shows the whole field then dropping out
    // of the line.
    EXPECT_TRUE(lineFloat(std::numeric_limits<double>::infinity()).isEmpty());
    EXPECT_TRUE(lineFloat(std::nan("")).isEmpty());
}

TEST(LineProtocol, APointCarriesItsTagsFieldsAndMicroseconds)
{
    HistorianSample s;
    s.channel = 1;
    s.utcMicros = 1798107330123456;
    s.ad = 128;
    s.current = 12.1;
    s.value = 50.6;
    s.unit = QStringLiteral("%LEL");
    s.loopClass = LoopClass::SaturatedHigh;
    s.alarm = ChannelAlarm::Unacknowledged;
    // Channel index 1 is written as 2, counting from one. Integer fields carry an i suffix, and
    // tags and fields each stand in alphabetical order, so a new one must be slotted in, not
    // appended.
    EXPECT_EQ(historianLine(u"vantrel", u"site-7", s, 42),
              "vantrel,channel=2,class=saturated-high,station=site-7,unit=%LEL "
              "ad=128i,alarm=2i,current=12.1,seq=42i,value=50.6 1798107330123456");
    // An empty unit drops its tag and an infinite value its field, while a sequence of 0 is still
    // written.
    s.unit.clear();
    s.value = std::numeric_limits<double>::infinity();
    EXPECT_EQ(historianLine(u"plant floor", u"s", s, 0),
              "plant\\ floor,channel=2,class=saturated-high,station=s "
              "ad=128i,alarm=2i,current=12.1,seq=0i 1798107330123456");
}

TEST(HistorianSetup, ProblemsNameWhatIsMissingOrWrong)
{
    HistorianSetup ok;
    ok.enabled = true;
    ok.url = QStringLiteral("http://127.0.0.1:8086");
    ok.database = QStringLiteral("plant");
    ok.station = QStringLiteral("site-7");
    EXPECT_EQ(ok.problem(), QString());

    struct Case
    {
        std::function<void(HistorianSetup &)> change;
        const char *words;
    };
    // The baseline passes without a token, so a missing one counts as a problem just for V2, and
    // is reported there once organisation and bucket are set.
    const Case cases[] = {
        {[](HistorianSetup &s) { s.url.clear(); }, "URL is missing"},
        {[](HistorianSetup &s) { s.url = QStringLiteral("ftp://h:1"); }, "must be http"},
        {[](HistorianSetup &s) { s.url = QStringLiteral("http://u:p@h:8086"); },
         "must not hold a user or password"},
        {[](HistorianSetup &s) { s.database.clear(); }, "database is missing"},
        {[](HistorianSetup &s) { s.token = QStringLiteral("nocolon"); }, "user:password"},
        {[](HistorianSetup &s) { s.version = HistorianSetup::Version::V2; }, "organisation"},
        {[](HistorianSetup &s) {
             s.version = HistorianSetup::Version::V2;
             s.org = QStringLiteral("o");
             s.bucket = QStringLiteral("b");
         },
         "needs a token"},
        {[](HistorianSetup &s) { s.measurement = QStringLiteral(" "); }, "measurement"},
        {[](HistorianSetup &s) { s.station = QStringLiteral("a b"); }, "station name"},
    };
    for (const Case &c : cases) {
        // A fresh copy keeps one case's damage out of the next.
        HistorianSetup s = ok;
        c.change(s);
        EXPECT_TRUE(s.problem().contains(QLatin1String(c.words)))
            << c.words << ": " << s.problem().toStdString();
        // Once disabled, even a broken setup reports nothing.
        s.enabled = false;
        EXPECT_EQ(s.problem(), QString());
    }
}

TEST(HistorianSetup, RequestsOfBothVersions)
{
    HistorianSetup s;
    s.url = QStringLiteral("http://db.example:8086/influx/");
    // Unencoded, the & and = would split the name into a second query parameter.
    s.database = QStringLiteral("a&b=c");
    s.token = QStringLiteral("reader:pa:ss");
    EXPECT_EQ(s.writeUrl().toString(QUrl::FullyEncoded),
              "http://db.example:8086/influx/write?db=a%26b%3Dc&precision=u");
    EXPECT_EQ(s.authorization(), "Basic " + QByteArray("reader:pa:ss").toBase64());
    // The same object switches version; the base path /influx/ must survive in both, without a
    // doubled slash.
    s.version = HistorianSetup::Version::V2;
    s.org = QStringLiteral("my org");
    s.bucket = QStringLiteral("b+1");
    s.token = QStringLiteral("tok==");
    const QUrl u = s.writeUrl();
    EXPECT_EQ(u.path(), "/influx/api/v2/write");
    const QUrlQuery q(u);
    EXPECT_EQ(q.queryItemValue("org", QUrl::FullyDecoded), "my org");
    EXPECT_EQ(q.queryItemValue("bucket", QUrl::FullyDecoded), "b+1");
    EXPECT_EQ(q.queryItemValue("precision"), "us");
    EXPECT_EQ(s.authorization(), "Token tok==");
}
