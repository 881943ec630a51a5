// vantrel-logger writing into a real influxd: its options, and what a killed run kept in
// its outbox while the database was down is there once, with everything of the next run's
// files, after the restart.
#include "core/PublishOutbox.h"
#include "logger/LoggerOptions.h"
#include "support/Influxd.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>
#include <set>

#ifndef _WIN32
#include "LoggerProcess.h"

#include <sys/stat.h>

namespace {

// Each case adds its arguments to a base that holds a folder and a station, so the refusal comes
// from the historian options or from what the case overrides.
TEST(LoggerHistorianOptions, WrongCombinationsAreRefusedNamingTheOption)
{
    QTemporaryDir dir;
    const QString token = dir.filePath("token");
    {
        QFile f(token);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("admin:secret\n");
    }
    ::chmod(QFile::encodeName(token).constData(), 0600);
    // The same token under a mode others can read. As the contents are equal, only the permissions
    // can make this copy fail where the 0600 file passes.
    const QString open = dir.filePath("open-token");
    QFile::copy(token, open);
    ::chmod(QFile::encodeName(open).constData(), 0644);
    const QStringList base{"--folder", dir.filePath("f"), "--station", "s1"};
    // The configuration path names no file and the lookup answers a null string for every name, so
    // the outcome rests on the arguments alone.
    auto read = [&](const QStringList &more) {
        return readLoggerOptions(base + more, dir.filePath("absent.conf"),
                                 [](const char *) { return QString(); });
    };
    struct Case
    {
        QStringList args;
        const char *starts;
    };
    // Only the start of each message is compared, so its option name is fixed while the rest may
    // be reworded. The last case gives --station a second time: "a b" has to win over the base's
    // "s1" to be refused.
    const Case cases[] = {
        {{"--influx-db", "plant"}, "influx-db: needs --influx-url"},
        {{"--influx-url", "http://h:8086"}, "influx-url: needs --influx-db"},
        {{"--influx-url", "http://h:8086", "--influx-db", "p", "--influx-org", "o"},
         "influx-db: either a 1.x database"},
        {{"--influx-url", "http://h:8086", "--influx-org", "o"}, "influx-bucket: missing"},
        {{"--influx-url", "http://h:8086", "--influx-org", "o", "--influx-bucket", "b"},
         "influx-token-file: missing"},
        {{"--influx-url", "http://admin:pw@h:8086", "--influx-db", "p"},
         "influx-url: The historian's URL must not hold a user or password"},
        {{"--influx-url", "http://h:8086", "--influx-db", "p", "--influx-token-file", open},
         "influx-token-file: "},
        {{"--influx-url", "http://h:8086", "--influx-db", "p", "--station", "a b"}, "station: "},
    };
    for (const Case &c : cases) {
        const OptionsOutcome got = read(c.args);
        EXPECT_FALSE(got.options) << c.starts;
        EXPECT_TRUE(got.error.startsWith(QLatin1String(c.starts)))
            << c.starts << " <- " << got.error.toStdString();
        EXPECT_FALSE(got.error.contains("secret"));
    }
    // A space is accepted in the measurement, unlike in the station, and the token comes back
    // without the newline that ends its file.
    const OptionsOutcome ok =
        read({"--influx-url", "http://h:8086", "--influx-db", "p", "--influx-token-file", token,
              "--influx-measurement", "line 4"});
    ASSERT_TRUE(ok.options) << ok.error.toStdString();
    EXPECT_TRUE(ok.options->historian.enabled);
    EXPECT_EQ(ok.options->historian.token, "admin:secret");
    EXPECT_EQ(ok.options->historian.station, "s1");
    EXPECT_EQ(ok.options->historian.measurement, "line 4");
    EXPECT_EQ(ok.options->historian.problem(), QString());
    EXPECT_FALSE(read({}).options->historian.enabled);
}

class LoggerHistorian : public LoggerProcess
{
protected:
    void SetUp() override
    {
        if (!Influxd::available())
            GTEST_SKIP() << "no /usr/bin/influxd (package influxdb)";
    }

    // Both runs get these same arguments, so the second one sends to the database the first could
    // not reach. "plant" has to match the name the test creates.
    QStringList writeTo(const Influxd &db) const
    {
        return {"--simulate", "ramp",         "--interval", "10",          "--station",
                "s1",         "--influx-url", db.url(),     "--influx-db", "plant"};
    }

