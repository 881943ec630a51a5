// The logger's files as the engine hands its logs over: at local midnight by the clock it
// is given, and by size; every sample in exactly one file, each file's indices from 0.
#include "card/SimulatedCardDriver.h"
#include "core/CsvWriter.h"
#include "core/Engine.h"
#include "core/JournalFormat.h"
#include "core/RecordingJournal.h"
#include "logger/LogFolder.h"
#include "model/DateForm.h"
#include "model/SettingsStore.h"
#include "model/Vantrel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <vector>

namespace {

struct Written
{
    QString name;
    QByteArray bytes;
};

// Both ways the journals can stand at a hand-over: without threads each is level with its
// log at every tick, so the hand-over has nothing to catch up; with the program's threads a
// journal may still lag behind and takes the rest from the log handed over.
class Rotation : public ::testing::TestWithParam<bool>
{
protected:
    explicit Rotation(QDateTime start = QDateTime(QDate(2026, 12, 24), QTime(23, 59, 59, 950)))
        : clock(start)
    {
    }

    void SetUp() override
    {
        engine = std::make_unique<Engine>(services, EngineOptions{.threads = GetParam()});
        engine->startUp();
        engine->programTimer(0); // ticks by hand only
        for (int i = 0; i < kChannelCount; ++i)
            QObject::connect(&engine->recording(i), &ChannelRecording::handedOver, engine.get(),
                             [this](const std::shared_ptr<HandedOverLog> &log) { take(*log); });
        engine->connectCard();
        engine->settle();
        ASSERT_EQ(folder.check(), QString());
    }

