#pragma once

#include <QString>

#include <cstdio>

// What the logger tells whoever watches it. On a terminal, one progress line that is
// rewritten in place, with each event as a line of its own above it. Elsewhere (a service
// manager's log) the events alone, one plain line each, and no progress.
class StatusOutput
{
public:
    StatusOutput(std::FILE *out, bool terminal);
    ~StatusOutput();
    StatusOutput(const StatusOutput &) = delete;
    StatusOutput &operator=(const StatusOutput &) = delete;

    bool isTerminal() const { return m_terminal; }
    void event(const QString &line);
    // A line on stderr, whatever the events go to.
    void error(const QString &line);
    // Nothing when not on a terminal.
    void progress(const QString &line);
    // The progress line is ended (left as it was last shown).
    void endProgress();
    // The progress line is taken off the terminal and not drawn again until the next
    // progress(): from the stop on its numbers would only fall behind what is written.
    void dropProgress();

private:
    void clearProgress();

    std::FILE *m_out;
    bool m_terminal;
    QString m_progress;
};
