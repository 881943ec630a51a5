// The journal's two files as bytes: what the reader takes as samples, and the header.
#include "core/JournalFormat.h"
#include "core/CsvWriter.h"
#include "model/Vantrel.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const QLocale kGerman(QLocale::German, QLocale::Germany);

// Lines as the export writes them, with the awkward values: a quoted unit holding CR LF
// and quotes, an empty unit, negative and fractional numbers, a reading beyond 8 bits, a
// stamp at midnight. `ends` receives where each line ends.
QByteArray exportLines(const QLocale &locale, std::vector<qsizetype> *ends = nullptr)
{
    Vantrel log;
    auto add = [&](double stamp, qint16 value, double current, double real, const QString &unit) {
        log.addLogLine(stamp, value, current, real, unit);
        if (ends)
            ends->push_back(csvBytes(log, locale).size());
    };
    add(46377.5, 128, 11.2, 45, QStringLiteral("%LEL"));
    add(46378.0, 0, 4, -12.5, QString());
    add(46378.25, 300, 21.3, 1e20, QStringLiteral("a;\"b\"\r\nc"));
    add(46378.75, -7, 0.1, 0, QStringLiteral("ppm"));
    return csvBytes(log, locale);
}

TEST(JournalScan, EveryWholeLineOfTheExportIsASample)
{
    for (const QLocale &locale : {QLocale::c(), kGerman}) {
        const QByteArray lines = exportLines(locale);
        const JournalScan scan = scanJournal(lines);
        EXPECT_EQ(scan.samples, 4);
        EXPECT_EQ(scan.validBytes, lines.size());
        EXPECT_EQ(scan.firstStamp,
                  locale == kGerman ? "21.12.2026 12:00:00" : "2026-12-21 12:00:00");
    }
}

// A cut anywhere, as a kill in the middle of a write leaves it: only the lines that were
// whole before the cut count, and the valid part ends right after the last of them.
TEST(JournalScan, ACutAnywhereKeepsExactlyTheWholeLinesBeforeIt)
{
    std::vector<qsizetype> ends;
    const QByteArray lines = exportLines(kGerman, &ends);
    ASSERT_EQ(ends.size(), 4u);
    // The third line's unit holds a CR LF of its own, which must not end the line early.
    ASSERT_EQ(lines.mid(ends[1], ends[2] - ends[1]).count("\r\n"), 2);
    for (qsizetype cut = 0; cut <= lines.size(); ++cut) {
        qint64 whole = 0;
        qsizetype validEnd = 0;
        for (qsizetype end : ends) {
            if (end <= cut) {
                ++whole;
                validEnd = end;
            }
        }
        const JournalScan scan = scanJournal(QByteArrayView(lines).first(cut));
        EXPECT_EQ(scan.samples, whole) << "cut at " << cut;
        EXPECT_EQ(scan.validBytes, validEnd) << "cut at " << cut;
    }
}

TEST(JournalScan, ABadLineEndsTheSamples)
{
    const QByteArray good0 = "0;\"2026-12-21 14:03:07\";128;11.2;45;%LEL\r\n";
    const QByteArray good1 = "1;\"2026-12-21 14:03:08\";128;11.2;45;%LEL\r\n";
    const struct
    {
        const char *why;
        QByteArray second;
    } cases[] = {
        {"torn", "1;\"2026-12-21 14:03:08\";128;11.2;45;%LE"},
        {"no LF", "1;\"2026-12-21 14:03:08\";128;11.2;45;%LEL\r"},
        {"LF alone", "1;\"2026-12-21 14:03:08\";128;11.2;45;%LEL\n"},
        {"index out of step", "2;\"2026-12-21 14:03:08\";128;11.2;45;%LEL\r\n"},
        {"leading zero", "01;\"2026-12-21 14:03:08\";128;11.2;45;%LEL\r\n"},
        {"five fields", "1;\"2026-12-21 14:03:08\";128;11.2;%LEL\r\n"},
        {"seven fields", "1;\"2026-12-21 14:03:08\";128;11.2;45;%LEL;x\r\n"},
        {"stamp not quoted", "1;2026-12-21 14:03:08;128;11.2;45;%LEL\r\n"},
        {"empty stamp", "1;\"\";128;11.2;45;%LEL\r\n"},
        {"value no number", "1;\"2026-12-21 14:03:08\";x;11.2;45;%LEL\r\n"},
        {"value too long", "1;\"2026-12-21 14:03:08\";123456;11.2;45;%LEL\r\n"},
        {"empty current", "1;\"2026-12-21 14:03:08\";128;;45;%LEL\r\n"},
        {"unit quote unclosed", "1;\"2026-12-21 14:03:08\";128;11.2;45;\"a\r\n"},
        {"zeros a power cut left", QByteArray(64, '\0')},
        {"line break in stamp", "1;\"2026-12-21\r\n14:03:08\";128;11.2;45;%LEL\r\n"},
    };
    for (const auto &c : cases) {
        const QByteArray data = good0 + c.second + good1;
        const JournalScan scan = scanJournal(data);
        EXPECT_EQ(scan.samples, 1) << c.why;
        EXPECT_EQ(scan.validBytes, good0.size()) << c.why;
    }
    EXPECT_EQ(scanJournal(good0 + good1).samples, 2);
    EXPECT_EQ(scanJournal(QByteArrayView()).samples, 0);
    EXPECT_EQ(scanJournal(good1).samples, 0) << "a journal starts at index 0";
}

