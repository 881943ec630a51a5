#include "core/JournalFormat.h"

#include "core/CsvWriter.h"

#include <QList>

#include <algorithm>

namespace {

constexpr QByteArrayView kMagic = "Vantrel recording journal";
// Longer than any line the export writes: numbers of at most 24 characters, a stamp of a few
// dozen and a unit of at most 254, doubled where it is quoted.
constexpr qint64 kLongestLine = 1024;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A byte of an unquoted field: the export never writes these inside one.
bool isFieldByte(char c)
{
    return c != ';' && c != '"' && c != '\r' && c != '\n' && c != '\0';
}

// Reads one line of the export's form at `p`; the position after its CR LF, or -1 for a
// line that is torn, bad or (with `index` not negative) not numbered `index`. The number
// it carries goes to `number`.
qint64 lineEnd(QByteArrayView d, qint64 p, qint64 index, QByteArrayView *stamp,
               qint64 *numbered = nullptr)
{
    const qint64 n = d.size();
    auto at = [&](qint64 i) { return i < n ? d[i] : '\0'; };

    // Index: a decimal number, no sign, no leading zeros.
    const qint64 indexStart = p;
    qint64 number = 0;
    while (p < n && isDigit(d[p]) && p - indexStart < 18)
        number = number * 10 + (d[p++] - '0');
    if (p == indexStart || (index >= 0 && number != index) ||
        (d[indexStart] == '0' && p - indexStart > 1))
        return -1;
    if (numbered)
        *numbered = number;

    // The stamp runs to the first `";`.
    if (at(p) != ';' || at(p + 1) != '"')
        return -1;
    p += 2;
    const qint64 stampStart = p;
    while (p < n && !(d[p] == '"' && at(p + 1) == ';')) {
        if (d[p] == '\r' || d[p] == '\n' || d[p] == '\0')
            return -1;
        ++p;
    }
    if (p >= n || p == stampStart)
        return -1;
    if (stamp)
        *stamp = d.sliced(stampStart, p - stampStart);
    p += 2;

    // The A/D value: a 16-bit integer.
    if (at(p) == '-')
        ++p;
    const qint64 valueStart = p;
    while (p < n && isDigit(d[p]) && p - valueStart < 5)
        ++p;
    if (p == valueStart || at(p) != ';')
        return -1;
    ++p;

    // Current and engineering value, in the locale's general form.
    for (int field = 0; field < 2; ++field) {
        const qint64 start = p;
        while (p < n && isFieldByte(d[p]))
            ++p;
        if (p == start || at(p) != ';')
            return -1;
        ++p;
    }

    // The unit: as it is, or quoted with doubled quotes when it holds ; " CR or LF.
    if (at(p) == '"') {
        ++p;
        for (;;) {
            if (p >= n)
                return -1;
            if (d[p] == '"') {
                if (p + 1 >= n)
                    return -1;
                if (d[p + 1] != '"') {
                    ++p;
                    break;
                }
                p += 2;
            } else {
                ++p;
            }
        }
    } else {
        while (p < n && d[p] != ';' && d[p] != '"' && d[p] != '\r' && d[p] != '\n')
            ++p;
    }
    if (at(p) != '\r' || at(p + 1) != '\n')
        return -1;
    return p + 2;
}

// Where the header row at the data's start ends; 0 when there is none to skip.
qint64 headerRowEnd(QByteArrayView data, bool headed)
{
    if (!headed)
        return 0;
    static const QByteArray row = CsvWriter::headerLine();
    return data.startsWith(row) ? row.size() : 0;
}

QByteArray escapeUnit(const QString &unit)
{
    QByteArray out;
    for (const char c : unit.toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString unescapeUnit(QByteArrayView text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            c = next == 'r' ? '\r' : next == 'n' ? '\n' : next;
        }
        out += c;
    }
    return QString::fromUtf8(out);
}

} // namespace

QByteArray journalHeaderBytes(const JournalHeader &header)
{
    QByteArray out(kMagic.data(), kMagic.size());
    out += "\r\nchannel=" + QByteArray::number(header.channel);
    out += "\r\nstarted=" + header.started.toString(Qt::ISODateWithMs).toUtf8();
    out += "\r\nlocale=" + header.localeName.toUtf8();
    out += "\r\nunit=" + escapeUnit(header.unit);
    if (header.form.stamps == StampForm::Iso)
        out += "\r\nstamps=iso";
    if (header.form.header)
        out += "\r\nheader=yes";
    out += "\r\n";
    return out;
}

