#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <optional>

struct LogLine;

// The two markers the operator sets on the graph's samples, and what lies between them.
class GraphMarkers
{
public:
    // The first click sets the first marker, the second the second; a third starts a new
    // pair at its sample.
    void set(qint64 sample);
    void clear() { m_first.reset(), m_second.reset(); }

    std::optional<qint64> first() const { return m_first; }
    std::optional<qint64> second() const { return m_second; }
    bool isEmpty() const { return !m_first; }

    // The time from one stamp to another in milliseconds, as the clock ran (a change of
    // summer time between them counts); negative when the second lies before the first.
    static qint64 millisecondsBetween(double fromStamp, double toStamp);
    // A span of time as [-][d d ]h:mm:ss, with the milliseconds after the locale's decimal
    // separator where there are any.
    static QString durationText(qint64 milliseconds, const QLocale &locale);
    // What the operator reads of a pair: the time from the first to the second and the
    // change in value with its unit ("Δt 0:01:05   Δ 12.5 %LEL").
    static QString differenceText(const LogLine &first, const LogLine &second,
                                  const QLocale &locale);

private:
    std::optional<qint64> m_first;
    std::optional<qint64> m_second;
};
