// The publisher's outbox on disk: what a restart, a crash, a full disk, a damaged file and a
// planted link leave of it.
#include "core/PublishOutbox.h"

#include "support/FaultFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <vector>

namespace {

const QByteArray kTopic = "vantrel/s/ch1/sample";

// The seq is in the payload, so a message read back under another's number shows up as a mismatch.
QByteArray payloadOf(quint64 seq)
{
    return "{\"seq\":" + QByteArray::number(seq) + "}";
}

// Appends `count` messages of a stream, each with the next seq.
void fill(PublishOutbox &box, int stream, int count)
{
    // An ASSERT here returns from fill() alone; the calling test goes on and fails at its own
    // checks.
    for (int i = 0; i < count; ++i) {
        const quint64 seq = box.takeSeq(stream);
        ASSERT_TRUE(box.append(stream, seq, kTopic, payloadOf(seq)));
    }
}

// Moves the box's reading position to the end without acknowledging anything: a second call gives
// just what was appended since, while a new box on the same folder gives the unacknowledged
// messages again.
std::vector<OutboxEntry> readAll(PublishOutbox &box)
{
    std::vector<OutboxEntry> out;
    while (auto entry = box.next())
        out.push_back(*entry);
    return out;
}

std::vector<quint64> numbersOf(const std::vector<OutboxEntry> &entries)
{
    std::vector<quint64> numbers;
    for (const OutboxEntry &e : entries)
        numbers.push_back(e.number);
    return numbers;
}

// Segment names are numbers padded with zeros to one width, so the order by name is the order by
// number and value(0) is the oldest.
QStringList segments(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.segment")}, QDir::Files | QDir::System,
                                  QDir::Name);
}

// The marker keeps a file that can't be opened from comparing equal to an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The file is closed on return, so an outbox opened next finds the bytes on disk.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Each test gets a temporary directory of its own. `dir` must stay declared before `folder`, whose
// initializer uses it. The folder itself is not made here, so that open() has to make it.
class Outbox : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("publish-outbox"));
};

// Eight messages, the first three acknowledged, then the segment damaged as each case says.
struct Damage
{
    const char *name;
    // The segment's lines (each with its line feed) in, the damaged bytes out.
    std::function<QByteArray(QList<QByteArray>)> damage;
    // Starts at 3 in each case, as messages 0 to 2 were acknowledged before the damage.
    std::vector<quint64> good; // read back, in this order, each with its own payload
    // Counts waiting messages that are lost, not damaged places: one run of zeros over two lines
    // makes 2, and damage in the acknowledged part makes 0.
    qint64 damaged;
};

// Found by GoogleTest when it prints a parameter; without it a failure would show the struct as
// raw bytes.
void PrintTo(const Damage &damage, std::ostream *out)
{
    *out << damage.name;
}

QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &line : lines)
        out += line;
    return out;
}

// The first base brings the temporary folder, the second GetParam().
class DamagedOutbox : public Outbox, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(DamagedOutbox, LeavesEveryGoodMessageWithItsOwnNumberAndCountsTheDamagedOnes)
{
    {
        PublishOutbox box(folder);
        ASSERT_TRUE(box.open().isEmpty());
        fill(box, 0, 8);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(box.next().has_value());
        // The bound is exclusive: 3 acknowledges messages 0, 1 and 2, and the next run starts
        // reading at 3.
        box.acknowledgeUpTo(3);
        ASSERT_TRUE(box.sync().isEmpty());
    }
    const QString segment = folder + u'/' + segments(folder).value(0);
    QList<QByteArray> lines;
    // split() takes the line feeds away and leaves an empty piece after the last one. The feeds
    // are put back because some cases damage exactly those.
    for (const QByteArray &line : contentOf(segment).split('\n'))
        if (!line.isEmpty())
            lines << line + '\n';
    ASSERT_EQ(lines.size(), 8);
    write(segment, GetParam().damage(lines));

