// The publisher's outbox on disk: what a restart, a crash and a damaged file leave of it.
#include "core/PublishOutbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

QByteArray payloadOf(quint64 seq)
{
    return "{\"seq\":" + QByteArray::number(seq) + "}";
}

// Appends `count` messages of a stream, each with the next seq.
void fill(PublishOutbox &box, int stream, int count)
{
    for (int i = 0; i < count; ++i) {
        const quint64 seq = box.takeSeq(stream);
        ASSERT_TRUE(box.append(stream, seq, "vantrel/s/ch1/sample", payloadOf(seq)));
    }
}

std::vector<OutboxEntry> readAll(PublishOutbox &box)
{
    std::vector<OutboxEntry> out;
    while (auto entry = box.next())
        out.push_back(*entry);
    return out;
}

QStringList segments(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.segment")}, QDir::Files, QDir::Name);
}

class Outbox : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("publish-outbox"));
};

TEST_F(Outbox, ABacklogSurvivesARestartAndDamagedLinesAreSkippedAndCounted)
{
    {
        PublishOutbox box(folder);
        ASSERT_TRUE(box.open().isEmpty());
        EXPECT_TRUE(segments(folder).isEmpty()) << "nothing made before the first message";
        fill(box, 0, 5);
        EXPECT_EQ(box.backlog(), 5);
    }
    // A byte changed in the third line, and a line torn by a crash at the end.
    const QString segment = folder + u'/' + segments(folder).value(0);
    QFile file(segment);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QList<QByteArray> lines = file.readAll().split('\n');
    lines[2].replace("\"seq\":2", "\"seq\":7");
    file.resize(0);
    file.write(lines.join('\n') + "0badc0de 0 9 vantrel/s/ch1/sample {\"se");
    file.close();

    PublishOutbox box(folder);
    ASSERT_TRUE(box.open().isEmpty());
    EXPECT_EQ(box.backlog(), 6);
    const std::vector<OutboxEntry> read = readAll(box);
    ASSERT_EQ(read.size(), 4u);
    const quint64 numbers[] = {0, 1, 3, 4};
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].number, numbers[i]);
        EXPECT_EQ(read[i].payload, payloadOf(numbers[i]));
        EXPECT_EQ(read[i].topic, "vantrel/s/ch1/sample");
    }
    EXPECT_EQ(box.damaged(), 2);
    EXPECT_EQ(box.takeSeq(0), 5u) << "the numbers go on after a clean end";
    EXPECT_EQ(box.takeSeq(1), 0u) << "each stream counts on its own";
}

TEST_F(Outbox, AcknowledgedSegmentsGoAndTheNextRunStartsAtTheFirstUnacknowledged)
{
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
    EXPECT_EQ(read.front().number, quint64(total - 4));
    // This run's messages follow the old ones.
    fill(box, 1, 1);
    const auto next = box.next();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->number, quint64(total));
    EXPECT_EQ(next->payload, payloadOf(quint64(total)));
}

TEST_F(Outbox, ASeqOnceGivenOutIsNotGivenAgainAfterACrash)
{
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
        EXPECT_GE(after.takeSeq(2), 3u);
        EXPECT_EQ(after.backlog(), segmentsKept ? 3 : 0);
    }
}

} // namespace