    // The channel's files, oldest first.
    std::vector<QByteArray> filesOf(int channel) const
    {
        std::vector<QByteArray> out;
        // The map iterates by file name, so the order holds because the names sort by time.
        // Channel 0 is matched as "CH1_".
        for (const auto &[name, bytes] : filesWritten())
            if (name.startsWith(QStringLiteral("CH%1_").arg(channel + 1)))
                out.push_back(bytes);
        return out;
    }
};

// As the file writes a number: one decimal, a half away from zero, shortest form.
QByteArray fileNumber(double value)
{
    // 0.25 becomes 2.5, rounds to 3 and gives 0.3; -0.25 gives -0.3.
    const double rounded = std::round(value * 10.0) / 10.0;
    // -0.04 rounds to negative zero, which equals 0 and is replaced so that no "-0" is printed.
    // 'g' drops trailing zeros: 12.0 is "12".
    return QByteArray::number(rounded == 0 ? 0.0 : rounded, 'g', 15);
}

TEST_F(LoggerHistorian, AKilledRunsWaitingSamplesAreThereOnceWithTheNextRunsFiles)
{
    Influxd db(root.filePath("influx")); // not started yet: its port answers nothing
    start(writeTo(db));
    waitForJournals(100);
    // SIGKILL can't be caught, so no stop code runs and the journals and outbox stay as they were
    // at that moment.
    ASSERT_EQ(::kill(pid_t(logger.processId()), SIGKILL), 0);
    ASSERT_TRUE(logger.waitForFinished(10000));

    // What the outbox holds, read from a copy: opening it would rewrite its position.
    const QString kept = root.filePath("outbox-copy");
    QDir().mkpath(kept);
    const QDir outboxDir(root.filePath("state/journals/historian-outbox"));
    for (const QString &name : outboxDir.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(outboxDir.filePath(name), kept + "/" + name));
    std::array<std::set<QByteArray>, 2> waiting;
    {
        PublishOutbox outbox(kept);
        ASSERT_EQ(outbox.open(), QString());
        while (auto entry = outbox.next())
            waiting[entry->topic == "ch1" ? 0 : 1].insert(entry->payload);
    }
    ASSERT_GE(waiting[0].size(), 50u);
    ASSERT_GE(waiting[1].size(), 50u);

    ASSERT_TRUE(db.start()) << qPrintable(db.output());
    ASSERT_EQ(db.query("CREATE DATABASE plant"), 200);
    // Taken before the restart, while the folder holds just the killed run's journals; the wait
    // below then counts lines of the new run only.
    const QStringList old = journalsLeftBehind(journals());
    start(writeTo(db));
    waitForJournals(50, old);
    terminate();

    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        // InfluxQL puts the time first and sorts by it, so a row is time, ad, seq, value at 0 to
        // 3.
        const QJsonArray rows = db.select(
            "plant",
            QStringLiteral("SELECT ad, seq, value FROM vantrel WHERE channel='%1'").arg(ch + 1));
        std::set<qint64> seqs;
        for (const QJsonValue &r : rows)
            seqs.insert(r.toArray().at(2).toInteger());
        EXPECT_EQ(qint64(seqs.size()), qint64(rows.size())) << "a sample twice";
        // Each waiting point by its seq, as it was kept.
        for (const QByteArray &line : waiting[size_t(ch)]) {
            // The "i" after the digits is line protocol's mark of an integer field.
            const QRegularExpressionMatch m =
                QRegularExpression(",seq=(\\d+)i").match(QString::fromUtf8(line));
            ASSERT_TRUE(m.hasMatch());
            EXPECT_TRUE(seqs.count(m.captured(1).toLongLong())) << "lost: " << line.data();
        }
        // The second run's file, line for line, is the last of the points.
        const std::vector<QByteArray> files = filesOf(ch);
        ASSERT_EQ(files.size(), 2u) << out.data();
        QList<QByteArray> lines = files[1].trimmed().split('\n');
        ASSERT_GE(rows.size(), lines.size());
        const qsizetype first = rows.size() - lines.size();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Fields 2 and 4 are the A/D reading and the value. The value is compared as text,
            // hence fileNumber on the database's number.
            const QList<QByteArray> f = lines[i].trimmed().replace('"', "").split(';');
            const QJsonArray r = rows.at(first + i).toArray();
            ASSERT_GE(f.size(), 5) << lines[i].data();
            EXPECT_EQ(f[2].toInt(), r.at(1).toInt()) << "line " << i;
            EXPECT_EQ(f[4], fileNumber(r.at(3).toDouble())) << "line " << i;
            // Ends at the first line that differs, as a shift by one would otherwise report every
            // line after it.
            if (HasFailure())
                return;
        }
        // Numbering has to go on across the restart: with 80 points waiting, the second run's
        // first seq is at least 80.
        EXPECT_GE(rows.at(first).toArray().at(2).toInteger(), qint64(waiting[size_t(ch)].size()));
    }
    EXPECT_FALSE(out.contains("secret"));
}

} // namespace
#endif