    PublishOutbox box(folder);
    ASSERT_TRUE(box.open().isEmpty());
    const std::vector<OutboxEntry> read = readAll(box);
    EXPECT_EQ(numbersOf(read), GetParam().good);
    for (const OutboxEntry &e : read) {
        EXPECT_EQ(e.payload, payloadOf(e.number));
        EXPECT_EQ(e.topic, kTopic);
    }
    EXPECT_EQ(box.damaged(), GetParam().damaged);
    EXPECT_EQ(box.backlog(), qint64(GetParam().good.size())) << "what is on disk, whole";
    const QStringList notes = box.takeNotes();
    if (GetParam().damaged > 0)
        EXPECT_EQ(notes, QStringList{QStringLiteral("%1 messages of the outbox were damaged and "
                                                    "are left out")
                                         .arg(GetParam().damaged)});
    else
        EXPECT_TRUE(notes.isEmpty()) << notes.join(u'|').toStdString();

    // This run's messages follow, with numbers of their own.
    fill(box, 1, 1);
    const auto next = box.next();
    ASSERT_TRUE(next.has_value());
    // Numbering goes on from the last good message. Where message 7 was torn, good ends at 6 and
    // the new message takes number 7; where 7 survived, it takes 8.
    EXPECT_EQ(next->number, GetParam().good.back() + 1);
}

const Damage kDamages[] = {
    {"AByteFlipped",
     [](QList<QByteArray> l) {
         l[5][14] = char(l[5][14] ^ 0x20);
         return joined(l);
     },
     {3, 4, 6, 7},
     1},
    {"ALineCutShortAndGluedToTheNext",
     [](QList<QByteArray> l) {
         // The cut takes the line feed too, so the rest of message 5 runs straight into message 6,
         // which must still be found behind it.
         l[5] = l[5].left(l[5].size() / 2);
         return joined(l);
     },
     {3, 4, 6, 7},
     1},
    {"TheLastLineTornByACrash",
     [](QList<QByteArray> l) {
         l[7] = l[7].left(l[7].size() / 2);
         return joined(l);
     },
     {3, 4, 5, 6},
     1},
    {"BytesZeroedAcrossTwoLines",
     [](QList<QByteArray> l) {
         QByteArray bytes = joined(l);
         const qsizetype at = joined(l.mid(0, 5)).size() - 10;
         bytes.replace(at, 30, QByteArray(30, '\0'));
         return bytes;
     },
     {3, 6, 7},
     2},
    {"ALineFeedDamagedInTheAcknowledgedPart",
     [](QList<QByteArray> l) {
         // Message 3 now follows on the same line as the acknowledged message 2 and must still be
         // read.
         l[2].back() = 'x';
         return joined(l);
     },
     {3, 4, 5, 6, 7},
     0},
    {"ALineFeedDamagedInTheWaitingPart",
     [](QList<QByteArray> l) {
         // The contents of messages 4 and 5 are intact and just the separator is gone, so both are
         // read and nothing counts as damaged.
         l[4].back() = '\0';
         return joined(l);
     },
     {3, 4, 5, 6, 7},
     0},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedOutbox, ::testing::ValuesIn(kDamages),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Outbox, AcknowledgedSegmentsGoAndTheNextRunStartsAtTheFirstUnacknowledged)
{
    // Ten more than one segment holds, which forces a second one. Acknowledging all but the last
    // four finishes the first segment and leaves the second partly acknowledged, so it has to
    // stay.
    const int total = int(PublishOutbox::kSegmentMessages) + 10;
    {
        PublishOutbox box(folder);
        ASSERT_TRUE(box.open().isEmpty());
        fill(box, 1, total);
        ASSERT_EQ(segments(folder).size(), 2);
        ASSERT_EQ(readAll(box).size(), std::size_t(total));
        box.acknowledgeUpTo(quint64(total - 4));
        EXPECT_TRUE(box.sync().isEmpty());
        EXPECT_EQ(segments(folder).size(), 1) << "the first segment is all acknowledged";
        EXPECT_EQ(box.backlog(), 4);
    }
    PublishOutbox box(folder);
    ASSERT_TRUE(box.open().isEmpty());
    EXPECT_EQ(box.backlog(), 4);
    const std::vector<OutboxEntry> read = readAll(box);
    ASSERT_EQ(read.size(), 4u);
    // Reading starts inside the segment, past its six acknowledged messages, and not at the
    // segment's beginning.
    EXPECT_EQ(read.front().number, quint64(total - 4));
    // This run's messages follow the old ones.
    fill(box, 1, 1);
    const auto next = box.next();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->number, quint64(total));
    // Stream 1's seq also goes on without a gap when the earlier run ended in order; after a crash
    // it is merely not repeated.
    EXPECT_EQ(next->payload, payloadOf(quint64(total)));
}

