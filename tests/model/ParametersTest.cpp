/*
 * Checks how Module1 takes its two current limits and its tolerance from an INI file, looked up
 * first in a program folder and then at a fallback path. The fixture builds both places in a
 * temporary directory; a test writes the files it wants, calls load, and then checks the values in
 * the returned Module1 and the chosen path in m_used. The later tests call readIniValue directly
 * where converting to a number would hide the text, and bound how much of a file is read.
 */
#include "model/Module1.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// by another.
class Parameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both folders must exist beforehand, because QFile does not create missing directories
        // when it opens a file for writing. No parameters.ini is made here, so a test starts with
        // neither file present.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("program")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("etc")));
    }
    QString programFolder() const { return m_dir.filePath(QStringLiteral("program")); }
    QString inProgram() const { return programFolder() + QStringLiteral("/parameters.ini"); }
    QString fallback() const { return m_dir.filePath(QStringLiteral("etc/parameters.ini")); }

    // Opening with WriteOnly empties an existing file, so a test can call this repeatedly on one
    // path. The file is closed when f goes out of scope, before any load reads it. The function
    // has to return void for ASSERT_TRUE to compile.
    static void write(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Starts from a new Module1, so values of an earlier load can't hide a key that was not read.
    // m_used is overwritten by each call and must be checked before the next one.
    Module1 load(const QString &folder)
    {
        Module1 m;
        m_used = m.loadParameters(folder, fallback(), kEnglish);
        return m;
    }

    QTemporaryDir m_dir;
    QString m_used;
};

TEST_F(Parameters, NoFileInEitherPlaceLeavesZeros)
{
    const Module1 m = load(programFolder());
    // An empty path is how the loader reports that it found no file.
    EXPECT_EQ(m_used, QString());
    EXPECT_EQ(m.minCurrent, 0);
    EXPECT_EQ(m.maxCurrent, 0);
    EXPECT_EQ(m.stableTolerance, 0);
}

TEST_F(Parameters, TheProgramFolderWinsOverTheFallback)
{
    write(inProgram(), "[Global]\nminCurrent=4\nmaxCurrent=20\nStableTolerance=2\n");
    write(fallback(), "[Global]\nminCurrent=1\nmaxCurrent=2\nStableTolerance=3\n");
    Module1 m = load(programFolder());
    EXPECT_EQ(m_used, inProgram());
    EXPECT_EQ(m.minCurrent, 4);
    EXPECT_EQ(m.maxCurrent, 20);
    EXPECT_EQ(m.stableTolerance, 2);

    // A trailing separator is not doubled.
    m = load(programFolder() + QLatin1Char('/'));
    EXPECT_EQ(m_used, inProgram());

    QFile::remove(inProgram());
    m = load(programFolder());
    EXPECT_EQ(m_used, fallback());
    EXPECT_EQ(m.stableTolerance, 3);
}

TEST_F(Parameters, AFolderNamedLikeTheFileDoesNotCount)
{
    // A test for mere existence would stop at this directory and miss the fallback.
    ASSERT_TRUE(QDir(programFolder()).mkdir(QStringLiteral("parameters.ini")));
    write(fallback(), "[Global]\nmaxCurrent=20\n");
    const Module1 m = load(programFolder());
    EXPECT_EQ(m_used, fallback());
    EXPECT_EQ(m.maxCurrent, 20);
}

TEST_F(Parameters, ReadsNamesInAnyCaseAndTrimsValues)
{
    // The minCurrent=9 under [other] must be passed over although it comes first. The rest mixes
    // CRLF endings, blanks inside the brackets, a tab and quotes around a value, none of which may
    // reach the number.
    write(inProgram(), "; site settings\r\n[other]\r\nminCurrent=9\r\n  [ GLOBAL ]  \r\n"
                       "MINCURRENT =  3.5  \r\nmaxcurrent=\t\"20.5\"\r\nstabletolerance = 2.5\r\n");
    const Module1 m = load(programFolder());
    EXPECT_EQ(m.minCurrent, 3.5);
    EXPECT_EQ(m.maxCurrent, 20.5);
    EXPECT_EQ(m.stableTolerance, 2); // halves to even
}

