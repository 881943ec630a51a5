#include "core/ChannelRecording.h"

#include "core/FileCopy.h"
#include "core/JournalWriter.h"
#include "core/LogRotation.h"
#include "core/RecordingJournal.h"
#include "core/ThreadHandOff.h"
#include "core/Tick.h"
#include "model/Vantrel.h"
#include "model/channel.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <utility>

HandedOverLog::HandedOverLog() = default;
HandedOverLog::~HandedOverLog() = default;

ChannelRecording::ChannelRecording(qint16 channelIndex, const Services &services,
                                   QThread *journalThread, QObject *parent)
    : QObject(parent), m_channelIndex(channelIndex), m_services(services),
      m_log(std::make_unique<Vantrel>()), m_nextForm(services.csvForm),
      m_journal(std::make_unique<JournalWriter>(*this, services)), m_journalThread(journalThread)
{
    if (m_journalThread)
        m_journal->moveToThread(m_journalThread);
    // Told on this object's thread, from the journal's.
    connect(
        m_journal.get(), &JournalWriter::failed, m_journal.get(),
        [this](const QString &reason, bool started) {
            toHere([this, reason, started] { emit journalFailed(reason, started); });
        },
        Qt::DirectConnection);
    connect(
        m_journal.get(), &JournalWriter::late, m_journal.get(),
        [this](qint64 ms) { toHere([this, ms] { emit journalLate(ms); }); }, Qt::DirectConnection);
}

ChannelRecording::~ChannelRecording()
{
    if (m_journalThread) {
        // Whatever it still has to write, then it goes on its own thread.
        JournalWriter *journal = m_journal.release();
        runThere(
            journal, [journal] { delete journal; }, true);
    }
}

Sample ChannelRecording::sampleOf(const channel &ch, double timeStamp)
{
    return {timeStamp, ch.getValue(), ch.getCurrent(), ch.getConversionValue(), ch.getUnit()};
}

const RecordingJournal *ChannelRecording::journal() const
{
    return m_journal->journal();
}

std::optional<FileStamp> ChannelRecording::completeJournal(const QLocale &locale,
                                                           const CsvForm &form) const
{
    if (m_recording)
        return std::nullopt;
    const quint64 epoch = m_epoch;
    std::optional<FileStamp> file;
    const JournalWriter *journal = m_journal.get();
    auto look = [&] { file = journal->completeFile(epoch, locale, form); };
    // Queued behind whatever the journal still has to write, the stop's finish among it.
    if (m_journalThread)
        runThere(m_journal.get(), look, true);
    else
        look();
    return file;
}

// On the journal's thread, in the order given; at once where there is none.
template <typename F> void ChannelRecording::onJournal(F &&work)
{
    if (m_journalThread)
        runThere(m_journal.get(), std::forward<F>(work));
    else
        work();
}

// On this object's thread, from the journal's; at once where the journal has none.
template <typename F> void ChannelRecording::toHere(F &&work)
{
    if (m_journalThread)
        runThere(this, std::forward<F>(work));
    else
        work();
}

std::unique_ptr<Vantrel> ChannelRecording::emptyLog() const
{
    return m_conversion ? std::make_unique<Vantrel>(*m_conversion) : std::make_unique<Vantrel>();
}

std::unique_ptr<Vantrel> ChannelRecording::takeLog(qint64 &missed)
{
    std::unique_ptr<Vantrel> log = std::exchange(m_log, emptyLog());
    missed = m_missed.exchange(0);
    m_summary.clear();
    m_samples = 0;
    return log;
}

void ChannelRecording::newLog(const channel *ch)
{
    m_conversion = ch ? SampleConversion::of(*ch) : std::nullopt;
    m_unit = ch ? ch->getUnit() : QString();
    emit logReplacing();
    QMutexLocker lock(&m_mutex);
    qint64 missed = 0;
    takeLog(missed);
}

void ChannelRecording::start(const channel &ch, const QDateTime &started)
{
    discardJournal();
    newLog(&ch);
    quint64 epoch = 0;
    {
        QMutexLocker lock(&m_mutex);
        epoch = ++m_epoch;
        ++m_starts;
        m_started = started;
        m_recording = true;
    }
    m_form = m_nextForm;
    JournalHeader header{m_channelIndex, started, m_services.locale.name(), ch.getUnit()};
    header.form = m_form;
    onJournal([journal = m_journal.get(), epoch, header] { journal->open(epoch, header); });
}

