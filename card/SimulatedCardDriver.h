#pragma once

#include "card/modCommunications.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

// A card that is not there: each input reads a wave, worked out from how often that input
// was read before, so the same number of readings always gives the same values.
//   Ramp   input 1: n mod 256, input 2: 255 - (n mod 256), n the reading's number from 0
//   Sine   input 1: 127.5 + 127.5 sin(2 pi n / period), rounded; input 2 the cosine
//   Table  the table's rows in turn, looped (a row holds both inputs' values)
// OpenDevice answers 0 always.
class SimulatedCardDriver : public CardDriver
{
public:
    enum class Wave
    {
        Ramp,
        Sine,
        Table,
    };
    using Row = std::array<qint32, 2>;

    static SimulatedCardDriver ramp();
    // `period` in readings, at least 2.
    static SimulatedCardDriver sine(int period);
    // `rows` not empty, values 0..255.
    static SimulatedCardDriver table(std::vector<Row> rows);

    // The rows of a table file: one value 0..255 per line (both inputs read it) or two
    // separated by ';' or blanks; blank lines are skipped. Nullopt with `error` naming the
    // first bad line ("line 3: ...") or saying that there is none.
    static std::optional<std::vector<Row>> parseTable(const QByteArray &text, QString &error);

    qint32 OpenDevice(qint32 cardAddress) override;
    void CloseDevice() override {}
    // Inputs other than 1 and 2 read 0 and count nothing.
    qint32 ReadAnalogChannel(qint32 channel) override;

    // The value of the `n`-th reading (from 0) of `input` (1 or 2).
    qint32 valueAt(int input, qint64 n) const;

private:
    SimulatedCardDriver(Wave wave, int period, std::vector<Row> rows);

    Wave m_wave;
    int m_period;
    std::vector<Row> m_rows;
    std::array<qint64, 2> m_reads{};
};