// The form a station upgraded with messages waiting has on its disk: no number on the line.
QByteArray earlierLine(int stream, quint64 seq, const QByteArray &payload)
{
    const QByteArray body =
        QByteArray::number(stream) + ' ' + QByteArray::number(seq) + ' ' + kTopic + ' ' + payload;
    // A 32-bit FNV-1a hash of everything after the checksum field. A reader can tell a changed
    // line by it.
    quint32 hash = 2166136261u;
    for (const char c : body) {
        // As an unsigned byte: where char is signed, a value above 127 would be sign-extended and
        // change the upper bits of the hash as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return QByteArray::number(hash, 16).rightJustified(8, '0') + ' ' + body + '\n';
}

TEST_F(Outbox, WhatTheEarlierFormKeptIsSentAndTheNewMessagesFollowIt)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray earlier;
    for (quint64 seq = 0; seq < 6; ++seq)
        earlier += earlierLine(0, seq, payloadOf(seq));
    // The first 20 characters are the checksum, the stream, the seq and the start of the topic.
    // What follows no longer matches the checksum, but the line feed stays, so message 5 still
    // begins a line of its own.
    earlier.replace(earlierLine(0, 4, payloadOf(4)),
                    earlierLine(0, 4, payloadOf(4)).left(20) + "#damaged#\n");
    write(folder + "/00000000000000000000.segment", earlier);
    // Messages 0 and 1 are acknowledged, so reading starts at 2. For stream 0 the seqs below 10000
    // are reserved, although the segment holds none above 5.
    write(folder + "/position", "acked 2\nseq0 10000\nseq1 0\nseq2 0\n");

    {
        PublishOutbox box(folder);
        ASSERT_TRUE(box.open().isEmpty());
        EXPECT_EQ(box.backlog(), 3);
        EXPECT_EQ(box.damaged(), 1);
        const std::vector<OutboxEntry> read = readAll(box);
        // With no number on the line, a message's number comes from its place in the segment. The
        // damaged line still counts as 4, so the one after it stays 5.
        EXPECT_EQ(numbersOf(read), (std::vector<quint64>{2, 3, 5}));
        for (const OutboxEntry &e : read)
            EXPECT_EQ(e.payload, payloadOf(e.number));
        EXPECT_EQ(box.takeSeq(0), 10000u) << "the reserved numbers are not given again";
        ASSERT_TRUE(box.append(0, 10000, kTopic, payloadOf(6)));
        const auto next = box.next();
        ASSERT_TRUE(next.has_value());
        // Numbers go on from the six lines of the earlier segment, independently of the seq, which
        // jumped to 10000.
        EXPECT_EQ(next->number, 6u);
        EXPECT_EQ(segments(folder).size(), 2) << "the earlier segment is never written";
    }
    // Nothing acknowledged: the same again, both forms.
    PublishOutbox box(folder);
    ASSERT_TRUE(box.open().isEmpty());
    EXPECT_EQ(box.backlog(), 4);
    EXPECT_EQ(numbersOf(readAll(box)), (std::vector<quint64>{2, 3, 5, 6}));
    box.acknowledgeUpTo(6);
    ASSERT_TRUE(box.sync().isEmpty());
    // Up to 6 leaves message 6 waiting. The earlier segment is finished and goes; the other is
    // named after its first message.
    EXPECT_EQ(segments(folder), QStringList{"00000000000000000006.segment"});
}