void ChannelRecording::begin(quint64 start)
{
    m_begun = start;
    m_carriedMissed = 0;
}

void ChannelRecording::stop()
{
    {
        // No append after this: each takes the lock.
        QMutexLocker lock(&m_mutex);
        m_recording = false;
    }
    const quint64 epoch = m_epoch;
    onJournal([journal = m_journal.get(), epoch] { journal->finish(epoch); });
}

void ChannelRecording::clear()
{
    emit logReplacing();
    {
        QMutexLocker lock(&m_mutex);
        m_log->clearLog();
        m_summary.clear();
        m_samples = 0;
        m_missed = 0;
    }
    discardJournal();
}

void ChannelRecording::forget(bool keepJournal)
{
    emit logReplacing();
    std::shared_ptr<const Vantrel> old;
    qint64 missed = 0;
    quint64 oldEpoch = 0;
    bool stopped = false;
    {
        QMutexLocker lock(&m_mutex);
        stopped = !m_recording;
        m_recording = false;
        oldEpoch = m_epoch++;
        m_conversion.reset();
        m_unit.clear();
        old = takeLog(missed);
    }
    // The journal may still lag behind the log put aside: it takes its last lines from it.
    if (keepJournal)
        onJournal([journal = m_journal.get(), oldEpoch, old, missed, stopped] {
            journal->closeAfter(oldEpoch, *old, missed, stopped);
        });
    else
        discardJournal();
}

void ChannelRecording::discardJournal()
{
    ++m_epoch;
    JournalWriter *journal = m_journal.get();
    if (m_journalThread)
        runThere(
            journal, [journal] { journal->remove(); }, true);
    else
        journal->remove();
}

void ChannelRecording::handOver(bool next, const QDateTime &started)
{
    if (!m_recording)
        return;
    auto handed = std::make_shared<HandedOverLog>();
    handed->channel = m_channelIndex;
    handed->started = m_started;
    handed->form = m_form;
    const quint64 oldEpoch = m_epoch;
    quint64 newEpoch = 0;
    {
        QMutexLocker lock(&m_mutex);
        handed->log = takeLog(handed->missedTicks);
        newEpoch = ++m_epoch;
        if (!next)
            m_recording = false;
    }
    std::optional<JournalHeader> header;
    if (next) {
        handed->nextStarted = started;
        m_started = started;
        header =
            JournalHeader{m_channelIndex, started, m_services.locale.name(), m_unit, 0, m_form};
    }
    onJournal([this, journal = m_journal.get(), oldEpoch, newEpoch, header, handed] {
        handed->journal = journal->handOver(oldEpoch, *handed->log, handed->missedTicks);
        if (header)
            journal->open(newEpoch, *header);
        toHere([this, handed] { emit handedOver(handed); });
    });
}

void ChannelRecording::append(const Sample &sample, qint64 missedBefore)
{
    if (!m_recording)
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_recording)
            return; // stopped meanwhile
        m_log->addLogLine(sample.timeStamp, sample.value, sample.current, sample.realValue,
                          sample.unit);
        m_summary.sync(*m_log);
        m_samples = m_log->getUBound();
        m_missed += missedBefore;
    }
    const quint64 epoch = m_epoch;
    onJournal([journal = m_journal.get(), epoch] { journal->follow(epoch); });
    if (!m_told.exchange(true))
        emit appended();
}

void ChannelRecording::setRotation(std::shared_ptr<LogRotation> rotation)
{
    m_rotation = std::move(rotation);
}

QString ChannelRecording::sinkName() const
{
    return QStringLiteral("CH%1 recording").arg(m_channelIndex + 1);
}

void ChannelRecording::take(const Tick &tick)
{
    if (!m_recording.load(std::memory_order_relaxed) || m_begun != m_starts.load())
        return;
    const ChannelSample &c = tick.channels[std::size_t(m_channelIndex)];
    if (!c.present) {
        // Not taken, but due: counted with the next sample that is.
        m_carriedMissed += tick.missedBefore + 1;
        return;
    }
    const Sample sample{tick.oleTime, c.ad, c.current, c.value, c.unit};
    if (m_rotation && m_rotation->due(*this, sample, tick.time))
        handOver(true, tick.time);
    append(sample, tick.missedBefore + std::exchange(m_carriedMissed, 0));
}
