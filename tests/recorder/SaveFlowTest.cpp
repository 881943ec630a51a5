/*
 * Runs whole saves of a recording against a temporary folder and checks the files, messages and
 * dialogs they leave behind. A test queues its answers first, save names and message replies in
 * the order they will be asked for, then calls the window's save command or a DatalogSaver
 * directly, which returns only when the save is over. The bytes on disk are then compared with
 * what csvBytes makes of the same log, or with a journal marked so that a copy can be told from a
 * fresh export. Failures are provoked by full or locked folders, size limits, changed journals and
 * cancelled progress dialogs, and there the old file must survive with nothing beside it. The
 * window, its log, the prompter and the folder last for one test, so loops inside a test clear the
 * recorded messages and remove files between passes.
 */
#include "RecorderFixture.h"

#include "core/ChannelRecording.h"
#include "core/ChecksumList.h"
#include "core/CsvWriter.h"
#include "core/FileCopy.h"
#include "core/RecordingJournal.h"
#include "core/WorkbookWriter.h"
#include "recorder/DatalogSaver.h"
#include "support/FaultFolders.h"
#include "support/Sha256Check.h"
#include "support/WorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Starts each test with a stopped recording of three samples in the window, no recorded messages
// and an empty folder of its own.
class SaveFlow : public RecorderFixture
{
protected:
    SaveFlow()
    {
        window->startShowing(0);
        recordAndStop(3);
        settle();
        // Messages raised while the recording was made are dropped here, because the tests count
        // what a save shows from zero.
        t.prompter.shown.clear();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        // A file that can't be opened gives a marker instead of empty bytes, so a test that
        // expects an empty file fails when the file was never made.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QStringList filesIn(const QString &folder) const
    {
        // Hidden and system entries are listed too, so a temporary file left beside the target
        // would show up in the comparisons. Subfolders are not listed.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        // A failed assertion returns from this helper only; the calling test is marked as failed
        // but runs on. The bytes reach the disk when the QFile is closed at the end of the
        // function.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    ChannelRecording &recording() { return t.engine.recording(0); }

    // `n` samples a second apart, enough for the save to show its progress.
    static void fillLong(Vantrel &log, qint64 n = DatalogSaver::kProgressFrom + 50000)
    {
        // Times are counted in days, so a step of one second is 1/86400. The raw value runs
        // through 0 to 255 and starts again: sample 256 has 0, like sample 0.
        for (qint64 i = 0; i < n; ++i)
            log.addLogLine(46377.5 + double(i) / 86400, qint16(i % 256), 11.2, 45,
                           QStringLiteral("%LEL"));
    }

    // A new recording of `n` samples of varied values, stopped, its journal finished; the old
    // one is given up.
    void recordAnew(int n)
    {
        // The reply is queued only when the log holds something and the question will come. A
        // reply nobody asks for would stay queued and answer a later, different question.
        if (window->sampleLog().getUBound() > 0)
            t.prompter.answer(MessageAnswer::Yes); // Save Data?
        window->cmdStart_Click();
        for (int i = 0; i < n; ++i)
            tick(1, qint16((i * 37) % 256));
        // The same command starts and stops a recording; this second call is the stop.
        window->cmdStart_Click();
        settle();
        t.prompter.shown.clear();
    }

    QString journalPath()
    {
        // Empty when the recording has no journal, so callers that need one check for that first.
        return recording().journal() ? recording().journal()->dataPath() : QString();
    }

    // Writes through the window's save flow; "File Written OK" answered No.
    QByteArray savedByTheWindow(const QString &name)
    {
        // The target must not exist yet: an overwrite question would take the No meant for the
        // closing question, and the save dialog would come back.
        t.prompter.answerSave(path(name));
        t.prompter.answer(MessageAnswer::No);
        window->cmdSaveDatalog_Click();
        // The saver upper-cases the file name, so the result is read back under that name and not
        // the one typed.
        return contents(path(name.toUpper()));
    }

    void expectErrorOnly(const QString &description)
    {
        // Guards the index below. A failure leaves only this helper, so cleanup that follows the
        // call in a test still runs.
        ASSERT_EQ(t.prompter.shown.size(), 1u);
        const Message &m = t.prompter.shown[0];
        EXPECT_EQ(m.text, QStringLiteral("Error: ") + description);
        EXPECT_EQ(m.title, "Error message");
        EXPECT_EQ(m.icon, MessageIcon::Information);
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
    }

    // Deleted with its contents at the end of the test, before the window and the other members of
    // the base fixture are destroyed.
    QTemporaryDir dir;
};

TEST_F(SaveFlow, WritesTheUpperCasedFileAndOffersToOpenIt)
{
    for (const MessageAnswer a : {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Cancel}) {
        t.prompter.shown.clear();
        t.prompter.saveDialogs.clear();
        t.opened.clear();
        // Without this the second and third pass would meet the file of the pass before and be
        // asked about overwriting, which would use up the answer queued for the closing question.
        QFile::remove(path("TREND.CSV"));
        t.prompter.answerSave(path("Trend.csv"));
        t.prompter.answer(a);
        window->cmdSaveDatalog_Click();

        ASSERT_EQ(t.prompter.saveDialogs.size(), 1u);
        EXPECT_EQ(t.prompter.saveDialogs[0].filter, "(*.CSV Files) (*.CSV)");
        EXPECT_EQ(t.prompter.saveDialogs[0].initialName, "*.csv");
        EXPECT_EQ(filesIn(dir.path()), QStringList{"TREND.CSV"});
        EXPECT_EQ(contents(path("TREND.CSV")), csvBytes(window->sampleLog(), t.services.locale));

        // Yes adds one message that names the written file; No and Cancel both end after the
        // question.
        ASSERT_EQ(t.prompter.shown.size(), a == MessageAnswer::Yes ? 2u : 1u);
        const Message &ask = t.prompter.shown[0];
        EXPECT_EQ(ask.text, "File Written OK. Open with Excel?");
        EXPECT_EQ(ask.title, "File Written");
        EXPECT_EQ(ask.buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(ask.icon, MessageIcon::None);
        if (a == MessageAnswer::Yes) {
            const Message &name = t.prompter.shown[1];
            EXPECT_EQ(name.text, path("TREND.CSV"));
            EXPECT_EQ(name.title, QString()); // the application's title
            EXPECT_EQ(name.icon, MessageIcon::None);
            EXPECT_EQ(name.buttons, MessageButtons::Ok);
            EXPECT_EQ(t.opened, std::vector<QString>{path("TREND.CSV")});
        } else {
            EXPECT_TRUE(t.opened.empty());
        }
    }
}

TEST_F(SaveFlow, SaysSoWhenNoProgramCouldBeStartedToOpenTheFile)
{
    t.openSucceeds = false;
    t.prompter.answerSave(path("Trend.csv"));
    t.prompter.answer(MessageAnswer::Yes);
    window->cmdSaveDatalog_Click();

    EXPECT_EQ(t.opened, std::vector<QString>{path("TREND.CSV")});
    // The question, the file's name, then the failure. Opening comes after the file is complete,
    // so a program that doesn't start has no effect on what was saved.
    ASSERT_EQ(t.prompter.shown.size(), 3u);
    EXPECT_EQ(t.prompter.shown[1].text, path("TREND.CSV"));
    const Message &failed = t.prompter.shown[2];
    EXPECT_EQ(failed.text, "The file is written, but no program could be started to open it.");
    EXPECT_EQ(failed.title, QString());
    EXPECT_EQ(failed.icon, MessageIcon::Information);
    EXPECT_EQ(failed.buttons, MessageButtons::Ok);
    EXPECT_EQ(contents(path("TREND.CSV")), csvBytes(window->sampleLog(), t.services.locale));
}

TEST_F(SaveFlow, CancelledOrPlaceholderNamesEndQuietly)
{
    // In order: the dialog cancelled, an empty name, the dialog's own placeholder in either case,
    // and the placeholder with a folder before it.
    const std::optional<QString> answers[] = {std::nullopt, QString(), QStringLiteral("*.csv"),
                                              QStringLiteral("*.CSV"), path("*.csv")};
    for (const auto &answer : answers) {
        t.prompter.answerSave(answer);
        window->cmdSaveDatalog_Click();
    }
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
    // Five answers for five calls: none is left over, so each of them was really fetched by a
    // dialog.
    EXPECT_TRUE(t.prompter.saveAnswers.empty());
}

TEST_F(SaveFlow, AnExistingFileIsOverwrittenOnlyOnYes)
{
    writeFile(path("OLD.CSV"), "old");
    t.prompter.answerSave(path("old.csv"));
    // No and Cancel have the same effect here: the save dialog comes back instead of the save
    // ending. That makes two questions and three dialogs, and the last dialog is cancelled to get
    // out of the loop.
    t.prompter.answer(MessageAnswer::No);
    t.prompter.answerSave(path("old.csv"));
    t.prompter.answer(MessageAnswer::Cancel);
    t.prompter.answerSave(std::nullopt);
    window->cmdSaveDatalog_Click();

    ASSERT_EQ(t.prompter.saveDialogs.size(), 3u);
    for (const auto &d : t.prompter.saveDialogs)
        EXPECT_EQ(d.initialName, "*.csv");
    ASSERT_EQ(t.prompter.shown.size(), 2u);
    for (const Message &m : t.prompter.shown) {
        EXPECT_EQ(m.text, "The file already exists. Overwrite?");
        EXPECT_EQ(m.title, "Cancel Program");
        EXPECT_EQ(m.buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(m.icon, MessageIcon::None);
    }
    EXPECT_EQ(contents(path("OLD.CSV")), "old");

    // The same name once more, now with Yes to overwriting and No to opening the file.
    t.prompter.answerSave(path("old.csv"));
    t.prompter.answer(MessageAnswer::Yes);
    t.prompter.answer(MessageAnswer::No);
    window->cmdSaveDatalog_Click();
    EXPECT_EQ(contents(path("OLD.CSV")), csvBytes(window->sampleLog(), t.services.locale));
    EXPECT_EQ(filesIn(dir.path()), QStringList{"OLD.CSV"});
}

TEST_F(SaveFlow, AResetLogGivesAnEmptyFileAndTheQuestionStillFollows)
{
    // This Yes goes to the question about clearing the log, not to the save.
    t.prompter.answer(MessageAnswer::Yes);
    window->cmdClearDatalog_Click();
    t.prompter.shown.clear();
    t.prompter.answerSave(path("empty.csv"));
    t.prompter.answer(MessageAnswer::No);
    window->cmdSaveDatalog_Click();
    // An empty log still makes a file, of zero bytes and without a header line; a file that was
    // not made would read as "<missing>".
    EXPECT_EQ(contents(path("EMPTY.CSV")), QByteArray());
    EXPECT_EQ(t.prompter.texts(), std::vector<QString>{"File Written OK. Open with Excel?"});
}

TEST_F(SaveFlow, TheFolderKeepsItsCaseAndANameNeedsNoExtension)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("MixedCase"));
    // Only the part after the last slash is upper-cased. On a case-sensitive file system a changed
    // folder name would lead to another folder, or to none. No .CSV is added to a name without an
    // extension.
    t.prompter.answerSave(path("MixedCase/my log"));
    // Yes, so that the second message shows the full path that was used.
    t.prompter.answer(MessageAnswer::Yes);
    window->cmdSaveDatalog_Click();
    EXPECT_EQ(filesIn(path("MixedCase")), QStringList{"MY LOG"});
    EXPECT_EQ(t.prompter.texts().at(1), path("MixedCase/MY LOG"));
    EXPECT_EQ(DatalogSaver::upperCasedName("/home/Op/Logs/trend.csv"), "/home/Op/Logs/TREND.CSV");
    EXPECT_EQ(DatalogSaver::upperCasedName("trend.csv"), "TREND.CSV");
}

TEST_F(SaveFlow, AFolderThatCannotBeWrittenIsReported)
{
    t.prompter.answerSave(path("missing/log.csv"));
    window->cmdSaveDatalog_Click();
    // The missing folder is not created on the way; the system's own reason is shown to the user.
    expectErrorOnly("No such file or directory");

    // A read-only folder: by its mode for an ordinary user; root needs a read-only mount.
    const QString folder = path("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    QString expected = QStringLiteral("Permission denied");
    bool mounted = false;
    // Mode bits don't stop root from writing, so a locked folder would prove nothing there. The
    // mount refuses writes for root as well, but with another error text, hence the second
    // expected message.
    if (::geteuid() == 0) {
        mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_RDONLY,
                          "size=64k") == 0;
        if (!mounted)
            GTEST_SKIP() << "running as root without the right to mount a read-only folder";
        expected = QStringLiteral("Read-only file system");
    } else {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    t.prompter.shown.clear();
    t.prompter.answerSave(folder + QStringLiteral("/log.csv"));
    window->cmdSaveDatalog_Click();
    expectErrorOnly(expected);
    EXPECT_TRUE(filesIn(folder).isEmpty());
    // A mount point can't be removed, so the mount has to go before the temporary folder is
    // deleted at the end of the test. Otherwise the owner gets the right to write back.
    if (mounted)
        ::umount(QFile::encodeName(folder).constData());
    else
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(SaveFlow, AFolderThatRefusesNewFilesStillTakesAWritableFile)
{
    // The file takes the place of the old one only where a file can be made beside it;
    // where the folder refuses that, the old file is written in place.
    const QString folder = path("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/TREND.CSV"), "the old recording");
    // Reading and entering stay allowed for everybody, writing for nobody. The old file keeps its
    // own mode and can still be opened for writing.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    {
        // Needed when the tests run as root, who could otherwise make new files in the folder and
        // would never reach the writing in place. The block limits this to the save.
        ObeyingFileModes modes;
        ASSERT_TRUE(modes.holds()) << "root's rights over file modes could not be lowered";
        t.prompter.answerSave(folder + QStringLiteral("/trend.csv"));
        t.prompter.answer(MessageAnswer::Yes); // overwrite
        t.prompter.answer(MessageAnswer::No);  // not opened
        window->cmdSaveDatalog_Click();
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(t.prompter.texts(), (std::vector<QString>{"The file already exists. Overwrite?",
                                                        "File Written OK. Open with Excel?"}));
    EXPECT_EQ(contents(folder + QStringLiteral("/TREND.CSV")),
              csvBytes(window->sampleLog(), t.services.locale));
    // The folder is listed to show that the attempt to make a file beside the old one left nothing
    // behind.
    EXPECT_EQ(filesIn(folder), QStringList{"TREND.CSV"});
}

TEST_F(SaveFlow, AFullDiskKeepsTheOldFile)
{
    // About 40 bytes a line: 1000 samples do not fit in 16 KiB.
    t.prompter.answer(MessageAnswer::Yes); // the three samples of the fixture may go
    window->cmdStart_Click();
    // 1000 lines of about 40 bytes are some 40000 bytes, more than twice the 16384 that fit.
    tick(1000);
    window->cmdStart_Click();
    t.prompter.shown.clear();

    const QString folder = path("full");
    FullFolder full(folder);
    // Written before the folder is filled, while there is still room for it.
    writeFile(folder + QStringLiteral("/OLD.CSV"), "the old recording");
    full.fill();
    t.prompter.answerSave(folder + QStringLiteral("/old.csv"));
    t.prompter.answer(MessageAnswer::Yes);
    window->cmdSaveDatalog_Click();
    // Room is given back before the checks; the save is over by now and its result can no longer
    // change.
    full.lift();

    ASSERT_EQ(t.prompter.shown.size(), 2u);
    EXPECT_EQ(t.prompter.shown[0].text, "The file already exists. Overwrite?");
    // The reason comes from the folder helper, because the way the folder was made full decides
    // which error the system reports.
    EXPECT_EQ(t.prompter.shown[1].text, QStringLiteral("Error: ") + full.reason());
    EXPECT_EQ(t.prompter.shown[1].title, "Error message");
    EXPECT_EQ(t.prompter.shown[1].icon, MessageIcon::Information);
    EXPECT_EQ(contents(folder + QStringLiteral("/OLD.CSV")), "the old recording");
    EXPECT_EQ(filesIn(folder), QStringList{"OLD.CSV"}); // no half-written file left behind
}

TEST_F(SaveFlow, LongExportsShowProgressAndCanBeCancelled)
{
    Vantrel log;
    fillLong(log);
    writeFile(path("BIG.CSV"), "the old recording");
    // A journal of the log to copy, told apart from the log's own export by its first byte.
    QTemporaryDir journals;
    QByteArray journalBytes = csvBytes(log, t.services.locale);
    // One byte differs and the size stays the same, so the first byte of the saved file tells
    // whether the journal was copied or the log was formatted.
    journalBytes[0] = '#';
    writeFile(journals.filePath("journal.csv"), journalBytes);
    // The stamp is taken after the file is written and closed, so it describes the finished
    // journal.
    const std::optional<FileStamp> journal = stampFile(journals.filePath("journal.csv"));
    ASSERT_TRUE(journal.has_value());

    for (const bool copied : {false, true}) {
        // The cancelled pass comes first and leaves the old file for the finished one, which then
        // puts it back for the next round. Every pass therefore begins with the overwrite
        // question.
        for (const bool cancel : {true, false}) {
            SCOPED_TRACE(testing::Message() << (copied ? "copied, " : "formatted, ")
                                            << (cancel ? "cancelled" : "finished"));
            t.prompter.shown.clear();
            bool sawProgress = false;
            QString label;
            QTimer watcher;
            // The progress dialog exists only while the save runs, so it is looked up on each
            // timeout. What was seen is kept in the local variables, because the dialog is gone by
            // the time of the checks.
            QObject::connect(&watcher, &QTimer::timeout, [&] {
                if (auto *dialog = window->findChild<QProgressDialog *>()) {
                    sawProgress = sawProgress || dialog->isVisible();
                    label = dialog->labelText();
                    if (cancel)
                        dialog->cancel();
                }
            });
            // With an interval of 0 it fires whenever events are processed, which the save does
            // while it writes. It is the only way for the test to act during the call.
            watcher.start(0);
            t.prompter.answerSave(path("big.csv"));
            t.prompter.answer(MessageAnswer::Yes);
            // A cancelled save ends without the closing question. A No queued for it would be
            // taken by the overwrite question of the next pass.
            if (!cancel)
                t.prompter.answer(MessageAnswer::No);
            // Called without the window's command, so that the test can choose the log and decide
            // whether a journal is given at all.
            DatalogSaver(t.services, window).save(log, copied ? journal : std::nullopt);
            watcher.stop();

            EXPECT_TRUE(sawProgress);
            EXPECT_EQ(label, "Writing " + QDir::toNativeSeparators(path("BIG.CSV")));
            // One file in the folder after a cancel as well: the half-written export is gone.
            EXPECT_EQ(filesIn(dir.path()), QStringList{"BIG.CSV"});
            if (cancel) {
                EXPECT_EQ(t.prompter.texts(),
                          std::vector<QString>{"The file already exists. Overwrite?"});
                EXPECT_EQ(contents(path("BIG.CSV")), "the old recording");
            } else {
                EXPECT_EQ(t.prompter.texts().back(), "File Written OK. Open with Excel?");
                EXPECT_EQ(contents(path("BIG.CSV")),
                          copied ? journalBytes : csvBytes(log, t.services.locale));
                writeFile(path("BIG.CSV"), "the old recording");
            }
        }
    }
}

TEST_F(SaveFlow, TheJournalsCopyIsTheExportByteForByte)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // The locales change how numbers are written, the units whether a field needs quotes. The
    // third unit has a separator, quotes and a line break in it, so a copy cut or joined at line
    // ends would differ.
    const struct
    {
        QLocale locale;
        QString unit;
    } cases[] = {
        {QLocale::c(), QStringLiteral("%LEL")},
        {german, QStringLiteral("%LEL")},
        {german, QStringLiteral("Vol;\"%\"\r\nLEL")}, // written quoted, quotes doubled
        {QLocale::c(), QStringLiteral("\"ppm\"")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.locale.name().toStdString() << " " << c.unit.toStdString());
        // Locale and unit are set before the recording is made, so that the journal and the log
        // come about under the same ones.
        t.services.locale = c.locale;
        t.channel0().setUnit(c.unit);
        recordAnew(200);
        const Vantrel &log = window->sampleLog();
        const std::optional<FileStamp> journal = recording().completeJournal(c.locale);
        ASSERT_TRUE(journal.has_value());

        t.prompter.answerSave(path("copy.csv"));
        t.prompter.answer(MessageAnswer::No);
        // The same log is saved twice, first with the journal's stamp and then without it, which
        // forces formatting from memory. The two files must not differ in a single byte.
        ASSERT_TRUE(DatalogSaver(t.services, window).save(log, journal));
        t.prompter.answerSave(path("memory.csv"));
        t.prompter.answer(MessageAnswer::No);
        ASSERT_TRUE(DatalogSaver(t.services, window).save(log));
        const QByteArray exported = contents(path("MEMORY.CSV"));
        EXPECT_EQ(exported, csvBytes(log, c.locale));
        EXPECT_EQ(contents(path("COPY.CSV")), exported);

        // The window copies the journal too: a byte changed in place (the same file, the
        // same size) comes out in its file.
        {
            // ReadWrite keeps the contents, where WriteOnly alone would empty the file. Writing at
            // position 0 replaces the first byte, and the end of the block closes the file before
            // the save reads it.
            QFile f(journal->path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_EQ(f.write("#", 1), 1);
        }
        QByteArray marked = exported;
        marked[0] = '#';
        // The '#' can only have come from the journal, as the log in memory knows nothing of it.
        // It also shows that the two direct saves above left the journal in place; only the
        // window's save removes it.
        EXPECT_EQ(savedByTheWindow("window.csv"), marked);
        EXPECT_FALSE(QFile::exists(journal->path)) << "saved: its journal goes";
        // The next case uses the same names and must not meet an overwrite question.
        for (const QString &f : filesIn(dir.path()))
            QFile::remove(path(f));
    }
}

TEST_F(SaveFlow, AJournalChangedOnDiskIsSavedFromTheLog)
{
    // Each change makes the journal something other than what was recorded: absent, of another
    // size, or another file of the same size. The save must then turn to the log and not pass the
    // damage on.
    const struct
    {
        const char *what;
        std::function<void(const QString &)> change;
    } changes[] = {
        {"removed", [](const QString &f) { QFile::remove(f); }},
        {"cut short", [](const QString &f) { QFile(f).resize(QFileInfo(f).size() / 2); }},
        {"emptied", [](const QString &f) { QFile(f).resize(0); }},
        {"grown",
         [](const QString &f) {
             QFile g(f);
             ASSERT_TRUE(g.open(QIODevice::Append));
             g.write("50;\"x\";0;0;0;x\r\n");
         }},
        {"replaced by a file of the same size",
         [](const QString &f) {
             // Read before the removal, since the size can't be asked afterwards. With an equal
             // size, a check of the length alone would accept this file and save a run of x.
             const qint64 size = QFileInfo(f).size();
             ASSERT_TRUE(QFile::remove(f));
             writeFile(f, QByteArray(size, 'x'));
         }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        // A new recording for each change, because the one before has had its journal spoiled.
        recordAnew(50);
        const QString journal = journalPath();
        ASSERT_FALSE(journal.isEmpty());
        c.change(journal);
        // The fallback is silent: the full export is written and only the usual question appears.
        EXPECT_EQ(savedByTheWindow("log.csv"), csvBytes(window->sampleLog(), t.services.locale));
        EXPECT_EQ(t.prompter.texts(), std::vector<QString>{"File Written OK. Open with Excel?"});
        QFile::remove(path("LOG.CSV"));
    }
}

TEST_F(SaveFlow, AJournalCutWhileItIsCopiedIsSavedFromTheLogInstead)
{
    // More than one chunk of the copy, so the cut falls between two.
    const qint64 n = DatalogSaver::kProgressFrom + 150000;
    Vantrel log;
    fillLong(log, n);
    const QByteArray lines = csvBytes(log, t.services.locale);
    // A precondition of the test: if the journal fitted in one chunk, there would be no moment
    // between two chunks at which to cut it.
    ASSERT_GT(lines.size(), kCopyChunk);
    QTemporaryDir journals;
    const QString journal = journals.filePath("journal.csv");
    writeFile(journal, lines);
    const std::optional<FileStamp> stamp = stampFile(journal);
    ASSERT_TRUE(stamp.has_value());

    bool cut = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *dialog = window->findChild<QProgressDialog *>();
        // A value above 0 means that the save is under way. The flag is set only if the file could
        // really be shortened, so a failed attempt is repeated on the next timeout.
        if (!cut && dialog && dialog->value() > 0)
            cut = QFile(journal).resize(1000);
    });
    watcher.start(0);
    t.prompter.answerSave(path("log.csv"));
    t.prompter.answer(MessageAnswer::No);
    // The save still succeeds. The part already copied must not stay in front of the formatted
    // lines, or the file would be longer than the expected export.
    EXPECT_TRUE(DatalogSaver(t.services, window).save(log, stamp));
    watcher.stop();

    // Without a cut the checks below would hold for any plain copy and prove nothing.
    ASSERT_TRUE(cut);
    EXPECT_EQ(contents(path("LOG.CSV")), lines);
    EXPECT_EQ(t.prompter.texts(), std::vector<QString>{"File Written OK. Open with Excel?"});
}

TEST_F(SaveFlow, AFullDiskDuringTheCopyKeepsTheOldFileAndTheJournal)
{
    // About 40 bytes a line: 1000 samples do not fit in 16 KiB.
    recordAnew(1000);
    const QByteArray lines = csvBytes(window->sampleLog(), t.services.locale);
    const QString journal = journalPath();
    // Shows that a finished journal is there to copy, so the failures below happen during the copy
    // and not while formatting.
    ASSERT_TRUE(recording().completeJournal(t.services.locale).has_value());

    for (const bool sizeLimit : {false, true}) {
        // A size limit keeps the file on the journal's file system, where the kernel copies;
        // a full folder is a tmpfs where the test may mount one.
        SCOPED_TRACE(sizeLimit ? "file size limit" : "full folder");
        t.prompter.shown.clear();
        const QString folder = path(sizeLimit ? "limited" : "full");
        // Optional, because only the first pass fills a folder; the second makes a plain one and
        // limits the file size instead.
        std::optional<FullFolder> full;
        if (sizeLimit)
            QDir().mkpath(folder);
        else
            full.emplace(folder);
        writeFile(folder + QStringLiteral("/OLD.CSV"), "the old recording");
        t.prompter.answerSave(folder + QStringLiteral("/old.csv"));
        t.prompter.answer(MessageAnswer::Yes);
        QString reason;
        {
            // The limit lasts for this block only, so that the checks and the test's other files
            // are not held to 16384 bytes.
            std::optional<FileSizeLimit> limit;
            if (sizeLimit) {
                limit.emplace(16384);
                ASSERT_TRUE(limit->holds());
                reason = FileSizeLimit::reason();
            } else {
                full->fill();
                reason = full->reason();
            }
            window->cmdSaveDatalog_Click();
            if (full)
                full->lift();
        }

        EXPECT_EQ(t.prompter.texts(), (std::vector<QString>{"The file already exists. Overwrite?",
                                                            QStringLiteral("Error: ") + reason}));
        ASSERT_EQ(t.prompter.shown.size(), 2u);
        EXPECT_EQ(t.prompter.shown[1].title, "Error message");
        EXPECT_EQ(t.prompter.shown[1].icon, MessageIcon::Information);
        EXPECT_EQ(contents(folder + QStringLiteral("/OLD.CSV")), "the old recording");
        EXPECT_EQ(filesIn(folder), QStringList{"OLD.CSV"}); // no half-written file left behind
        // The second pass saves the same recording again, so the journal has to come through the
        // first failure whole.
        EXPECT_EQ(contents(journal), lines) << "not saved: the journal stays";
    }
}

// The workbook type: the same name rules, with the workbook's own extension.
class SaveWorkbook : public SaveFlow
{
protected:
    // The reader's sheets of a workbook; empty (and a skip recorded) without a reader.
    QJsonArray sheetsOf(const QString &file)
    {
        // Three outcomes: no reader, which is noted for the caller to skip on; a reader that can't
        // open the file, which fails the test; or the sheets. Skipping and asserting return from a
        // void function only, so this one records the reason and returns an empty array.
        const WorkbookReading r = readWorkbook(file);
        if (r.readerMissing) {
            m_skip = r.problem;
            return {};
        }
        EXPECT_TRUE(r.book.has_value()) << r.problem.toStdString();
        m_properties = r.book ? (*r.book)["properties"].toObject() : QJsonObject();
        return r.book ? (*r.book)["sheets"].toArray() : QJsonArray();
    }

    // Tests look at this right after sheetsOf, before they check the sheets; empty means that a
    // reader was there.
    QString m_skip;
    // Belongs to the workbook read last, and is emptied when that one could not be opened.
    QJsonObject m_properties;
};

TEST_F(SaveWorkbook, TheChosenTypeGivesAnUpperCasedXlsxThatAReaderOpens)
{
    // The extension is added unless the name already ends in it, in whatever case. Another
    // extension counts as part of the name, so trend.csv becomes TREND.CSV.XLSX.
    const struct
    {
        const char *typed;
        const char *file;
    } names[] = {{"Trend", "TREND.XLSX"},
                 {"trend.xlsx", "TREND.XLSX"},
                 {"trend.Xlsx", "TREND.XLSX"},
                 {"trend.csv", "TREND.CSV.XLSX"}};
    for (const auto &n : names) {
        SCOPED_TRACE(n.typed);
        t.prompter.shown.clear();
        t.prompter.saveDialogs.clear();
        t.opened.clear();
        t.prompter.answerSave(path(n.typed), DatalogSaver::kWorkbookFilter);
        t.prompter.answer(MessageAnswer::Yes);
        window->cmdSaveDatalog_Click();

        ASSERT_EQ(t.prompter.saveDialogs.size(), 1u);
        EXPECT_EQ(t.prompter.saveDialogs[0].filters,
                  (QStringList{"(*.CSV Files) (*.CSV)", "Excel workbook (*.xlsx)"}));
        EXPECT_EQ(t.prompter.saveDialogs[0].filter, "(*.CSV Files) (*.CSV)") << "CSV first";
        EXPECT_EQ(t.prompter.saveDialogs[0].initialName, "*.csv");
        EXPECT_EQ(filesIn(dir.path()), QStringList{n.file});
        EXPECT_EQ(t.prompter.texts(),
                  (std::vector<QString>{"File Written OK. Open with Excel?", path(n.file)}));
        EXPECT_EQ(t.opened, std::vector<QString>{path(n.file)});

        const QJsonArray sheets = sheetsOf(path(n.file));
        if (!m_skip.isEmpty())
            GTEST_SKIP() << m_skip.toStdString();
        ASSERT_EQ(sheets.size(), 1);
        const QJsonArray rows = sheets[0].toObject()["rows"].toArray();
        ASSERT_EQ(rows.size(), 4) << "the header and the fixture's three samples";
        // Row 0 is the header, so row r belongs to sample r - 1, and the first column counts from
        // 0 as well. A cell is a pair of kind and value; of the time cell only the kind is
        // checked.
        for (int r = 1; r < 4; ++r) {
            const LogLine line = window->sampleLog().getLogLine(r - 1);
            const QJsonArray row = rows[r].toArray();
            EXPECT_EQ(row[0].toArray().at(1).toInt(), r - 1);
            EXPECT_EQ(row[1].toArray().at(0).toString(), "d");
            EXPECT_EQ(row[2].toArray().at(1).toInt(), line.aBinaryValue);
            EXPECT_EQ(row[3].toArray().at(1).toDouble(), line.aAnalogvalue);
            EXPECT_EQ(row[4].toArray().at(1).toDouble(), line.aRealValue);
            EXPECT_EQ(row[5].toArray().at(1).toString(), line.aUnit);
        }
        EXPECT_TRUE(m_properties["title"].toString().startsWith("Channel 1, recorded from "))
            << m_properties["title"].toString().toStdString();
        // Three of the four names end up as TREND.XLSX, and a file left here would bring up the
        // overwrite question.
        QFile::remove(path(n.file));
    }
}

TEST_F(SaveWorkbook, AnExistingWorkbookIsOverwrittenOnlyOnYesAndTheTypeIsKept)
{
    writeFile(path("OLD.XLSX"), "old");
    t.prompter.answerSave(path("old"), DatalogSaver::kWorkbookFilter);
    t.prompter.answer(MessageAnswer::No);
    t.prompter.answerSave(std::nullopt);
    window->cmdSaveDatalog_Click();
    ASSERT_EQ(t.prompter.saveDialogs.size(), 2u);
    // After a refusal the dialog keeps the chosen type but goes back to the placeholder name, even
    // though that is a .csv one.
    EXPECT_EQ(t.prompter.saveDialogs[1].filter, DatalogSaver::kWorkbookFilter);
    EXPECT_EQ(t.prompter.saveDialogs[1].initialName, "*.csv");
    EXPECT_EQ(t.prompter.texts(), std::vector<QString>{"The file already exists. Overwrite?"});
    EXPECT_EQ(contents(path("OLD.XLSX")), "old");

    t.prompter.shown.clear();
    t.prompter.answerSave(path("old.xlsx"), DatalogSaver::kWorkbookFilter);
    t.prompter.answer(MessageAnswer::Yes);
    t.prompter.answer(MessageAnswer::No);
    window->cmdSaveDatalog_Click();
    EXPECT_EQ(t.prompter.texts(), (std::vector<QString>{"The file already exists. Overwrite?",
                                                        "File Written OK. Open with Excel?"}));
    EXPECT_TRUE(contents(path("OLD.XLSX")).startsWith("PK")) << "a zip archive";
    EXPECT_EQ(filesIn(dir.path()), QStringList{"OLD.XLSX"});

    // Placeholder names end the export quietly whatever the type.
    t.prompter.shown.clear();
    // A placeholder must be recognised before an extension is added, or "*.csv" would be saved as
    // "*.CSV.XLSX".
    for (const char *placeholder : {"*.csv", "*.xlsx", "*.XLSX"}) {
        t.prompter.answerSave(path(placeholder), DatalogSaver::kWorkbookFilter);
        window->cmdSaveDatalog_Click();
    }
    EXPECT_TRUE(t.prompter.shown.empty());
    EXPECT_EQ(filesIn(dir.path()), QStringList{"OLD.XLSX"});
}

TEST_F(SaveWorkbook, ACancelledOrFailedWorkbookLeavesTheOldFile)
{
    Vantrel log;
    fillLong(log);
    writeFile(path("BIG.XLSX"), "the old recording");
    bool sawProgress = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto *dialog = window->findChild<QProgressDialog *>()) {
            sawProgress = sawProgress || dialog->isVisible();
            dialog->cancel();
        }
    });
    watcher.start(0);
    t.prompter.answerSave(path("big"), DatalogSaver::kWorkbookFilter);
    t.prompter.answer(MessageAnswer::Yes);
    bool written = false;
    // The callback must stay uncalled when the save is cancelled, and the result must be false.
    EXPECT_FALSE(DatalogSaver(t.services, window).save(log, [&] { written = true; }));
    watcher.stop();
    EXPECT_TRUE(sawProgress);
    EXPECT_FALSE(written);
    EXPECT_EQ(t.prompter.texts(), std::vector<QString>{"The file already exists. Overwrite?"});
    EXPECT_EQ(contents(path("BIG.XLSX")), "the old recording");
    EXPECT_EQ(filesIn(dir.path()), QStringList{"BIG.XLSX"});

    // A disk that runs full while the workbook is copied into place.
    t.prompter.shown.clear();
    // The direct save above used a log of its own; the window's command saves this new recording.
    recordAnew(1000);
    const QString folder = path("full");
    FullFolder full(folder);
    writeFile(folder + QStringLiteral("/OLD.XLSX"), "the old recording");
    full.fill();
    t.prompter.answerSave(folder + QStringLiteral("/old"), DatalogSaver::kWorkbookFilter);
    t.prompter.answer(MessageAnswer::Yes);
    window->cmdSaveDatalog_Click();
    full.lift();
    EXPECT_EQ(t.prompter.texts(),
              (std::vector<QString>{"The file already exists. Overwrite?",
                                    QStringLiteral("Error: ") + full.reason()}));
    EXPECT_EQ(contents(folder + QStringLiteral("/OLD.XLSX")), "the old recording");
    EXPECT_EQ(filesIn(folder), QStringList{"OLD.XLSX"});
}