    void take(HandedOverLog &log)
    {
        // The journal was finished level with the log: it held every line when handed over.
        ASSERT_TRUE(log.journal);
        EXPECT_FALSE(log.journal->failed()) << log.journal->error().toStdString();
        EXPECT_EQ(log.journal->lines(), log.log->getUBound());
        QFile data(log.journal->dataPath());
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        EXPECT_TRUE(data.readAll() == csvBytes(*log.log, services.locale));

        const LogFolder::Written w = folder.commit(log);
        ASSERT_TRUE(w.ok()) << w.error.toStdString();
        EXPECT_FALSE(log.log) << "the log is let go once its file is written";
        QFile file(w.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        files[log.channel].push_back({QFileInfo(w.path).fileName(), file.readAll()});
        stopped += log.nextStarted.isValid() ? 0 : 1;
    }

    void tick()
    {
        clock = clock.addMSecs(10);
        steady += 10;
        engine->sampleTimer_Timer();
    }

    void stopAndWait()
    {
        for (int i = 0; i < kChannelCount; ++i)
            engine->stopAndHandOver(i);
        engine->settle(); // the journals' parts of the hand-overs, and their files written
        ASSERT_EQ(stopped, kChannelCount);
    }

    // The lines of one channel's files, one after the other: the A/D value of each, and a
    // check that each file's indices run from 0 without a gap.
    std::vector<int> valuesOf(int channel)
    {
        std::vector<int> values;
        for (const Written &w : files[channel]) {
            SCOPED_TRACE(w.name.toStdString());
            const QList<QByteArray> lines = w.bytes.split('\n');
            EXPECT_TRUE(lines.back().isEmpty()) << "the file ends in a whole line";
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QList<QByteArray> fields = lines[i].split(';');
                EXPECT_EQ(fields.size(), 6);
                EXPECT_EQ(fields[0].toLongLong(), i);
                values.push_back(fields[2].toInt());
            }
        }
        return values;
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    SimulatedCardDriver driver = SimulatedCardDriver::ramp();
    QDateTime clock;
    std::atomic<qint64> steady = 0; // read on the journals' threads
    Services services{
        .driver = &driver,
        .store = &store,
        .locale = QLocale(QLocale::German, QLocale::Germany),
        .now = [this] { return clock; },
        .programFolder = dir.filePath(QStringLiteral("program")),
        .parametersFallback = dir.filePath(QStringLiteral("parameters.ini")),
        .journalFolder = dir.filePath(QStringLiteral("journals")),
        .steadyClock = [this] { return steady.load(); },
    };
    LogFolder folder{dir.filePath(QStringLiteral("files")), services.locale};
    std::unique_ptr<Engine> engine;
    std::map<int, std::vector<Written>> files;
    int stopped = 0; // logs handed over by a stop
};

TEST_P(Rotation, AtMidnightTheFirstSampleOfTheNewDayBeginsTheNextFile)
{
    engine->setRotation({.atMidnight = true});
    engine->startRecording(0);
    engine->startRecording(1);
    // 23:59:59.960 .. 00:00:00.100 and on: four samples before midnight.
    for (int i = 0; i < 20; ++i)
        tick();
    stopAndWait();

    for (int ch = 0; ch < kChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_EQ(files[ch].size(), 2u);
        EXPECT_EQ(files[ch][0].name, QStringLiteral("CH%1_20261224-235959.CSV").arg(ch + 1));
        EXPECT_EQ(files[ch][1].name, QStringLiteral("CH%1_20261225-000000.CSV").arg(ch + 1));
        EXPECT_EQ(files[ch][0].bytes.count('\n'), 4);
        EXPECT_TRUE(files[ch][0].bytes.contains("\"24.12.2026 23:59:59\""));
        // Midnight itself shows as the date alone.
        EXPECT_TRUE(files[ch][1].bytes.startsWith("0;\"25.12.2026\";"))
            << files[ch][1].bytes.left(40).data();
        const std::vector<int> values = valuesOf(ch);
        ASSERT_EQ(values.size(), 20u) << "no sample lost or doubled at midnight";
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(values[std::size_t(i)], driver.valueAt(ch + 1, i)) << i;
    }
    EXPECT_TRUE(QDir(services.journalFolder).entryList({"*.csv"}, QDir::Files).isEmpty())
        << "each journal goes once its file is written";
}

TEST_P(Rotation, BySizeNoFileGrowsPastItAndEverySampleIsInOne)
{
    constexpr qint64 kMax = 1000;
    engine->setRotation({.atMidnight = false, .maxBytes = kMax});
    clock = QDateTime(QDate(2026, 12, 24), QTime(12, 0));
    engine->startRecording(0);
    engine->startRecording(1);
    constexpr int kTicks = 300;
    for (int i = 0; i < kTicks; ++i)
        tick();
    EXPECT_GT(engine->logBytes(0), 0);
    EXPECT_LE(engine->logBytes(0), kMax);
    stopAndWait();

    for (int ch = 0; ch < kChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_GE(files[ch].size(), 10u);
        for (std::size_t f = 0; f < files[ch].size(); ++f) {
            EXPECT_LE(files[ch][f].bytes.size(), kMax) << files[ch][f].name.toStdString();
            // Full: its next line, the next file's first with this file's next index, did
            // not fit.
            if (f + 1 < files[ch].size()) {
                const QByteArray &next = files[ch][f + 1].bytes;
                const qsizetype firstLine = next.indexOf('\n') + 1;
                const QByteArray nextLine =
                    QByteArray::number(files[ch][f].bytes.count('\n')) +
                    next.mid(next.indexOf(';'), firstLine - next.indexOf(';'));
                EXPECT_GT(files[ch][f].bytes.size() + nextLine.size(), kMax);
            }
        }
        // Files begun in the same second keep apart.
        EXPECT_EQ(files[ch][0].name, QStringLiteral("CH%1_20261224-120000.CSV").arg(ch + 1));
        EXPECT_EQ(files[ch][1].name, QStringLiteral("CH%1_20261224-120000_2.CSV").arg(ch + 1));
        const std::vector<int> values = valuesOf(ch);
        ASSERT_EQ(values.size(), std::size_t(kTicks));
        for (int i = 0; i < kTicks; ++i)
            EXPECT_EQ(values[std::size_t(i)], driver.valueAt(ch + 1, i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, Rotation, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Threads" : "OneThread"; });

} // namespace