TEST_F(Outbox, ASeqOnceGivenOutIsNotGivenAgainAfterACrash)
{
    // This box stays open while its folder is copied, so the copies hold nothing that an orderly
    // end would have written.
    PublishOutbox box(folder);
    ASSERT_TRUE(box.open().isEmpty());
    fill(box, 2, 3);
    box.sync();
    // What a crash leaves, with and without the appends that had reached the disk.
    for (const bool segmentsKept : {true, false}) {
        SCOPED_TRACE(segmentsKept ? "segments kept" : "segments lost");
        const QString copy =
            dir.filePath(segmentsKept ? QStringLiteral("kept") : QStringLiteral("lost"));
        QDir().mkpath(copy);
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            if (segmentsKept || !name.endsWith(QLatin1String(".segment")))
                QFile::copy(folder + u'/' + name, copy + u'/' + name);
        }
        PublishOutbox after(copy);
        ASSERT_TRUE(after.open().isEmpty());
        // At least 3, as a gap is allowed and a repeat is not. With the segments lost, the other
        // files must be enough to tell that 0 to 2 were given out.
        EXPECT_GE(after.takeSeq(2), 3u);
        EXPECT_EQ(after.backlog(), segmentsKept ? 3 : 0);
    }
}

TEST_F(Outbox, AFullDiskLosesWholeMessagesOnlyAndTellsOnceWhenItBeginsAndWhatItLost)
{
    PublishOutbox box(folder);
    ASSERT_TRUE(box.open().isEmpty());
    fill(box, 0, 10);
    const QString segment = folder + u'/' + segments(folder).value(0);
    const qint64 lineBytes = QFileInfo(segment).size() / 10;
    int written = 0;
    int lost = 0;
    {
        // Room for two more lines and half of a third, as a disk that runs full mid-line.
        FileSizeLimit limit(rlim_t(QFileInfo(segment).size() + 2 * lineBytes + lineBytes / 2));
        ASSERT_TRUE(limit.holds());
        for (int i = 0; i < 30; ++i) {
            // A seq is used up whether or not the append succeeds, which is how the lost messages
            // come to show as a gap.
            const quint64 seq = box.takeSeq(0);
            (box.append(0, seq, kTopic, payloadOf(seq)) ? written : lost) += 1;
        }
        EXPECT_EQ(box.notWrittenNow(), lost);
        const QStringList notes = box.takeNotes();
        // One note for 28 failed appends: trouble is told when it begins, not for each message.
        ASSERT_EQ(notes.size(), 1) << notes.join(u'|').toStdString();
        EXPECT_TRUE(notes[0].contains(segment)) << notes[0].toStdString();
        EXPECT_TRUE(notes[0].contains(FileSizeLimit::reason())) << notes[0].toStdString();
        EXPECT_TRUE(box.problem().contains(FileSizeLimit::reason()));
    }
    EXPECT_EQ(written, 2);
    EXPECT_EQ(lost, 28);
    // The limit ended with its block. The first append that succeeds closes the spell of failures
    // and brings the note with the number lost.
    for (int i = 0; i < 3; ++i) {
        const quint64 seq = box.takeSeq(0);
        ASSERT_TRUE(box.append(0, seq, kTopic, payloadOf(seq)));
    }
    EXPECT_EQ(box.takeNotes(),
              QStringList{QStringLiteral("the outbox is written again; 28 messages were not kept "
                                         "and are not published")});
    EXPECT_TRUE(box.problem().isEmpty());
    EXPECT_EQ(box.notWritten(), 28);
    // 10 before the limit, 2 under it and 3 after it.
    EXPECT_EQ(box.backlog(), 15);
    box.sync();

    // On disk: every message written, whole, numbered on; the lost ones leave a gap in seq.
    PublishOutbox after(dir.filePath(QStringLiteral("copy")));
    QDir().mkpath(after.folder());
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::copy(folder + u'/' + name, after.folder() + u'/' + name);
    ASSERT_TRUE(after.open().isEmpty());
    // The half line that still fitted must not stay behind as a damaged message.
    EXPECT_EQ(after.damaged(), 0);
    EXPECT_EQ(after.backlog(), 15);
    const std::vector<OutboxEntry> read = readAll(after);
    ASSERT_EQ(read.size(), 15u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].number, quint64(i));
        // Entries 0 to 11 carry seqs 0 to 11. Seqs 12 to 39 were lost, so entry 12 carries 12 + 28
        // = 40, while the numbers run on without a gap.
        EXPECT_EQ(read[i].payload, payloadOf(i < 12 ? i : i + 28));
    }
}