TEST_F(SaveWorkbook, AWorkbookOfSeveralSheetsSaysSoBeforeTheQuestion)
{
    Vantrel log;
    // One sample more than a sheet holds, the shortest log that needs a second sheet.
    for (qint64 i = 0; i < kSamplesPerSheet + 1; ++i)
        log.addLogLine(46377.5 + double(i) / 86400, qint16(i % 256), 11.2, 45,
                       QStringLiteral("%LEL"));
    t.prompter.answerSave(path("long"), DatalogSaver::kWorkbookFilter);
    t.prompter.answer(MessageAnswer::No);
    EXPECT_TRUE(DatalogSaver(t.services, window).save(log));
    // The number of sheets and the question share one message, so a single answer is enough.
    ASSERT_EQ(t.prompter.shown.size(), 1u);
    EXPECT_EQ(t.prompter.shown[0].text,
              "The recording fills 2 sheets of the workbook.\nFile Written OK. Open with Excel?");
    EXPECT_EQ(t.prompter.shown[0].title, "File Written");
    EXPECT_EQ(t.prompter.shown[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(filesIn(dir.path()), QStringList{"LONG.XLSX"});
}

TEST_F(SaveWorkbook, ARecoveredJournalIsOfferedAsCsvOnly)
{
    t.prompter.answerSave(path("recovered.csv"));
    t.prompter.answer(MessageAnswer::No);
    // The bytes are written as they are given. There is no log of samples behind them from which a
    // workbook could be built, so CSV is the only type in the dialog.
    EXPECT_TRUE(DatalogSaver(t.services, window).saveLines("0;\"x\";1;4;0;%LEL\r\n"));
    ASSERT_EQ(t.prompter.saveDialogs.size(), 1u);
    EXPECT_EQ(t.prompter.saveDialogs[0].filters, QStringList{"(*.CSV Files) (*.CSV)"});
    EXPECT_EQ(contents(path("RECOVERED.CSV")), "0;\"x\";1;4;0;%LEL\r\n");
}

// With the option on, each save leaves its file's one line in SHA256SUMS beside it, also of a
// workbook, and a file saved again replaces its older line; off, nothing is added.
TEST_F(SaveFlow, ChecksumsOnKeepOneLinePerSavedFileBesideItOffWriteNone)
{
    savedByTheWindow("trend.csv");
    EXPECT_EQ(filesIn(dir.path()), QStringList{"TREND.CSV"}) << "off by default";

    // The setting is read anew for a save: the same window follows it here and again when it is
    // switched off below.
    ASSERT_TRUE(t.store.saveSetting(DatalogSaver::kChecksumsKey, "True"));
    t.prompter.answerSave(path("other.csv"));
    t.prompter.answer(MessageAnswer::No);
    window->cmdSaveDatalog_Click();
    t.prompter.answerSave(path("book"), DatalogSaver::kWorkbookFilter);
    t.prompter.answer(MessageAnswer::No);
    window->cmdSaveDatalog_Click();
    // New samples give TREND.CSV other contents, so a checksum of the earlier ones would no longer
    // match.
    recordAnew(5);
    t.prompter.answerSave(path("trend.csv"));
    t.prompter.answer(MessageAnswer::Yes); // overwrite
    t.prompter.answer(MessageAnswer::No);
    window->cmdSaveDatalog_Click();
    EXPECT_EQ(contents(path("TREND.CSV")), csvBytes(window->sampleLog(), t.services.locale));

    // TREND.CSV was first saved with the option off and had no line then, which is why it comes
    // last.
    EXPECT_EQ(ChecksumList(dir.path()).names(),
              QStringList({"OTHER.CSV", "BOOK.XLSX", "TREND.CSV"}));
    const Sha256Check check = checkSha256Sums(dir.path());
    if (check.missing)
        GTEST_SKIP() << "sha256sum (coreutils) is not installed";
    // Status 0 means that sha256sum found each listed file and that its contents match its line.
    EXPECT_EQ(check.status, 0) << check.output.data();

    ASSERT_TRUE(t.store.saveSetting(DatalogSaver::kChecksumsKey, "False"));
    const QByteArray before = contents(path("SHA256SUMS"));
    // A new file name, so a line added by mistake would change the list.
    savedByTheWindow("late.csv");
    EXPECT_EQ(contents(path("SHA256SUMS")), before);
}

TEST_F(SaveFlow, ALinkPlantedAsTheSumsFileIsRefusedAndTheSaveStands)
{
    ASSERT_TRUE(t.store.saveSetting(DatalogSaver::kChecksumsKey, "True"));
    writeFile(path("elsewhere"), "kept\n");
    // The link leads to an ordinary writable file, so writing through it would succeed and show up
    // as changed contents there.
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("SHA256SUMS")));
    t.prompter.answerSave(path("trend.csv"));
    t.prompter.answer(MessageAnswer::No);
    window->cmdSaveDatalog_Click();

    EXPECT_EQ(contents(path("TREND.CSV")), csvBytes(window->sampleLog(), t.services.locale));
    EXPECT_EQ(contents(path("elsewhere")), "kept\n");
    // The link is neither followed nor replaced by a real list.
    EXPECT_TRUE(QFileInfo(path("SHA256SUMS")).isSymLink());
    // The checksum error comes before the usual question and doesn't take its place: the recording
    // itself was written.
    EXPECT_EQ(t.prompter.texts(), (std::vector<QString>{"Error: SHA256SUMS: " + path("SHA256SUMS") +
                                                            " is a symbolic link",
                                                        "File Written OK. Open with Excel?"}));
}

} // namespace
