// The messages' bytes, which the control room parses: the same in every locale.
#include "core/PublishPayload.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace {

// Each TEST_F gets its own object of this type, so the German default locale is set before every
// test body and the C locale after it. The destructor doesn't bring back an earlier default: it
// sets C whatever was there.
class Payload : public ::testing::Test
{
protected:
    // A decimal comma where the machine's locale would put one must not get in.
    Payload() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~Payload() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(Payload, ASampleInCompactJsonWithExactNumbersAndAnEscapedUnit)
{
    PublishedSample s;
    // The index counts from 0 and the topic from 1, so 1 here ends up as ch2. The payload carries
    // no channel of its own; only the topic tells it.
    s.channel = 1;
    // 11:15:30.123 in Berlin is 10:15:30.123 UTC.
    s.time = QDateTime(QDate(2026, 12, 24), QTime(11, 15, 30, 123),
                       QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    s.ad = 128;
    // The sum isn't the double nearest to 0.3, so it needs all 17 digits: 0.30000000000000004.
    // Rounding to 15 digits would print 0.3 and fail here.
    s.current = 0.1 + 0.2;
    s.value = 45;
    s.unit = QStringLiteral("°C \"in\"\\");
    s.loopClass = LoopClass::FailureHigh;
    s.alarm = ChannelAlarm::Unacknowledged;
    // The degree sign goes out as its two UTF-8 bytes. The literal is split after \xB0 because the
    // C that follows is a hex digit and would be taken into the escape.
    EXPECT_EQ(samplePayload(s, 42),
              QByteArray("{\"time\":\"2026-12-24T10:15:30.123Z\",\"seq\":42,\"ad\":128,"
                         "\"current\":0.30000000000000004,\"value\":45,"
                         "\"unit\":\"\xC2\xB0"
                         "C \\\"in\\\"\\\\\",\"class\":\"failure-high\","
                         "\"alarm\":\"unacknowledged\"}"));
    EXPECT_EQ(sampleTopic(QStringLiteral("site-7"), s.channel), "vantrel/site-7/ch2/sample");
}

TEST_F(Payload, NumbersReadBackAsTheSameDouble)
{
    struct Case
    {
        double value;
        const char *text;
    };
    // 83.74999999999999 must not become 83.75, and 1234567.5 gets neither grouping nor an
    // exponent. JSON has no NaN or infinity, so both are written as null.
    const Case cases[] = {
        {11.2, "11.2"},
        {-0.65, "-0.65"},
        {1234567.5, "1234567.5"},
        {83.74999999999999, "83.74999999999999"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(jsonNumber(c.value), c.text);
        // std::stod throws on "null", so only finite values are read back. It follows the C
        // library's locale, which QLocale::setDefault leaves alone, so the point is still
        // understood under the German default.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::stod(c.text), c.value) << c.text;
        }
    }
}

TEST_F(Payload, AnAlarmEventOfTheCardHasNoChannelNorValues)
{
    AlarmEvent event;
    event.type = AlarmEvent::Type::CardLost;
    event.time = QDateTime(QDate(2026, 12, 24), QTime(10, 0), Qt::UTC);
    event.what = QStringLiteral("Card lost");
    event.note = QStringLiteral("The card's helper stopped.");
    // With only type, time, what and note set, the channel, the numbers and the id come out as
    // null, but the unit as an empty string.
    EXPECT_EQ(alarmPayload(event, 3),
              QByteArray("{\"time\":\"2026-12-24T10:00:00.000Z\",\"seq\":3,\"channel\":null,"
                         "\"alarm\":\"Card lost\",\"kind\":\"card-lost\",\"value\":null,"
                         "\"unit\":\"\",\"current\":null,\"peak\":null,\"id\":null,"
                         "\"note\":\"The card's helper stopped.\"}"));
    // The same event is filled further, so its time stays. Channel index 0 is written as 1, and
    // the peak, not yet set, is still null.
    event.type = AlarmEvent::Type::Raised;
    event.channel = 0;
    event.what = QStringLiteral("Level 2");
    event.value = 40.5;
    event.unit = QStringLiteral("%LEL");
    event.current = 10.48;
    event.alarmId = 7;
    // An empty note drops its key altogether instead of writing null or an empty text, so the
    // object now ends with the id.
    event.note.clear();
    EXPECT_EQ(alarmPayload(event, 4),
              QByteArray("{\"time\":\"2026-12-24T10:00:00.000Z\",\"seq\":4,\"channel\":1,"
                         "\"alarm\":\"Level 2\",\"kind\":\"raised\",\"value\":40.5,"
                         "\"unit\":\"%LEL\",\"current\":10.48,\"peak\":null,\"id\":7}"));
    // What isn't set again carries over from the raised event: channel, name, unit and id 7. The
    // peak now appears as 47.5, beside the value of 34.4.
    event.type = AlarmEvent::Type::Cleared;
    event.value = 34.4;
    event.current = 9.5;
    event.peak = 47.5;
    EXPECT_EQ(alarmPayload(event, 5),
              QByteArray("{\"time\":\"2026-12-24T10:00:00.000Z\",\"seq\":5,\"channel\":1,"
                         "\"alarm\":\"Level 2\",\"kind\":\"cleared\",\"value\":34.4,"
                         "\"unit\":\"%LEL\",\"current\":9.5,\"peak\":47.5,\"id\":7}"));
}

} // namespace
