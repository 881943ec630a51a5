// The engine on its own, as the logger without a screen runs it: a scripted card, the
// recordings, their journals and the file, with no QApplication and no widget.
#include "core/Engine.h"
#include "core/CsvWriter.h"
#include "core/FileCopy.h"
#include "core/JournalStore.h"
#include "core/RecordingJournal.h"
#include "model/DateForm.h"
#include "model/NumberFormat.h"
#include "model/SettingsStore.h"
#include "model/Vantrel.h"
#include "support/FakeCardDriver.h"
#include "support/FaultFolders.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <functional>

namespace {

class EngineAlone : public ::testing::Test
{
protected:
    EngineAlone()
    {
        driver.openResult = 0;
        engine.startUp();
        engine.connectCard();
        engine.settle();
        EXPECT_TRUE(engine.isConnected());
    }

    // The card's inputs at tick i: both ends of the A/D range, and a dead band on input 2.
    static qint32 input1(int i) { return (i * 37) % 256; }
    // Runs from 97 to 103 and starts again after seven ticks, so neighbouring readings differ by 1
    // until the drop from 103 back to 97.
    static qint32 input2(int i) { return 100 + (i % 7) - 3; }

    void tick(int i)
    {
        // The ticks are the test's alone: with the steady clock moving, the schedule would
        // take ticks of its own.
        if (engine.isSampling())
            engine.programTimer(0);
        driver.readings = {0, input1(i), input2(i)};
        clock = clock.addMSecs(10);
        steady += 10;
        engine.sampleTimer_Timer();
    }

