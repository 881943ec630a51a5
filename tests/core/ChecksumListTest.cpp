// SHA256SUMS as coreutils reads it: lines added and replaced, names that sha256sum escapes,
// a line torn before, and a link planted in its place.
#include "core/ChecksumList.h"
#include "support/QtPrinters.h"
#include "support/Sha256Check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Builds small folders of files, lets a `ChecksumList` write their sums file, and has the real
// sha256sum judge the result where it is installed. `put` makes or overwrites a file and
// `contentOf` reads one back for comparison byte by byte. A file must be written before its name
// is added, because the digest is taken from its content at that moment. Adding a name returns a
// problem text, which is empty on success.
void put(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
}

// A file that cannot be opened reads as empty, so compare with content that is not empty when its
// existence matters.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would go on. Without sha256sum the rest of the
// test is not run.
#define EXPECT_SUMS_CHECK(folder)                                                                  \
    do {                                                                                           \
        const Sha256Check check = checkSha256Sums(folder);                                         \
        if (check.missing)                                                                         \
            GTEST_SKIP() << "sha256sum (coreutils) is not installed";                              \
        EXPECT_EQ(check.status, 0) << check.output.data();                                         \
    } while (false)

} // namespace

TEST(ChecksumList, AppendedLinesPassSha256sumAlsoForNamesItEscapes)
{
    QTemporaryDir dir;
    const std::vector<QString> names{"CH1_20261224-101500.CSV", "back\\slash.CSV", "line\nfeed.CSV",
                                     "carriage\rreturn.CSV", "blank name.CSV"};
    ChecksumList sums(dir.path());
    for (const QString &name : names) {
        put(dir.filePath(name), name.toUtf8() + ";1;2;3\r\n");
        ASSERT_EQ(sums.append(name), QString()) << name.toStdString();
    }
    EXPECT_EQ(sums.names(), QStringList(names.begin(), names.end()));
    // Must stay ahead of the process below: it skips the test when sha256sum is missing, so the
    // tool is not started from an empty path.
    EXPECT_SUMS_CHECK(dir.path());
    // Byte for byte what sha256sum itself writes for those names.
    QProcess own;
    // The names are passed without a folder, as they stand in the sums file, so the tool has to
    // run inside it to find them and print the same lines.
    own.setWorkingDirectory(dir.path());
    own.start(QStandardPaths::findExecutable("sha256sum"), QStringList(names.begin(), names.end()));
    ASSERT_TRUE(own.waitForFinished(60000));
    EXPECT_EQ(contentOf(sums.path()), own.readAllStandardOutput());

    // A file changed after its line: the check has to say so.
    put(dir.filePath(names[0]), "changed");
    const Sha256Check check = checkSha256Sums(dir.path());
    EXPECT_NE(check.status, 0) << check.output.data();
    EXPECT_TRUE(check.output.contains("CH1_20261224-101500.CSV: FAILED")) << check.output.data();
}

TEST(ChecksumList, ALineTornBeforeIsEndedSoTheNextStandsOnItsOwn)
{
    QTemporaryDir dir;
    put(dir.filePath("a.CSV"), "a");
    put(dir.filePath("b.CSV"), "b");
    ChecksumList sums(dir.path());
    ASSERT_EQ(sums.append("a.CSV"), QString());
    const QByteArray whole = contentOf(sums.path());
    // A line starts with 64 hex digits, so these 20 bytes are a piece of a digest with no line
    // feed after it. Written straight behind them, the line for b.CSV would merge with the piece
    // and be lost.
    put(sums.path(), whole + whole.left(20)); // a power cut in the middle of the next line
    ASSERT_EQ(sums.append("b.CSV"), QString());
    EXPECT_EQ(sums.names(), QStringList({"a.CSV", "b.CSV"}));
    EXPECT_TRUE(contentOf(sums.path()).endsWith("  b.CSV\n"));
    EXPECT_SUMS_CHECK(dir.path());
}

TEST(ChecksumList, ReplaceKeepsOneLinePerNameWithTheNewDigest)
{
    QTemporaryDir dir;
    put(dir.filePath("a.CSV"), "first");
    put(dir.filePath("b.XLSX"), "other");
    ChecksumList sums(dir.path());
    ASSERT_EQ(sums.replace("a.CSV"), QString()) << "made when missing";
    ASSERT_EQ(sums.replace("b.XLSX"), QString());
    put(dir.filePath("a.CSV"), "saved again");
    ASSERT_EQ(sums.replace("a.CSV"), QString());
    // a.CSV now comes last: its old line is taken out and the new one added at the end. Were the
    // old line kept, its digest of "first" would fail the check below.
    EXPECT_EQ(sums.names(), QStringList({"b.XLSX", "a.CSV"}));
    EXPECT_SUMS_CHECK(dir.path());
}

#ifndef _WIN32
TEST(ChecksumList, ALinkPlantedAsTheSumsFileIsRefusedNotWrittenThrough)
{
    struct Way
    {
        const char *name;
        // A pointer to the member, so both ways of adding a name go through the same steps and
        // checks.
        QString (ChecksumList::*add)(const QString &);
    };
    for (const Way &way :
         {Way{"append", &ChecksumList::append}, Way{"replace", &ChecksumList::replace}}) {
        SCOPED_TRACE(way.name);
        QTemporaryDir dir;
        put(dir.filePath("a.CSV"), "a");
        put(dir.filePath("elsewhere"), "kept\n");
        ChecksumList sums(dir.path());
        // The link leads to an existing, writable file, so writing through it would succeed and
        // show up as a change of "kept".
        ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), sums.path()));
        const QString problem = (sums.*way.add)("a.CSV");
        EXPECT_TRUE(problem.contains("symbolic link")) << problem.toStdString();
        EXPECT_EQ(contentOf(dir.filePath("elsewhere")), "kept\n");
        // The link must also still be there: replacing it with a new file would leave "elsewhere"
        // whole, but would not be a refusal.
        EXPECT_TRUE(QFileInfo(sums.path()).isSymLink());
        QString why;
        // An empty list alone could mean that there are no lines yet; `why` tells the refusal
        // apart from that.
        EXPECT_TRUE(sums.names(&why).isEmpty());
        EXPECT_TRUE(why.contains("symbolic link")) << why.toStdString();
    }
}
#endif