TEST_F(Outbox, NoEmptyNorFinishedSegmentIsLeftBehind)
{
    {
        PublishOutbox box(folder);
        ASSERT_TRUE(box.open().isEmpty());
        // One byte, so no line fits. Declared after the box, the limit ends before it, and the
        // box's own ending runs without the limit.
        FileSizeLimit limit(1);
        ASSERT_TRUE(limit.holds());
        EXPECT_FALSE(box.append(0, box.takeSeq(0), kTopic, payloadOf(0)));
        EXPECT_FALSE(box.append(0, box.takeSeq(0), kTopic, payloadOf(1)));
        EXPECT_LE(segments(folder).size(), 1) << "one tried, not one a message";
    }
    EXPECT_TRUE(segments(folder).isEmpty()) << segments(folder).join(u' ').toStdString();

    // A run that ended before it could delete its segment, all acknowledged.
    {
        PublishOutbox box(folder);
        ASSERT_TRUE(box.open().isEmpty());
        fill(box, 0, 2);
        readAll(box);
        // No sync() follows, so the acknowledgement reaches the disk as the box ends, while the
        // segment file is still there for the next start to delete.
        box.acknowledgeUpTo(2);
    }
    const QString finished = folder + u'/' + segments(folder).value(0);
    ASSERT_TRUE(QFile::copy(finished, dir.filePath(QStringLiteral("finished"))));
    {
        PublishOutbox box(folder);
        ASSERT_TRUE(box.open().isEmpty());
        EXPECT_TRUE(segments(folder).isEmpty()) << "gone at the start";
        fill(box, 0, 2);
    }
    const QString waiting = segments(folder).value(0);
    // Puts the finished segment back beside the waiting one, with an empty segment numbered below
    // the waiting messages and one above. open() must drop all three, and the empty 9 must not
    // shift the numbers 2 and 3.
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("finished")), finished));
    write(folder + "/00000000000000000001.segment", "");
    write(folder + "/00000000000000000009.segment", "");
    PublishOutbox box(folder);
    ASSERT_TRUE(box.open().isEmpty());
    EXPECT_EQ(segments(folder), QStringList{waiting});
    EXPECT_EQ(box.backlog(), 2);
    EXPECT_EQ(numbersOf(readAll(box)), (std::vector<quint64>{2, 3}));
    box.acknowledgeUpTo(4);
    box.sync();
    EXPECT_TRUE(segments(folder).isEmpty());
}

