/*
 * Makes up the readings of a card with no hardware behind it. The static makers choose a wave and
 * hand it, with its period or rows, to the one constructor; parseTable turns a file's text into
 * rows that table() can take. ReadAnalogChannel keeps a count for each input and passes it to
 * valueAt, which changes nothing, so the inputs advance separately and a reading can be worked out
 * again without disturbing the counts.
 */
#include "card/SimulatedCardDriver.h"

#include <QByteArray>
#include <QList>

#include <cmath>
#include <numbers>

// The floor of 2 also keeps valueAt from taking a remainder by zero.
SimulatedCardDriver::SimulatedCardDriver(Wave wave, int period, std::vector<Row> rows)
    : m_wave(wave), m_period(qMax(2, period)), m_rows(std::move(rows))
{
}

SimulatedCardDriver SimulatedCardDriver::ramp()
{
    return SimulatedCardDriver(Wave::Ramp, 2, {});
}

SimulatedCardDriver SimulatedCardDriver::sine(int period)
{
    return SimulatedCardDriver(Wave::Sine, period, {});
}

SimulatedCardDriver SimulatedCardDriver::table(std::vector<Row> rows)
{
    // valueAt divides by the number of rows, so an empty table becomes one row reading 0 on both
    // inputs.
    if (rows.empty())
        rows.push_back({0, 0});
    return SimulatedCardDriver(Wave::Table, 2, std::move(rows));
}

namespace {

// Refuses an empty field, trailing letters and 256 alike.
std::optional<qint32> reading(const QByteArray &field)
{
    bool ok = false;
    const int value = field.toInt(&ok);
    if (!ok || value < 0 || value > 255)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<SimulatedCardDriver::Row>>
SimulatedCardDriver::parseTable(const QByteArray &text, QString &error)
{
    std::vector<Row> rows;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        // "10 ; 20" becomes two fields; a lone ";" leaves one empty field, which reading()
        // refuses.
        line.replace(';', ' ');
        const QList<QByteArray> fields = line.simplified().split(' ');
        std::optional<qint32> first = fields.size() <= 2 ? reading(fields[0]) : std::nullopt;
        std::optional<qint32> second = first && fields.size() == 2 ? reading(fields[1]) : first;
        if (!first || !second) {
            // Skipped blank lines count too, so the number matches the file.
            error = QStringLiteral("line %1: expected one or two whole numbers 0..255, found "
                                   "'%2'")
                        .arg(i + 1)
                        .arg(QString::fromLocal8Bit(lines[i].trimmed().left(40)));
            return std::nullopt;
        }
        rows.push_back({*first, *second});
    }
    if (rows.empty()) {
        error = QStringLiteral("no readings in it");
        return std::nullopt;
    }
    return rows;
}

qint32 SimulatedCardDriver::OpenDevice(qint32 cardAddress)
{
    Q_UNUSED(cardAddress);
    return 0;
}

qint32 SimulatedCardDriver::valueAt(int input, qint64 n) const
{
    switch (m_wave) {
    case Wave::Ramp:
        return input == 1 ? qint32(n % 256) : 255 - qint32(n % 256);
    case Wave::Sine: {
        // Taking the remainder first keeps the angle within one turn however large n grows. At n =
        // 0 input 1 gives 127.5, rounded to 128, and input 2 gives 255.
        const double angle = 2 * std::numbers::pi * double(n % m_period) / m_period;
        const double wave = input == 1 ? std::sin(angle) : std::cos(angle);
        return qint32(std::lround(127.5 + 127.5 * wave));
    }
    case Wave::Table:
        return m_rows[std::size_t(n % qint64(m_rows.size()))][std::size_t(input - 1)];
    }
    return 0;
}

qint32 SimulatedCardDriver::ReadAnalogChannel(qint32 channel)
{
    if (channel != 1 && channel != 2)
        return 0;
    return valueAt(channel, m_reads[std::size_t(channel - 1)]++);
}
