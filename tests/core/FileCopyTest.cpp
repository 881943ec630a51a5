// Copying a file's bytes into another, by the kernel and by read and write alike.
#include "core/FileCopy.h"
#include "support/FaultFolders.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <vector>

namespace {

// Copies stamped files with both copy methods and expects the same status, byte count and contents
// from either. A test writes a source, stamps it with stampFile, and passes the stamp with an open
// target to copyFileInto; whatever happens to the source after stamping must be noticed there. The
// progress callback receives the total copied so far, and its return value decides whether the
// copy goes on. It also lets a test step in between two chunks, which is why the chunks are as
// small as 4096 bytes.
constexpr qint64 kChunk = 4096;

const CopyMethod kMethods[] = {CopyMethod::Fastest, CopyMethod::ReadWrite};

// Names the method in failure messages; anything other than Fastest is shown as read and write, so
// a further method needs its own name here.
const char *nameOf(CopyMethod m)
{
    return m == CopyMethod::Fastest ? "kernel" : "read and write";
}

class FileCopy : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    static QByteArray randomBytes(qint64 size)
    {
        // The fixed seed makes the bytes repeatable: two calls with the same size return the same
        // content.
        std::mt19937 random(7);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random());
        return bytes;
    }
    // Returns void because the fatal gtest assertions need that. The file is closed on return, so
    // a stamp taken afterwards sees its full size.
    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The stamped source, `bytes` in it.
    FileStamp source(const QByteArray &bytes, const QString &name = QStringLiteral("source"))
    {
        // The stamp must come after the write, or it would describe the earlier file. If stamping
        // fails, an empty stamp is returned and the failed expectation marks the test.
        writeFile(path(name), bytes);
        const std::optional<FileStamp> stamp = stampFile(path(name));
        EXPECT_TRUE(stamp.has_value());
        return stamp.value_or(FileStamp{});
    }

    QTemporaryDir dir;
};