TEST_F(Outbox, ALinkInPlaceOfItsFilesIsRefusedNamedAndLeftAlone)
{
    const QString outside = dir.filePath(QStringLiteral("outside"));
    {
        // A segment elsewhere, whole and readable, which the outbox must not send.
        PublishOutbox elsewhere(outside);
        ASSERT_TRUE(elsewhere.open().isEmpty());
        fill(elsewhere, 1, 3);
    }
    const QString outsideSegment = outside + u'/' + segments(outside).value(0);
    const QByteArray outsideBytes = contentOf(outsideSegment);
    {
        PublishOutbox box(folder);
        ASSERT_TRUE(box.open().isEmpty());
        fill(box, 0, 2);
    }
    const QString link = folder + "/00000000000000000100.segment";
    ASSERT_TRUE(QFile::link(outsideSegment, link));
    {
        PublishOutbox box(folder);
        // A linked segment is reported, yet the box opens: its own messages are read and new ones
        // are accepted.
        const QString problem = box.open();
        EXPECT_TRUE(problem.contains(link)) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QLatin1String("symbolic link"))) << problem.toStdString();
        EXPECT_EQ(box.takeNotes(), QStringList{problem});
        EXPECT_EQ(numbersOf(readAll(box)), (std::vector<quint64>{0, 1}));
        EXPECT_EQ(box.backlog(), 2);
        fill(box, 0, 1);
        box.acknowledgeUpTo(3);
        box.sync();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "left where it is";
    EXPECT_EQ(contentOf(outsideSegment), outsideBytes);

    // The position: nothing the folder holds can be trusted without it.
    const QString target = dir.filePath(QStringLiteral("target"));
    write(target, "keep me\n");
    const QString position = folder + "/position";
    // The box's own segment stays, so there are messages that could be read if the position were
    // ignored.
    ASSERT_TRUE(QFile::remove(position));
    ASSERT_TRUE(QFile::link(target, position));
    {
        PublishOutbox box(folder);
        const QString problem = box.open();
        EXPECT_FALSE(box.isOpen());
        EXPECT_TRUE(problem.contains(position)) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QLatin1String("symbolic link"))) << problem.toStdString();
        EXPECT_FALSE(box.append(0, box.takeSeq(0), kTopic, payloadOf(9)));
        EXPECT_EQ(box.takeNotes(), QStringList{problem}) << "said once";
        // The refused append counts as not written but adds no second note.
        EXPECT_EQ(box.notWrittenNow(), 1);
        box.sync();
    }
    EXPECT_TRUE(QFileInfo(position).isSymLink());
    EXPECT_EQ(contentOf(target), "keep me\n");

    // A link planted while it runs is not written through either.
    ASSERT_TRUE(QFile::remove(position));
    // With the segment link gone too, open() has nothing to report; a position file that is simply
    // missing is accepted.
    ASSERT_TRUE(QFile::remove(link));
    {
        PublishOutbox box(folder);
        ASSERT_TRUE(box.open().isEmpty()) << box.problem().toStdString();
        // Planted after open() has passed, so the check has to happen again when the position is
        // written. Reading and acknowledging a message gives sync() a new position to write.
        ASSERT_TRUE(QFile::link(target, position));
        fill(box, 0, 1);
        readAll(box);
        box.acknowledgeUpTo(box.readUpTo());
        const QString problem = box.sync();
        EXPECT_TRUE(problem.contains(position)) << problem.toStdString();
    }
    // Checked after the box is gone, so what it writes at its end is covered as well.
    EXPECT_EQ(contentOf(target), "keep me\n");
}

TEST_F(Outbox, ItsFolderIsForThisProgramAloneAndForOneProcessAtATime)
{
    PublishOutbox box(folder);
    ASSERT_TRUE(box.open().isEmpty());
    fill(box, 0, 1);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Both boxes live in this one process, so the hold on the folder has to tell apart two boxes
    // and not just two processes.
    PublishOutbox second(folder);
    const QString problem = second.open();
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(problem.contains(QLatin1String("Another copy"))) << problem.toStdString();
    EXPECT_FALSE(second.append(0, 0, kTopic, payloadOf(0)));
    // The refused box has added no segment to the folder the first one holds.
    EXPECT_EQ(segments(folder).size(), 1);
}

} // namespace
