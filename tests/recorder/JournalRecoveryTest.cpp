// What the next start offers of the journals left behind, and what each answer does.
#include "recorder/JournalRecovery.h"
#include "core/CsvWriter.h"
#include "core/FileLock.h"
#include "core/RecordingJournal.h"
#include "model/DateForm.h"
#include "model/Vantrel.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

const QLocale kGerman(QLocale::German, QLocale::Germany);

// Each test leaves journals in the folder, queues the operator's answers, runs the recovery as a
// program start would, and then checks the messages shown and the files that remain.
class Recovery : public ::testing::Test
{
protected:
    QString folder() const { return t.services.journalFolder; }
    QStringList files() const
    {
        // Hidden files are listed too, so that no leftover of any kind escapes the checks for an
        // empty folder. Sorting by name lets the tests compare whole lists.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void append(const QString &path, const QByteArray &bytes)
    {
        // Append mode creates a file that is not there, so this also writes a new header or a
        // whole journal by hand.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    }

    // A journal of `n` samples of channel index `channel`, left as a kill leaves it; its
    // path without a suffix. `expected` receives the export of the same samples.
    QString leave(int n, qint16 channel = 0, int startSecond = 7, QByteArray *expected = nullptr)
    {
        const QDateTime started(QDate(2026, 12, 21), QTime(14, 3, startSecond));
        RecordingJournal journal(kGerman);
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(journal.open(folder(), {channel, started, kGerman.name(), "%LEL"}));
        // The same samples go into a log in memory, whose export is the reference for what a
        // recovered file must contain.
        Vantrel log;
        for (int i = 0; i < n; ++i) {
            // One sample a second from the start: with startSecond 7, sample 9 is stamped
            // 14:03:16.
            const double stamp = toOleDate(started.addSecs(i));
            log.addLogLine(stamp, qint16(i), 4 + i / 10.0, i * 0.5, QStringLiteral("%LEL"));
            journal.append(stamp, qint16(i), 4 + i / 10.0, i * 0.5, QStringLiteral("%LEL"));
        }
        if (expected)
            *expected = csvBytes(log, kGerman);
        // Without ".csv", so that callers can add .csv, .info or .lock.
        return journal.dataPath().chopped(4);
    }

    // The channel comes as text because it is either the number the operator sees, index plus one,
    // or "unknown". The start is text as well, since its form depends on where it was read from.
    QString questionText(const QString &channel, const QString &start, qint64 samples) const
    {
        return QStringLiteral("A recording of channel ") + channel + QStringLiteral(" started ") +
               start + QStringLiteral(" with ") + QString::number(samples) +
               QStringLiteral(" samples was not saved.\r\nSave it now? No discards it, Cancel "
                              "keeps it for the next start.");
    }

    // A new object for each call, so two runs in a test stand for two starts of the program.
    void run() { JournalRecovery(t.services, nullptr).run(); }

    TestContext t;
    QTemporaryDir out;
};

TEST_F(Recovery, YesSavesTheJournalsLinesThroughTheExportAndRemovesIt)
{
    QByteArray expected;
    // Channel index 1 has to appear as channel 2 in the question.
    leave(25, 1, 7, &expected);
    t.prompter.answer(MessageAnswer::Yes);
    t.prompter.answerSave(out.filePath("recovered.csv"));
    t.prompter.answer(MessageAnswer::Yes); // open it
    run();

    ASSERT_EQ(t.prompter.shown.size(), 3u);
    const Message &ask = t.prompter.shown[0];
    // The start in the locale of this run, the lines in the locale they were recorded in.
    EXPECT_EQ(ask.text, questionText("2", "2026-12-21 14:03:07", 25));
    EXPECT_EQ(ask.title, "Unsaved Recording");
    EXPECT_EQ(ask.buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(ask.icon, MessageIcon::Question);
    EXPECT_EQ(t.prompter.shown[1].text, "File Written OK. Open with Excel?");
    EXPECT_EQ(t.prompter.shown[2].text, out.filePath("RECOVERED.CSV"));
    EXPECT_EQ(t.opened, std::vector<QString>{out.filePath("RECOVERED.CSV")});
    // Equal to the byte with the export the recording locale would give, though the run itself
    // uses another.
    EXPECT_EQ(contents(out.filePath("RECOVERED.CSV")), expected);
    EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
    run();
    EXPECT_EQ(t.prompter.shown.size(), 3u) << "nothing left to offer";
}

TEST_F(Recovery, NoDiscardsCancelKeepsAndAnUnwrittenFileKeeps)
{
    // Each case queues its answers, then tells whether both journal files must remain and which
    // messages must follow the question. Only No gives the samples up; a save that does not come
    // about must keep them.
    const struct
    {
        const char *what;
        std::function<void()> answers;
        bool kept;
        std::vector<QString> after; // texts after the question
    } cases[] = {
        {"No", [&] { t.prompter.answer(MessageAnswer::No); }, false, {}},
        {"Cancel", [&] { t.prompter.answer(MessageAnswer::Cancel); }, true, {}},
        {"save dialog cancelled",
         [&] {
             t.prompter.answer(MessageAnswer::Yes);
             t.prompter.answerSave(std::nullopt);
         },
         true,
         {}},
        {"not overwritten, then cancelled",
         [&] {
             // The name is in capitals because the export turns old.csv into OLD.CSV, and only
             // then do the two meet.
             QFile old(out.filePath("OLD.CSV"));
             EXPECT_TRUE(old.open(QIODevice::WriteOnly));
             old.close();
             t.prompter.answer(MessageAnswer::Yes);
             t.prompter.answerSave(out.filePath("old.csv"));
             t.prompter.answer(MessageAnswer::No);
             // After No to overwriting, the save dialog comes again, so a second answer is needed,
             // and this one cancels it.
             t.prompter.answerSave(std::nullopt);
         },
         true,
         {"The file already exists. Overwrite?"}},
        {"folder missing",
         [&] {
             t.prompter.answer(MessageAnswer::Yes);
             t.prompter.answerSave(out.filePath("gone/log.csv"));
         },
         true,
         {"Error: No such file or directory"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case kept, so that a single journal is offered. The next one
        // has to create the folder again.
        QDir(folder()).removeRecursively();
        t.prompter.shown.clear();
        const QString base = leave(3);
        c.answers();
        run();
        // Every queued answer must have been used. One left over means that a question was not
        // asked.
        EXPECT_TRUE(t.prompter.answers.empty());
        EXPECT_TRUE(t.prompter.saveAnswers.empty());
        ASSERT_GE(t.prompter.shown.size(), 1u);
        EXPECT_EQ(t.prompter.shown[0].text, questionText("1", "2026-12-21 14:03:07", 3));
        const std::vector<QString> texts = t.prompter.texts();
        // Leaves out the question itself, checked just above. The assertion that there is at least
        // one message makes the step past the first valid.
        EXPECT_EQ(std::vector<QString>(texts.begin() + 1, texts.end()), c.after);
        EXPECT_EQ(QFile::exists(base + ".csv"), c.kept);
        EXPECT_EQ(QFile::exists(base + ".info"), c.kept);
        // Whatever the answer, no lock may stay beside the journal.
        EXPECT_FALSE(QFile::exists(base + ".lock"));
        if (c.kept) {
            // Kept as it was, and offered again at the next start.
            EXPECT_EQ(scanJournal(contents(base + ".csv")).samples, 3);
            t.prompter.answer(MessageAnswer::Cancel);
            run();
            EXPECT_EQ(t.prompter.shown.back().text, questionText("1", "2026-12-21 14:03:07", 3));
        }
    }
}

TEST_F(Recovery, ATornLastLineIsNeitherCountedNorWritten)
{
    QByteArray expected;
    const QString base = leave(10, 0, 7, &expected);
    // An eleventh line cut off in the middle and without its line end, as a kill during a write
    // leaves it. The ten whole lines before it must give the same export as if it were not there.
    append(base + ".csv", "10;\"21.12.2026 14:03:17\";10;5");
    t.prompter.answer(MessageAnswer::Yes);
    t.prompter.answerSave(out.filePath("torn.csv"));
    t.prompter.answer(MessageAnswer::No);
    run();
    EXPECT_EQ(t.prompter.shown.at(0).text, questionText("1", "2026-12-21 14:03:07", 10));
    EXPECT_EQ(contents(out.filePath("TORN.CSV")), expected);
}

TEST_F(Recovery, AJournalWithoutItsHeaderIsStillOffered)
{
    // The first round has a header that cannot be read, the second has no header file at all, as
    // the empty text is not written.
    const QByteArray headers[] = {"garbage\r\n", ""};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QByteArray expected;
        const QString base = leave(4, 1, 7, &expected);
        QFile::remove(base + ".info");
        if (!headers[round].isEmpty())
            append(base + ".info", headers[round]);
        t.prompter.shown.clear();
        const QString name = QStringLiteral("headless%1.csv").arg(round);
        t.prompter.answer(MessageAnswer::Yes);
        t.prompter.answerSave(out.filePath(name));
        t.prompter.answer(MessageAnswer::No);
        run();
        // The channel is not known; the first sample's stamp stands for the start.
        ASSERT_GE(t.prompter.shown.size(), 1u);
        // The start is now in the form of the journal's own first line, 21.12.2026, not in that of
        // the run. The recording was made on index 1, but without the header that is not claimed.
        EXPECT_EQ(t.prompter.shown[0].text, questionText("unknown", "21.12.2026 14:03:07", 4));
        EXPECT_EQ(contents(out.filePath(name.toUpper())), expected);
        EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
    }
}

TEST_F(Recovery, NothingReadableIsSetAsideOnceAndNeverCrashes)
{
    // No journal is made through the class here, so the folder has to be created by hand.
    QDir().mkpath(folder());
    const QString base = QDir(folder()).filePath("20261221-140307000-ch1-00000001");
    // The length is given because the bytes begin with a zero: taken as a C string they would be
    // empty. The 15 counts the zero, the 0xff, the text, the line end and the closing quote.
    append(base + ".csv", QByteArray("\x00\xff garbage;;\r\n\"", 15));
    append(base + ".info", "not a header");
    run();
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    const Message &m = t.prompter.shown[0];
    EXPECT_EQ(m.text, QStringLiteral("A recording journal could not be read. It was set aside "
                                     "as:\r\n") +
                          QDir::toNativeSeparators(base + ".csv.bad"));
    EXPECT_EQ(m.title, "Unsaved Recording");
    EXPECT_EQ(m.icon, MessageIcon::Information);
    // The header is set aside with its data. Under their new suffix neither is taken for a journal
    // at the next start, so the second run below says nothing.
    EXPECT_EQ(files(), (QStringList{"20261221-140307000-ch1-00000001.csv.bad",
                                    "20261221-140307000-ch1-00000001.info.bad"}));
    run();
    EXPECT_EQ(t.prompter.shown.size(), 1u) << "reported once";
}

TEST_F(Recovery, JournalsWithoutASampleGoWithoutAQuestionAndOtherFilesStay)
{
    const QString empty = leave(0); // stopped before its first tick
    const QString torn = leave(0);
    append(torn + ".csv", "0;\"21.12.2026 14:0"); // killed in its first write
    QFile::remove(torn + ".info");
    QFile info(torn + ".info");
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // A valid header, so the cut line alone decides that this journal holds no sample.
    info.write(journalHeaderBytes({0, QDateTime::currentDateTime(), "C", "%LEL"}));
    info.close();
    // A lock alone: a copy killed between its lock and its files.
    QFile lock(QDir(folder()).filePath("20261221-140307000-ch1-0000abcd.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The process id is far above the highest that Linux gives out, 4194304, and the host is this
    // one, so the lock's owner can be found to be gone.
    lock.write("999999999\nvantrel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // A file of the operator's own in the folder is no journal.
    QFile own(QDir(folder()).filePath("MY LOG.CSV"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    // A line in the journal's own form: the file has to be spared for its name, not for its
    // contents.
    own.write("0;\"2026-12-21 14:03:07\";128;11.2;45;%LEL\r\n");
    own.close();
    run();
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_EQ(files(), QStringList{"MY LOG.CSV"});
}

TEST_F(Recovery, AJournalAnotherRunningCopyHoldsIsLeftAlone)
{
    const QString held = leave(3);
    // Holding the lock in the test stands for a second copy that is still recording. That journal
    // must not even be mentioned until the lock is released, and then it is offered like the
    // others.
    FileLock otherCopy(held + ".lock");
    ASSERT_EQ(otherCopy.tryLock(), FileLock::Result::Locked);
    run();
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_TRUE(QFile::exists(held + ".csv"));
    otherCopy.unlock();
    t.prompter.answer(MessageAnswer::Cancel);
    run();
    EXPECT_EQ(t.prompter.shown.size(), 1u);
}

// Damage anywhere in a journal loses only the lines it hit: what is left is offered, saved
// as it was written, and nothing goes without the operator's word.
TEST_F(Recovery, ADamagedJournalKeepsEveryGoodLine)
{
    // The lines of a 360-sample journal, and where each begins.
    QByteArray whole;
    const QString base = leave(360, 0, 7, &whole);
    // Holds 0 and the place after each line end, so 360 lines give 361 entries and the last one is
    // the size of the whole. That lets a range reach up to the end.
    std::vector<qint64> starts{0};
    for (qint64 i = 0; i + 1 < whole.size(); ++i) {
        if (whole[i] == '\r' && whole[i + 1] == '\n')
            starts.push_back(i + 2);
    }
    ASSERT_EQ(starts.size(), 361u);
    auto without = [&](int from, int to) { // lines [from, to) gone
        return whole.left(starts[std::size_t(from)]) + whole.mid(starts[std::size_t(to)]);
    };
    QByteArray firstIndex = whole;
    firstIndex[0] = 'x';
    QByteArray line10 = whole;
    line10[starts[10] + 2] = 'x'; // the separator after its index: the line no longer reads
    QByteArray zeroed = whole;
    // As many zeros as bytes taken out, so the later lines keep their places.
    zeroed.replace(0, 4096, QByteArray(4096, '\0'));
    int zeroedLines = 0; // lines touched by the zeroed block
    // Counts the lines that begin before byte 4096. The one that crosses that border has lost its
    // start and counts as damaged, while one that begins exactly there is whole.
    while (starts[std::size_t(zeroedLines)] < 4096)
        ++zeroedLines;

    const struct
    {
        const char *what;
        QByteArray data;
        qint64 samples, damaged;
        QByteArray saved;
    } cases[] = {
        {"its first index changed", firstIndex, 359, 1, without(0, 1)},
        {"one byte of line 10 changed", line10, 359, 1, without(10, 11)},
        {"its first 4 KiB zeroed", zeroed, 360 - zeroedLines, zeroedLines, without(0, zeroedLines)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner block closes the file, so all its bytes are written before the recovery
            // reads it.
            QFile f(base + ".csv");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.data);
        }
        t.prompter.shown.clear();
        // The first run only asks and cancels, which shows that looking at a damaged journal does
        // not alter it. The second run saves it.
        t.prompter.answer(MessageAnswer::Cancel);
        run();
        ASSERT_EQ(t.prompter.shown.size(), 1u);
        EXPECT_EQ(t.prompter.shown[0].text,
                  QStringLiteral("A recording of channel 1 started 2026-12-21 14:03:07 with %1 "
                                 "samples was not saved. %2 of its lines were damaged and are "
                                 "left out.\r\nSave it now? No discards it, Cancel keeps it for "
                                 "the next start.")
                      .arg(c.samples)
                      .arg(c.damaged));
        EXPECT_EQ(contents(base + ".csv"), c.data) << "kept as it was";

        t.prompter.answer(MessageAnswer::Yes);
        t.prompter.answerSave(out.filePath("saved.csv"));
        t.prompter.answer(MessageAnswer::No);
        run();
        EXPECT_EQ(contents(out.filePath("SAVED.CSV")), c.saved);
        EXPECT_FALSE(QFile::exists(base + ".csv")) << "saved: now it may go";
        // Otherwise the next case would be asked whether to overwrite the file, and no answer is
        // queued for that.
        QFile::remove(out.filePath("SAVED.CSV"));
        // The next case starts from the same journal again.
        QFile info(base + ".info");
        // Saving removed the header with the data. The data is written anew at the top of the
        // loop, the header here.
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(journalHeaderBytes(
            {0, QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7)), kGerman.name(), "%LEL"}));
    }
}

TEST_F(Recovery, AJournalOfNothingButDamageIsSetAsideNotDeleted)
{
    const QString base = leave(40);
    QFile f(base + ".csv");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    f.seek(0);
    // The length stays the same, so this differs from a journal without samples, which goes
    // without a word: bytes that were there and can no longer be read must be kept.
    f.write(QByteArray(size, '\0')); // a block the disk never wrote; the header still reads
    f.close();
    run();
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    EXPECT_TRUE(t.prompter.shown[0].text.startsWith("A recording journal could not be read."));
    EXPECT_TRUE(QFile::exists(base + ".csv.bad"));
}

TEST_F(Recovery, SeveralJournalsAreOfferedOldestFirst)
{
    // Left in the order 30, 10, 20 seconds, so offering them as they were created would fail. The
    // sample counts 2, 5 and 1 tell them apart in the questions.
    leave(2, 1, 30);
    leave(5, 0, 10);
    leave(1, 1, 20);
    // One Cancel for each journal: keeping one must not end the round, and the next is still
    // offered.
    for (int i = 0; i < 3; ++i)
        t.prompter.answer(MessageAnswer::Cancel);
    run();
    EXPECT_EQ(t.prompter.texts(),
              (std::vector<QString>{questionText("1", "2026-12-21 14:03:10", 5),
                                    questionText("2", "2026-12-21 14:03:20", 1),
                                    questionText("2", "2026-12-21 14:03:30", 2)}));
}

} // namespace
