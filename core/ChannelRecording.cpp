#include "core/ChannelRecording.h"

#include "core/RecordingJournal.h"
#include "model/Module1.h"
#include "model/Vantrel.h"

ChannelRecording::ChannelRecording(qint16 channelIndex, Module1 &model, const Services &services,
                                   QObject *parent)
    : QObject(parent), m_channelIndex(channelIndex), m_model(model), m_services(services),
      m_log(std::make_unique<Vantrel>())
{
}

ChannelRecording::~ChannelRecording() = default;

qint64 ChannelRecording::samples() const
{
    return m_log->getUBound();
}

channel *ChannelRecording::currentChannel() const
{
    return m_model.channels[std::size_t(m_channelIndex)].get();
}

void ChannelRecording::newLog()
{
    emit logReplacing();
    m_log = std::make_unique<Vantrel>();
    m_summary.clear();
}

void ChannelRecording::start()
{
    channel *ch = currentChannel();
    if (!ch)
        return;
    m_recording = true;
    ch->setIsRecording(true);
    discardJournal();
    newLog();
    startJournal();
}

void ChannelRecording::startJournal()
{
    m_journal.reset();
    const channel *ch = currentChannel();
    if (m_services.journalFolder.isEmpty() || !ch)
        return;
    auto journal = std::make_unique<RecordingJournal>(m_services.locale, m_services.journalClock);
    const JournalHeader header{m_channelIndex, m_services.now(), m_services.locale.name(),
                               ch->getUnit()};
    if (!journal->open(m_services.journalFolder, header)) {
        emit journalFailed(journal->error(), true);
        return;
    }
    m_journal = std::move(journal);
}

void ChannelRecording::stop()
{
    if (channel *ch = currentChannel())
        ch->setIsRecording(false);
    m_recording = false;
    if (m_journal && m_journal->isWriting()) {
        m_journal->finish();
        if (m_journal->failed())
            emit journalFailed(m_journal->error(), false);
    }
}

void ChannelRecording::clear()
{
    emit logReplacing();
    m_log->clearLog();
    m_summary.clear();
    discardJournal();
}

void ChannelRecording::forget()
{
    if (m_recording) {
        if (channel *ch = currentChannel())
            ch->setIsRecording(false);
        m_recording = false;
    }
    newLog();
    m_journal.reset();
}

void ChannelRecording::discardJournal()
{
    if (m_journal)
        m_journal->remove();
    m_journal.reset();
}

std::unique_ptr<RecordingJournal> ChannelRecording::takeJournal()
{
    return std::move(m_journal);
}

void ChannelRecording::restoreJournal(std::unique_ptr<RecordingJournal> journal)
{
    m_journal = std::move(journal);
}

bool ChannelRecording::take(double timeStamp)
{
    if (!m_recording)
        return false;
    const channel *ch = currentChannel();
    if (!ch)
        return false;
    const qint16 value = ch->getValue();
    const double current = ch->getCurrent();
    const double realValue = ch->getConversionValue();
    const QString unit = ch->getUnit();
    m_log->addLogLine(timeStamp, value, current, realValue, unit);
    m_summary.sync(*m_log);
    if (m_journal && m_journal->isWriting()) {
        m_journal->append(timeStamp, value, current, realValue, unit);
        if (m_journal->failed())
            emit journalFailed(m_journal->error(), false);
    }
    emit appended();
    return true;
}