TEST(JournalHeader, RoundTripsAndRefusesWhatIsNotOne)
{
    JournalHeader h;
    h.channel = 1;
    h.started = QDateTime(QDate(2026, 12, 21), QTime(14, 3, 7, 123));
    h.localeName = QStringLiteral("de_DE");
    h.unit = QStringLiteral("m\\3 \r\n%LEL=x");
    const QByteArray bytes = journalHeaderBytes(h);
    EXPECT_EQ(bytes, "Vantrel recording journal\r\nchannel=1\r\nstarted=2026-12-21T14:03:07.123"
                     "\r\nlocale=de_DE\r\nunit=m\\\\3 \\r\\n%LEL=x\r\n");
    const std::optional<JournalHeader> back = parseJournalHeader(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channel, 1);
    EXPECT_EQ(back->started, h.started);
    EXPECT_EQ(back->localeName, h.localeName);
    EXPECT_EQ(back->unit, h.unit);

    // Line feeds alone and unknown keys are fine; a missing unit and locale are empty.
    const auto plain = parseJournalHeader(
        "Vantrel recording journal\nnew=1\nchannel=0\nstarted=2026-01-02T03:04:05.006\n");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->channel, 0);
    EXPECT_EQ(plain->unit, QString());

    const QByteArray refused[] = {
        "",
        "channel=0\r\nstarted=2026-12-21T14:03:07.123\r\n",
        "Vantrel recording journal\r\nstarted=2026-12-21T14:03:07.123\r\n",
        "Vantrel recording journal\r\nchannel=2\r\nstarted=2026-12-21T14:03:07.123\r\n",
        "Vantrel recording journal\r\nchannel=-1\r\nstarted=2026-12-21T14:03:07.123\r\n",
        "Vantrel recording journal\r\nchannel=0\r\nstarted=yesterday\r\n",
        "Vantrel recording journal\r\nchannel=0\r\n",
        "Vantrel recording journal\r\nchannel=0\r\nstarted=2026-12-21T14:03:07.123\r\n" +
            QByteArray(kMaxHeaderBytes, ' '),
    };
    for (const QByteArray &r : refused)
        EXPECT_FALSE(parseJournalHeader(r)) << r.left(80).toStdString();
}

TEST(JournalName, SortsByStartTimeAndTellsRecordingsApart)
{
    const QDateTime t(QDate(2026, 12, 21), QTime(14, 3, 7, 5));
    EXPECT_EQ(journalBaseName(0, t, 0x3f9a0c2e), "20261221-140307005-ch1-3f9a0c2e");
    EXPECT_EQ(journalBaseName(1, t, 7), "20261221-140307005-ch2-00000007");
    EXPECT_LT(journalBaseName(1, t, 0xffffffff), journalBaseName(0, t.addMSecs(1), 0));
    EXPECT_LT(journalBaseName(0, t, 0), journalBaseName(0, t.addYears(1), 0));
}

} // namespace
