#include "plant/WebTrend.h"

#include "core/LogSummary.h"
#include "core/PublishPayload.h"
#include "model/Vantrel.h"

#include <algorithm>

QByteArray trendJson(int channelNumber, const Vantrel &log, const LogSummary &summary, qint64 from,
                     qint64 to, int width)
{
    const qint64 n = to - from;
    const bool detail = n <= 2 * qint64(width);
    QByteArray out;
    out.reserve(detail ? int(n) * 40 + 128 : width * 64 + 128);
    out += "{\"channel\":" + QByteArray::number(channelNumber) +
           ",\"count\":" + QByteArray::number(log.getUBound()) +
           ",\"from\":" + QByteArray::number(from) + ",\"to\":" + QByteArray::number(to) +
           ",\"detail\":" + (detail ? "true" : "false");
    auto value = [&log](qint64 i) { return jsonNumber(log.getLogLine(i).aRealValue); };
    if (detail) {
        out += ",\"samples\":[";
        Vantrel::Reader reader(log);
        double stamp = 0, current = 0, real = 0;
        qint16 ad = 0;
        QString unit;
        for (qint64 i = from; i < to; ++i) {
            reader.getLogLine(i, stamp, ad, current, real, unit);
            if (i > from)
                out += ',';
            out += "{\"i\":" + QByteArray::number(i) + ",\"ad\":" + QByteArray::number(ad) +
                   ",\"value\":" + jsonNumber(real) + '}';
        }
        out += "]}";
        return out;
    }
    out += ",\"columns\":[";
    bool firstColumn = true;
    for (int c = 0; c < width; ++c) {
        const qint64 a = from + qint64(c) * n / width;
        const qint64 b = from + qint64(c + 1) * n / width;
        if (a == b)
            continue;
        const LogSummary::Range r = summary.query(log, a, b);
        // The samples that hold the extremes give the values, as the files write them.
        const qint64 atMin = summary.lastBelow(log, a, b, qint16(std::min(r.minValue + 1, 32767)));
        const qint64 atMax = summary.lastAbove(log, a, b, qint16(std::max(r.maxValue - 1, -32768)));
        if (!firstColumn)
            out += ',';
        firstColumn = false;
        out += "{\"i\":" + QByteArray::number(a) + ",\"minAd\":" + QByteArray::number(r.minValue) +
               ",\"maxAd\":" + QByteArray::number(r.maxValue) +
               ",\"min\":" + (atMin >= 0 ? value(atMin) : QByteArray("null")) +
               ",\"max\":" + (atMax >= 0 ? value(atMax) : QByteArray("null")) + '}';
    }
    out += "]}";
    return out;
}