TEST_F(Parameters, ABadValueIsZeroAndTheOthersAreStillRead)
{
    struct Case
    {
        const char *content;
        double minCurrent;
        double maxCurrent;
        qint16 tolerance;
    };
    // A bad or absent value costs only its own field. 99999 is a number but does not fit the
    // 16-bit tolerance, so it gives 0, and in the last row [Next] ends the section before
    // StableTolerance is met.
    const Case cases[] = {
        {"minCurrent=4\nmaxCurrent=20\n", 0, 0, 0}, // no [Global] section
        {"[Global]\nminCurrent=four\nmaxCurrent=20\nStableTolerance=2\n", 0, 20, 2},
        {"[Global]\nminCurrent=\nmaxCurrent=20\nStableTolerance=x\n", 0, 20, 0},
        {"[Global]\nminCurrent=4\nStableTolerance=99999\n", 4, 0, 0},
        {"[Global]\nminCurrent=4\nmaxCurrent=20\n[Next]\nStableTolerance=2\n", 4, 20, 0},
    };
    for (const Case &c : cases) {
        write(inProgram(), c.content);
        const Module1 m = load(programFolder());
        EXPECT_EQ(m.minCurrent, c.minCurrent) << c.content;
        EXPECT_EQ(m.maxCurrent, c.maxCurrent) << c.content;
        EXPECT_EQ(m.stableTolerance, c.tolerance) << c.content;
    }
}

TEST_F(Parameters, AValueIsCutTo254Characters)
{
    const QByteArray value(300, 'x');
    write(inProgram(), "[Global]\nminCurrent=" + value + "\nmaxCurrent=5\n");
    EXPECT_EQ(readIniValue(inProgram(), "Global", "minCurrent"), QString(254, QLatin1Char('x')));
    EXPECT_EQ(readIniValue(inProgram(), "global", "MAXCURRENT"), QStringLiteral("5"));
    // A missing key, section or file all give an empty string, so the caller cannot tell them
    // apart.
    EXPECT_EQ(readIniValue(inProgram(), "Global", "absent"), QString());
    EXPECT_EQ(readIniValue(inProgram(), "Absent", "minCurrent"), QString());
    EXPECT_EQ(readIniValue(m_dir.filePath("none.ini"), "Global", "minCurrent"), QString());
}

TEST_F(Parameters, SurvivesGarbageAndLargeFiles)
{
    QByteArray garbage(256 * 1024, '\0');
    // The fixed seed makes the garbage the same on each run, so a failure can be repeated.
    QRandomGenerator rng(42);
    for (char &c : garbage)
        c = char(rng.bounded(256));
    write(inProgram(), garbage);
    Module1 m = load(programFolder());
    // Only the choice of file is checked; the values read from garbage are left open.
    EXPECT_EQ(m_used, inProgram());

    // Long lines within the first MiB are skipped, a value is cut to 254 characters, and
    // nothing beyond the first MiB is read.
    QByteArray big;
    for (int i = 0; i < 2000; ++i)
        big += "filler" + QByteArray::number(i) + "=some value\n";
    big += "junk=" + QByteArray(300 * 1024, 'y') + "\n";
    big += "[Global]\nminCurrent=" + QByteArray(200 * 1024, '7') + "\nmaxCurrent=20\n";
    // Confirms that the section and its first two keys lie within the first MiB; otherwise the
    // checks on them below would prove nothing.
    ASSERT_LT(big.size(), 1024 * 1024);
    // A full MiB of line breaks pushes StableTolerance past the limit whatever came before. It
    // still belongs to [Global], so only its position can make it 0.
    big += QByteArray(1024 * 1024, '\n') + "StableTolerance=3\n";
    write(inProgram(), big);
    m = load(programFolder());
    // A run of 254 sevens is about 7.8e253, still within the range of a double, so the comparison
    // is between finite values.
    EXPECT_DOUBLE_EQ(m.minCurrent, QString(254, QLatin1Char('7')).toDouble());
    EXPECT_EQ(readIniValue(inProgram(), "Global", "minCurrent"), QString(254, QLatin1Char('7')));
    EXPECT_EQ(m.maxCurrent, 20);
    EXPECT_EQ(m.stableTolerance, 0) << "beyond the first MiB";

    // A gigabyte without a line break (sparse, so the test writes nothing of it) after the
    // section's first line: read no further than the first MiB, at once.
    {
        QFile f(inProgram());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Global]\nminCurrent=4\nmaxCurrent=");
        ASSERT_TRUE(f.resize(qint64(1) << 30));
    }
    QElapsedTimer took;
    took.start();
    m = load(programFolder());
    // The time limit would expose a loader that reads the whole gigabyte before it cuts.
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(m.minCurrent, 4);
    EXPECT_EQ(m.maxCurrent, 0);
}

} // namespace