TEST_F(FileCopy, CopiesEveryByteChunkByChunk)
{
    for (const CopyMethod method : kMethods) {
        // The sizes cover an empty file, both sides of a chunk's edge, a short last chunk, and 3
        // MiB, which is exactly 768 chunks.
        for (const qint64 size : {qint64(0), qint64(1), kChunk - 1, kChunk, kChunk + 1,
                                  3 * kChunk + 17, qint64(3) << 20}) {
            SCOPED_TRACE(testing::Message() << nameOf(method) << ", " << size << " bytes");
            const QByteArray bytes = randomBytes(size);
            const FileStamp stamp = source(bytes);
            QFile out(path("copy"));
            ASSERT_TRUE(
                out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
            std::vector<qint64> told;
            const CopyResult r = copyFileInto(
                stamp, out,
                [&](qint64 done) {
                    told.push_back(done);
                    return true;
                },
                kChunk, method);
            // Closed before the copy is read back through a second handle.
            out.close();
            EXPECT_EQ(r.status, CopyStatus::Copied);
            EXPECT_EQ(r.written, size);
            EXPECT_EQ(contents(path("copy")), bytes);
            // Once after every chunk, the last one at the end.
            std::vector<qint64> expected;
            // The strict comparison leaves the end to the push below, so an exact multiple is not
            // listed twice. For 12305 bytes the list is 4096, 8192, 12288, 12305; for 4096 it is
            // 4096 alone, and for an empty file it stays empty.
            for (qint64 at = kChunk; at < size; at += kChunk)
                expected.push_back(at);
            if (size > 0)
                expected.push_back(size);
            EXPECT_EQ(told, expected);
        }
    }
}

TEST_F(FileCopy, StopsWhenTheProgressCancels)
{
    // One stamp serves both methods, since copying does not alter the source.
    const FileStamp stamp = source(randomBytes(10 * kChunk));
    for (const CopyMethod method : kMethods) {
        SCOPED_TRACE(nameOf(method));
        QFile out(path("copy"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        int calls = 0;
        // The first call returns true and the second false, so the copy ends after 8192 of 40960
        // bytes. The chunk reported by the cancelling call is already written and counts.
        const CopyResult r = copyFileInto(
            stamp, out, [&](qint64) { return ++calls < 2; }, kChunk, method);
        EXPECT_EQ(r.status, CopyStatus::Cancelled);
        EXPECT_EQ(r.written, 2 * kChunk);
        EXPECT_EQ(calls, 2);
    }
}

TEST_F(FileCopy, AFileThatIsNoLongerTheStampedOneIsNotCopied)
{
    const QByteArray bytes = randomBytes(5 * kChunk);
    const struct
    {
        const char *what;
        std::function<void(const QString &)> change;
    } changes[] = {
        {"removed", [](const QString &f) { QFile::remove(f); }},
        {"cut short", [](const QString &f) { QFile(f).resize(kChunk); }},
        {"emptied", [](const QString &f) { QFile(f).resize(0); }},
        {"grown",
         [](const QString &f) {
             QFile g(f);
             ASSERT_TRUE(g.open(QIODevice::Append));
             g.write("more\r\n");
         }},
        {"replaced by a file of the same size",
         [&](const QString &f) {
             // The replacement is created while the old file still exists, so it cannot be given
             // the old one's inode. Its size is equal, which leaves the size useless for telling
             // them apart.
             writeFile(f + ".new", QByteArray(bytes.size(), 'x'));
             // QFile::rename does not overwrite an existing file, so the old one has to go first.
             ASSERT_TRUE(QFile::remove(f));
             ASSERT_TRUE(QFile::rename(f + ".new", f));
         }},
    };
    for (const CopyMethod method : kMethods) {
        for (const auto &c : changes) {
            SCOPED_TRACE(testing::Message() << nameOf(method) << ", " << c.what);
            // Written and stamped afresh in each pass, because the change before it spoiled the
            // source.
            const FileStamp stamp = source(bytes);
            c.change(stamp.path);
            QFile out(path("copy"));
            ASSERT_TRUE(
                out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
            // An empty progress function is passed, so the copy runs without reporting.
            const CopyResult r = copyFileInto(stamp, out, {}, kChunk, method);
            EXPECT_EQ(r.status, CopyStatus::Changed);
            EXPECT_EQ(r.written, 0);
            EXPECT_EQ(out.size(), 0);
        }
    }
}

TEST_F(FileCopy, AFileCutShortWhileItIsCopiedEndsTheCopyAsChanged)
{
    for (const CopyMethod method : kMethods) {
        SCOPED_TRACE(nameOf(method));
        const FileStamp stamp = source(randomBytes(5 * kChunk));
        QFile out(path("copy"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        const CopyResult r = copyFileInto(
            stamp, out,
            [&](qint64 done) {
                // Cuts the source once, after the first chunk, to 8292 bytes. The second chunk is
                // still whole, the third yields 100 bytes, and the end then comes before the
                // stamped 20480.
                if (done == kChunk)
                    QFile(stamp.path).resize(2 * kChunk + 100);
                return true;
            },
            kChunk, method);
        EXPECT_EQ(r.status, CopyStatus::Changed);
        EXPECT_EQ(r.written, 2 * kChunk + 100);
    }
}

TEST_F(FileCopy, AFullTargetFailsWithTheSystemsReason)
{
    const QByteArray bytes = randomBytes(64 * 1024);
    for (const CopyMethod method : kMethods) {
        for (const bool sizeLimit : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << nameOf(method) << (sizeLimit ? ", size limit" : ", full folder"));
            // The size limit keeps the target on the source's file system, where the kernel
            // copies; a full folder is a tmpfs when the test may mount one.
            const FileStamp stamp = source(bytes);
            const QString target =
                sizeLimit ? path("copy") : path("full") + QStringLiteral("/copy");
            // Declared before the target file, so the target is closed before the folder or the
            // limit is given up.
            std::optional<FullFolder> full;
            std::optional<FileSizeLimit> limit;
            if (!sizeLimit)
                full.emplace(path("full"));
            QFile out(target);
            ASSERT_TRUE(
                out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
            QString reason;
            if (sizeLimit) {
                // Set after the source is written, since its 65536 bytes exceed the limit of four
                // chunks.
                limit.emplace(16384);
                ASSERT_TRUE(limit->holds());
                reason = FileSizeLimit::reason();
            } else {
                full->fill();
                reason = full->reason();
            }
            const CopyResult r = copyFileInto(stamp, out, {}, kChunk, method);
            // Both faults are lifted before the results are checked and before the next pass
            // writes its source again.
            limit.reset();
            if (full)
                full->lift();
            EXPECT_EQ(r.status, CopyStatus::Failed);
            EXPECT_EQ(r.error, reason);
            // Some bytes fit before the failure, and `written` reports those rather than 0 or the
            // full size.
            EXPECT_GT(r.written, 0);
            EXPECT_LE(r.written, 16384);
            out.close();
            QFile::remove(target);
        }
    }
}

} // namespace
