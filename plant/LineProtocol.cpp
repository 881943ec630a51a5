/*
 * Turns a sample into one line of text for the database, escaping names by where they stand and
 * formatting numbers independently of the locale. historianLine() puts the pieces together; ad,
 * alarm and seq are always written, so a point keeps fields even when both floats are left out.
 */
#include "plant/LineProtocol.h"

#include "core/PublishPayload.h"
#include "plant/PlantCodes.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

QByteArray escaped(QStringView text, const char *special)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 8);
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters are handled before strchr sees them: a NUL would match the end of the
        // special characters and gain a backslash.
        if (u < 0x20 || u == 0x7f) {
            out += ' ';
            // The replacing blank needs its own escape where blanks are special: a tab in a tag
            // becomes a backslash and a blank, in a quoted string just a blank.
            if (std::strchr(special, ' '))
                out.insert(out.size() - 1, '\\');
            continue;
        }
        if (std::strchr(special, c))
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

QByteArray lineMeasurement(QStringView name)
{
    return escaped(name, ", ");
}

QByteArray lineTag(QStringView text)
{
    return escaped(text, ",= ");
}

QByteArray lineString(QStringView text)
{
    return '"' + escaped(text, "\"\\") + '"';
}

QByteArray lineFloat(double value)
{
    if (!std::isfinite(value))
        return {};
    // The shortest form of a double takes at most 24 characters, so 32 are enough.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

QByteArray historianLine(QStringView measurement, QStringView station,
                         const HistorianSample &sample, quint64 seq)
{
    QByteArray line = lineMeasurement(measurement);
    line.reserve(160);
    line += ",channel=" + QByteArray::number(sample.channel + 1);
    line += ",class=" + loopClassSlug(sample.loopClass);
    line += ",station=" + lineTag(station);
    if (!sample.unit.isEmpty())
        line += ",unit=" + lineTag(sample.unit);
    // The trailing i makes the field an integer; without it the database would store a float.
    line += " ad=" + QByteArray::number(sample.ad) + 'i';
    line += ",alarm=" + QByteArray::number(channelAlarmCode(sample.alarm)) + 'i';
    if (const QByteArray current = lineFloat(sample.current); !current.isEmpty())
        line += ",current=" + current;
    line += ",seq=" + QByteArray::number(seq) + 'i';
    if (const QByteArray value = lineFloat(sample.value); !value.isEmpty())
        line += ",value=" + value;
    line += ' ' + QByteArray::number(sample.utcMicros);
    return line;
}
