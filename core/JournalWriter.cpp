/*
 * Keeps a journal file level with a recording's log by line count: the number of lines the journal
 * has is the index of the next line to format. open() sets up journal and formatter for one epoch
 * and writes what the log already has; follow(), finish(), handOver() and closeAfter() add the
 * rest through catchUp(). A command with another epoch writes nothing. Lines are formatted under
 * the recording's mutex when its own log is read, and written to the file after the mutex is
 * released.
 */
#include "core/JournalWriter.h"

#include "core/ChannelRecording.h"
#include "core/CsvWriter.h"
#include "core/RecordingJournal.h"
#include "core/Services.h"
#include "model/Vantrel.h"

#include <QMutexLocker>

namespace {

// Lines formatted under the recording's lock at a time, so the sampling never waits long
// for a journal that is written anew in full.
constexpr qint64 kBatchLines = 4096;

} // namespace

JournalWriter::JournalWriter(ChannelRecording &recording, const Services &services)
    : m_recording(recording), m_services(services)
{
}

JournalWriter::~JournalWriter() = default;

void JournalWriter::open(quint64 epoch, const JournalHeader &header)
{
    m_epoch = epoch;
    m_toldFailure = false;
    m_toldLate = false;
    m_journal.reset();
    // Without a folder m_journal stays null, so later commands return early and no failure is
    // signalled.
    if (m_services.journalFolder.isEmpty())
        return;
    auto journal = std::make_unique<RecordingJournal>(m_services.locale, m_services.steadyClock);
    if (!journal->open(m_services.journalFolder, header)) {
        m_toldFailure = true;
        emit failed(journal->error(), true);
        return;
    }
    m_journal = std::move(journal);
    m_writer = std::make_unique<CsvWriter>(m_services.locale, header.form);
    m_writtenIn = m_services.locale;
    m_writtenForm = header.form;
    // The log may have grown before this call ran, so its lines are written now rather than at the
    // next append.
    follow(epoch);
}

void JournalWriter::follow(quint64 epoch)
{
    if (epoch != m_epoch || !m_journal || !m_journal->isWriting())
        return;
    catchUp(nullptr, 0);
}

void JournalWriter::catchUp(const Vantrel *handed, qint64 handedMissed)
{
    // A restarted journal is filled by the same loop, which takes its starting index from lines()
    // and needs no special case.
    if (!m_journal->intact() && !m_journal->restart()) {
        reportIfFailed();
        return;
    }
    qint64 missed = handedMissed;
    for (;;) {
        qint64 first = m_journal->lines();
        qint64 end = first;
        {
            // The lock is released between batches, so the epoch is checked again in each one,
            // under the same lock as the log is read. Otherwise lines of a newer recording could
            // end up in this journal.
            QMutexLocker lock(&m_recording.mutex());
            if (!handed && m_recording.epoch() != m_epoch)
                return; // the log was handed over: its last lines come with it
            const Vantrel &log = handed ? *handed : m_recording.log();
            if (handed)
                lock.unlock(); // nobody appends to a log that was handed over
            else
                missed = m_recording.missedTicks();
            // With 10000 lines in the log and none in the journal, the batches end at 4096, 8192
            // and 10000; a fourth pass finds nothing new and leaves the loop.
            end = std::min(log.getUBound(), first + kBatchLines);
            Vantrel::Reader reader(log);
            for (qint64 i = first; i < end; ++i) {
                reader.getLogLine(i, m_line.aTimeStamp, m_line.aBinaryValue, m_line.aAnalogvalue,
                                  m_line.aRealValue, m_line.aUnit);
                m_writer->addLine(i, m_line.aTimeStamp, m_line.aBinaryValue, m_line.aAnalogvalue,
                                  m_line.aRealValue, m_line.aUnit);
            }
        }
        if (end == first)
            break;
        m_journal->writeLines(m_writer->text(), end - first);
        m_writer->clear();
        // Once writing has stopped, going round again could format the same lines without end.
        if (!m_journal->isWriting())
            break;
    }
    if (m_journal->isWriting())
        m_journal->noteMissed(missed);
    reportIfFailed();
    if (!m_toldLate && m_journal && m_journal->lateBy() > RecordingJournal::kLateTold) {
        m_toldLate = true;
        emit late(m_journal->lateBy());
    }
}

std::unique_ptr<RecordingJournal> JournalWriter::handOver(quint64 epoch, const Vantrel &log,
                                                          qint64 missed)
{
    if (epoch != m_epoch || !m_journal)
        return nullptr;
    if (m_journal->isWriting()) {
        catchUp(&log, missed);
        // Catching up can itself end the writing, so the state is checked again before finish().
        if (m_journal->isWriting())
            m_journal->finish();
        reportIfFailed();
    }
    // The move leaves m_journal null, which makes later commands for this epoch return early. A
    // journal that failed is handed over as well.
    m_writer.reset();
    return std::move(m_journal);
}

bool JournalWriter::logPutAside() const
{
    QMutexLocker lock(&m_recording.mutex());
    return m_recording.epoch() != m_epoch;
}

void JournalWriter::finish(quint64 epoch)
{
    if (epoch != m_epoch || !m_journal)
        return;
    // This returns early, with lines still lacking, when the recording's epoch has changed, hence
    // the check that follows before the journal is finished.
    follow(epoch);
    // A log put aside meanwhile comes here with its last lines (closeAfter), which finish it.
    if (logPutAside())
        return;
    if (m_journal->isWriting()) {
        m_journal->finish();
        reportIfFailed();
    }
}

std::optional<FileStamp> JournalWriter::completeFile(quint64 epoch, const QLocale &locale,
                                                     const CsvForm &form) const
{
    if (epoch != m_epoch || !m_journal || m_journal->isWriting() || m_journal->failed() ||
        locale != m_writtenIn || form != m_writtenForm)
        return std::nullopt;
    QMutexLocker lock(&m_recording.mutex());
    // Compared under the lock because the log may still grow; a single line more than the journal
    // has gives nullopt.
    if (m_journal->lines() != m_recording.log().getUBound())
        return std::nullopt;
    return m_journal->writtenFile();
}

void JournalWriter::closeAfter(quint64 epoch, const Vantrel &log, qint64 missed, bool finished)
{
    if (epoch == m_epoch && m_journal && m_journal->isWriting()) {
        catchUp(&log, missed);
        if (finished && m_journal->isWriting())
            m_journal->finish();
        reportIfFailed();
    }
    close();
}

void JournalWriter::close()
{
    m_journal.reset();
    // After closing epoch 7 this is 8, so a late follow(7) no longer matches.
    ++m_epoch; // nothing that was on its way for it writes any more
}

void JournalWriter::remove()
{
    if (m_journal)
        m_journal->remove();
    close();
}

void JournalWriter::reportIfFailed()
{
    if (m_toldFailure || !m_journal || !m_journal->failed())
        return;
    m_toldFailure = true;
    emit failed(m_journal->error(), false);
}