std::optional<JournalHeader> parseJournalHeader(QByteArrayView bytes)
{
    if (bytes.size() > kMaxHeaderBytes)
        return std::nullopt;
    const QList<QByteArray> lines = bytes.toByteArray().split('\n');
    auto trimmed = [](QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };
    if (lines.isEmpty() || trimmed(lines.first()) != kMagic)
        return std::nullopt;

    JournalHeader header;
    bool haveChannel = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = trimmed(lines[i]);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArrayView key = QByteArrayView(line).first(eq);
        const QByteArrayView value = QByteArrayView(line).sliced(eq + 1);
        if (key == "channel") {
            haveChannel = value == "0" || value == "1";
            header.channel = qint16(haveChannel && value == "1" ? 1 : 0);
        } else if (key == "started") {
            header.started = QDateTime::fromString(QString::fromUtf8(value), Qt::ISODateWithMs);
        } else if (key == "locale") {
            header.localeName = QString::fromUtf8(value);
        } else if (key == "unit") {
            header.unit = unescapeUnit(value);
        } else if (key == "stamps") {
            header.form.stamps = value == "iso" ? StampForm::Iso : StampForm::Desktop;
        } else if (key == "header") {
            header.form.header = value == "yes";
        } else if (key == "missed") {
            bool ok = false;
            const qint64 missed = value.toLongLong(&ok);
            if (ok && missed >= 0)
                header.missedTicks = missed;
        }
    }
    if (!haveChannel || !header.started.isValid())
        return std::nullopt;
    return header;
}

JournalScan scanJournal(QByteArrayView data, bool headed)
{
    JournalScan scan;
    qint64 p = headerRowEnd(data, headed);
    for (;;) {
        QByteArrayView stamp;
        const qint64 end = lineEnd(data, p, scan.samples, scan.samples == 0 ? &stamp : nullptr);
        if (end < 0)
            break;
        if (scan.samples == 0)
            scan.firstStamp = stamp.toByteArray();
        ++scan.samples;
        p = end;
    }
    scan.validBytes = p;
    return scan;
}

bool JournalSalvage::isPrefix() const
{
    if (damaged > 0 || ranges.empty() || ranges.front().first != 0)
        return ranges.empty() && damaged == 0;
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first != ranges[i - 1].second)
            return false;
    }
    return true;
}

QByteArray JournalSalvage::lines(QByteArrayView data) const
{
    QByteArray out;
    qint64 size = 0;
    for (const auto &[from, to] : ranges)
        size += to - from;
    out.reserve(size);
    for (const auto &[from, to] : ranges)
        out.append(data.sliced(from, to - from));
    return out;
}

JournalSalvage salvageJournal(QByteArrayView data, bool headed)
{
    const qint64 headerEnd = headerRowEnd(data, headed);
    struct Line
    {
        qint64 from, to, index;
    };
    std::vector<Line> lines;
    qint64 unreadable = 0;
    const qint64 n = data.size();
    for (qint64 p = headerEnd; p < n;) {
        // A whole line here (its unit may hold a quoted CR LF), or else damage up to the
        // next CR LF.
        qint64 index = -1;
        if (const qint64 end = lineEnd(data, p, -1, nullptr, &index); end > 0) {
            lines.push_back({p, end, index});
            p = end;
            continue;
        }
        qint64 crlf = p;
        while (crlf + 1 < n && !(data[crlf] == '\r' && data[crlf + 1] == '\n'))
            ++crlf;
        if (crlf + 1 >= n) {
            // A torn end is a line cut short by the end of the program; one longer than any
            // line, or holding NULs (a block the disk never wrote), is damage.
            const QByteArrayView tail = data.sliced(p);
            if (tail.size() > kLongestLine || tail.contains('\0'))
                ++unreadable;
            break;
        }
        ++unreadable;
        p = crlf + 2;
    }

    // The longest run of rising indexes (patience sorting), kept in order.
    std::vector<std::size_t> tails, previous(lines.size(), std::size_t(-1));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), lines[i].index,
                             [&](std::size_t t, qint64 v) { return lines[t].index < v; });
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    JournalSalvage salvage;
    if (headerEnd > 0)
        salvage.ranges.emplace_back(0, headerEnd);
    std::vector<std::size_t> kept;
    for (std::size_t i = tails.empty() ? std::size_t(-1) : tails.back(); i != std::size_t(-1);
         i = previous[i])
        kept.push_back(i);
    std::reverse(kept.begin(), kept.end());
    for (std::size_t i : kept)
        salvage.ranges.emplace_back(lines[i].from, lines[i].to);
    salvage.samples = qint64(kept.size());
    const qint64 rejected = qint64(lines.size() - kept.size()) + unreadable;
    const qint64 gaps = kept.empty() ? 0 : lines[kept.back()].index + 1 - salvage.samples;
    salvage.damaged = std::max(rejected, gaps);
    if (!kept.empty()) {
        QByteArrayView stamp;
        lineEnd(data, lines[kept.front()].from, -1, &stamp);
        salvage.firstStamp = stamp.toByteArray();
    }
    return salvage;
}

QString journalBaseName(qint16 channel, const QDateTime &started, quint32 unique)
{
    return started.toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QStringLiteral("-ch") +
           QString::number(channel + 1) + QLatin1Char('-') +
           QStringLiteral("%1").arg(unique, 8, 16, QLatin1Char('0'));
}