    // The marker for a file that cannot be opened keeps it from comparing equal to an empty one.
    QByteArray fileOf(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    FakeCardDriver driver;
    QDateTime clock{QDate(2026, 12, 21), QTime(14, 3, 7)};
    std::atomic<qint64> steady = 0; // read on the engine's threads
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
    Engine engine{services};
};

TEST_F(EngineAlone, RunsWithoutAnyWidget)
{
    EXPECT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
    // The interval plays no part in the other tests, which call the slot directly and step the
    // clock by 10 ms.
    EXPECT_EQ(engine.interval(), 1000);
    EXPECT_TRUE(engine.isSampling());
}

TEST_F(EngineAlone, RecordsTenThousandTicksAndExportsThemByteForByte)
{
    engine.model().stableTolerance = 5;
    engine.model().channels[1]->setHideVariations(true);
    engine.startRecording(0);
    engine.startRecording(1);
    constexpr int kTicks = 10000;
    const QDateTime first = clock.addMSecs(10);
    for (int i = 0; i < kTicks; ++i)
        tick(i);
    engine.stopRecording(0);
    engine.stopRecording(1);
    engine.settle(); // the journals' last lines

    // What the file must hold, worked out from the card's inputs alone.
    channel reference;
    reference.loadObject(0, store, services.locale); // the defaults: 225 ohm, 5 V, 0..100
    const QLocale &de = services.locale;
    auto expected = [&](int ch) {
        QByteArray bytes;
        qint16 held = 0;
        for (int i = 0; i < kTicks; ++i) {
            qint16 value = qint16(input1(i));
            if (ch == 1) {
                const qint16 reading = qint16(input2(i));
                if (reading <= held - 5 || reading >= held + 5)
                    held = reading;
                value = held;
            }
            reference.setValue(value);
            const QDateTime stamp = first.addMSecs(10 * qint64(i));
            bytes +=
                (QString::number(i) + QStringLiteral(";\"") + formatGeneralDate(stamp, de) +
                 QStringLiteral("\";") + QString::number(value) + QLatin1Char(';') +
                 formatGeneral(reference.getCurrent(), de) + QLatin1Char(';') +
                 formatGeneral(reference.getConversionValue(), de) + QStringLiteral(";%LEL\r\n"))
                    .toLocal8Bit();
        }
        return bytes;
    };
    for (int ch = 0; ch < kChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        const ChannelRecording &r = engine.recording(ch);
        ASSERT_EQ(r.samples(), kTicks);
        const QByteArray want = expected(ch);

        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ASSERT_EQ(writeCsv(r.log(), de, out).status, CsvStatus::Written);
        EXPECT_EQ(out.data(), want);
        // The journal on disk holds the very same lines.
        ASSERT_NE(r.journal(), nullptr);
        EXPECT_EQ(fileOf(r.journal()->dataPath()), want);
        // The summary kept up with the log.
        EXPECT_EQ(r.summary().count(), kTicks);
    }
}

TEST_F(EngineAlone, AJournalLeftBehindIsFoundAndReadBackWhole)
{
    QByteArray lines;
    QString base;
    {
        Engine crashed{services};
        crashed.startUp();
        crashed.connectCard();
        crashed.startRecording(1);
        for (int i = 0; i < 500; ++i) {
            driver.readings = {0, input1(i), input2(i)};
            clock = clock.addMSecs(10);
            crashed.sampleTimer_Timer();
        }
        crashed.settle(); // on disk, as far as the journal got
        lines = csvBytes(crashed.recording(1).log(), services.locale);
        base = crashed.recording(1).journal()->dataPath().chopped(4);
        // Gone without a stop or a save, as a killed program goes.
    }

    const QStringList left = journalsLeftBehind(services.journalFolder);
    ASSERT_EQ(left, QStringList{base});
    {
        LeftJournal journal(left[0]);
        ASSERT_FALSE(journal.heldElsewhere());
        ASSERT_TRUE(journal.header().has_value());
        EXPECT_EQ(journal.header()->channel, 1);
        EXPECT_EQ(journal.header()->unit, "%LEL");
        EXPECT_EQ(journal.samples(), 500);
        EXPECT_EQ(journal.salvage().damaged, 0);
        EXPECT_EQ(journal.lines(), lines);
        journal.remove();
    }
    EXPECT_TRUE(journalsLeftBehind(services.journalFolder).isEmpty());
}

TEST_F(EngineAlone, ALiveJournalCutShortOrReplacedIsWrittenAnewInFull)
{
    engine.startRecording(0);
    for (int i = 0; i < 50; ++i)
        tick(i);
    engine.settle();
    const QString path = engine.recording(0).journal()->dataPath();
    // A file cut short is found at the next write; one replaced by another of the same
    // name once its name is looked up again, at most a second later.
    const struct
    {
        const char *what;
        std::function<void()> harm;
        qint64 foundWithin;
    } harms[] = {
        {"truncated to 0", [&] { QFile(path).resize(0); }, 0},
        {"cut in a line", [&] { QFile(path).resize(QFileInfo(path).size() / 2 - 3); }, 0},
        {"replaced by another file",
         [&] {
             QFile::remove(path);
             QFile other(path);
             ASSERT_TRUE(other.open(QIODevice::WriteOnly));
             other.write("something else entirely\r\n");
         },
         RecordingJournal::kSyncWithin},
    };
    int ticks = 50;
    for (const auto &h : harms) {
        SCOPED_TRACE(h.what);
        h.harm();
        steady += h.foundWithin;
        tick(ticks++);
        engine.settle();
        EXPECT_EQ(fileOf(path), csvBytes(engine.recording(0).log(), services.locale));
        EXPECT_FALSE(engine.recording(0).journal()->failed());
    }
}

TEST_F(EngineAlone, ARecordingThatCannotComputeItsSamplesLeavesTheOtherRecording)
{
    engine.startRecording(0);
    engine.startRecording(1);
    // With no resistance there is no current to compute from the voltage. Channel 0 then logs
    // nothing, while the tick still completes, is announced by `ticked`, and reaches channel 1.
    engine.model().channels[0]->setResistance(0);
    int ticked = 0;
    QObject::connect(&engine, &Engine::ticked, [&] { ++ticked; });
    for (int i = 0; i < 3; ++i)
        tick(i);
    EXPECT_EQ(ticked, 3);
    EXPECT_EQ(engine.recording(0).samples(), 0);
    EXPECT_EQ(engine.recording(1).samples(), 3);
}

TEST_F(EngineAlone, OnlyAFinishedJournalLevelWithItsLogIsOfferedForCopying)
{
    ChannelRecording &r = engine.recording(0);
    int ticks = 0;
    auto record = [&](int n) {
        engine.startRecording(0);
        for (int i = 0; i < n; ++i)
            tick(ticks++);
    };
    const struct
    {
        const char *what;
        std::function<void()> act;
        bool offered;
    } cases[] = {
        {"recording", [&] { record(20); }, false},
        {"stopped",
         [&] {
             record(20);
             engine.stopRecording(0);
         },
         true},
        {"written anew after it was replaced",
         [&] {
             record(20);
             engine.settle();
             const QString path = r.journal()->dataPath();
             QFile::remove(path);
             QFile other(path);
             ASSERT_TRUE(other.open(QIODevice::WriteOnly));
             other.write("something else\r\n");
             other.close();
             steady += RecordingJournal::kSyncWithin;
             tick(ticks++);
             engine.stopRecording(0);
         },
         true},
        {"cleared",
         [&] {
             record(20);
             engine.stopRecording(0);
             r.clear();
         },
         false},
        {"put aside",
         [&] {
             record(20);
             engine.stopRecording(0);
             r.forget();
         },
         false},
        {"failed on a full disk",
         [&] {
             FullFolder full(services.journalFolder);
             record(0);
             engine.settle(); // its files made before the disk runs full
             full.fill();
             for (int i = 0; i < 5000 && r.journal()->isWriting(); ++i) {
                 tick(ticks++);
                 engine.settle();
             }
             EXPECT_TRUE(r.journal()->failed());
             full.lift();
             tick(ticks++);
             engine.stopRecording(0);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        const std::optional<FileStamp> stamp = r.completeJournal(services.locale);
        ASSERT_EQ(stamp.has_value(), c.offered);
        if (!stamp)
            continue;
        // The file as it is on disk, holding the export's bytes in the journal's locale only.
        const std::optional<FileStamp> onDisk = stampFile(r.journal()->dataPath());
        ASSERT_TRUE(onDisk.has_value());
        EXPECT_EQ(stamp->path, onDisk->path);
        EXPECT_EQ(stamp->device, onDisk->device);
        EXPECT_EQ(stamp->inode, onDisk->inode);
        EXPECT_EQ(stamp->size, onDisk->size);
        EXPECT_EQ(fileOf(stamp->path), csvBytes(r.log(), services.locale));
        EXPECT_FALSE(r.completeJournal(QLocale::c()).has_value());
    }
}

// The form chosen while a recording runs is for the next one: the running recording, its
// journal (written anew in full after it was replaced too) and the file it offers for
// copying keep the form it started with.
TEST_F(EngineAlone, ARecordingKeepsTheCsvFormItStartedWith)
{
    const CsvForm iso{StampForm::Iso, true};
    ChannelRecording &r = engine.recording(0);
    engine.setCsvForm(iso);
    engine.startRecording(0);
    engine.setCsvForm({});
    for (int i = 0; i < 5; ++i)
        tick(i);
    engine.settle();
    const QString path = r.journal()->dataPath();
    QFile::remove(path);
    QFile(path).open(QIODevice::WriteOnly);
    steady += RecordingJournal::kSyncWithin;
    tick(5);
    engine.stopRecording(0);
    EXPECT_EQ(r.csvForm(), iso);
    const std::optional<FileStamp> stamp = r.completeJournal(services.locale, iso);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(fileOf(stamp->path), csvBytes(r.log(), services.locale, iso));
    EXPECT_TRUE(
        fileOf(stamp->path).startsWith(CsvWriter::headerLine() + "0;\"2026-12-21 14:03:07.010"));
    EXPECT_FALSE(r.completeJournal(services.locale).has_value()); // not the desktop form's file

    engine.startRecording(0); // the next one takes the form chosen meanwhile
    tick(6);
    engine.stopRecording(0);
    EXPECT_EQ(r.csvForm(), CsvForm{});
    ASSERT_TRUE(r.completeJournal(services.locale).has_value());
    EXPECT_EQ(fileOf(r.journal()->dataPath()), csvBytes(r.log(), services.locale));
}

} // namespace
