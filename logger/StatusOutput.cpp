#include "logger/StatusOutput.h"

StatusOutput::StatusOutput(std::FILE *out, bool terminal) : m_out(out), m_terminal(terminal) {}

StatusOutput::~StatusOutput()
{
    endProgress();
}

void StatusOutput::clearProgress()
{
    if (m_terminal && !m_progress.isEmpty())
        std::fputs("\r\033[K", m_out);
}

void StatusOutput::event(const QString &line)
{
    clearProgress();
    std::fputs(line.toLocal8Bit().constData(), m_out);
    std::fputc('\n', m_out);
    if (m_terminal && !m_progress.isEmpty())
        std::fputs(m_progress.toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
}

void StatusOutput::error(const QString &line)
{
    if (m_out != stderr) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        return;
    }
    event(line);
}

void StatusOutput::progress(const QString &line)
{
    if (!m_terminal)
        return;
    clearProgress();
    m_progress = line;
    std::fputs(m_progress.toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
}

void StatusOutput::endProgress()
{
    if (m_terminal && !m_progress.isEmpty()) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
    m_progress.clear();
}

void StatusOutput::dropProgress()
{
    clearProgress();
    m_progress.clear();
    std::fflush(m_out);
}
