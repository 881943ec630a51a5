/*
 * Looks up single values in an INI file and fills the module's current limits and tolerance from
 * them. loadParameters chooses one file and asks readIniValue for each key; every lookup opens the
 * file anew and scans from the top through readLine, which bounds line length and total bytes.
 * Values that are missing or do not parse become 0. A separate query tells whether some channel is
 * recording.
 */
#include "model/Module1.h"

#include "model/NumberFormat.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr qsizetype kValueLimit = 254;   // the profile reader's buffer of 255, less its NUL
constexpr qint64 kLineLimit = 64 * 1024; // enough for any key and a value cut to 254
// A profile file is small: what lies beyond this is not read, so a huge file (a log put in
// its place, a disk image) cannot hold up the start.
constexpr qint64 kFileLimit = 1024 * 1024;

// One line of at most kLineLimit bytes into `buffer` (reused between lines); the rest of a
// longer line is skipped. Nothing past kFileLimit bytes of the device is read.
bool readLine(QIODevice &file, QByteArray &buffer, QByteArrayView &line, qint64 &read)
{
    if (file.atEnd() || read >= kFileLimit)
        return false;
    // The extra byte is for the NUL that QIODevice::readLine puts after the data.
    buffer.resize(std::min(kLineLimit, kFileLimit - read) + 1);
    qint64 n = file.readLine(buffer.data(), buffer.size());
    if (n < 0)
        return false;
    read += n;
    // No newline means an overlong line or the last one. The rest is read and thrown away, so that
    // the next call starts on a new line and not in the middle of a value.
    if (n == 0 || buffer[n - 1] != '\n') {
        char chunk[4096];
        while (read < kFileLimit) {
            const qint64 got =
                file.readLine(chunk, qint64(std::min<qint64>(sizeof chunk, kFileLimit - read + 1)));
            if (got <= 0)
                break;
            read += got;
            if (chunk[got - 1] == '\n')
                break;
        }
    }
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
        --n;
    // The view points into `buffer` and holds only until the next call; the caller copies it into
    // a QString first.
    line = QByteArrayView(buffer.constData(), n);
    return true;
}

QString unquoted(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        // Only a matching pair is removed, and only one: a lone quote or "a' stays as it is.
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

double parameterNumber(const QString &file, const char *key, const QLocale &locale)
{
    const QString text = readIniValue(file, QStringLiteral("Global"), QLatin1String(key));
    return parseLocaleNumber(text, locale).value_or(0.0);
}

} // namespace

QString readIniValue(const QString &fileName, const QString &section, const QString &key)
{
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return readIniValue(file, section, key);
}

QString readIniValue(QIODevice &file, const QString &section, const QString &key)
{
    bool inSection = false;
    QByteArray buffer;
    QByteArrayView raw;
    qint64 read = 0;
    while (readLine(file, buffer, raw, read)) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A missing bracket is tolerated: with close at -1, mid takes the rest of the line, so
            // "[Global" still opens the section.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // Only the first section of that name is searched; a later one with the same name is
            // not reached.
            if (inSection)
                return {}; // the section ended without the key
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // The order matters: trimming first lets the quotes be seen, blanks inside them survive,
        // and the quotes do not count towards the limit.
        return unquoted(line.mid(equals + 1).trimmed()).left(kValueLimit);
    }
    return {};
}

QString defaultParametersFallback()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\parameters.ini");
#else
    return QStringLiteral("/etc/quorvane/parameters.ini");
#endif
}

QString Module1::loadParameters(const QString &programFolder, const QString &fallbackPath,
                                const QLocale &locale)
{
    QString inFolder = programFolder;
    if (!inFolder.endsWith(QLatin1Char('/')) && !inFolder.endsWith(QLatin1Char('\\')))
        inFolder += QLatin1Char('/');
    inFolder += QLatin1String("parameters.ini");

    // The fallback is used only when the program folder has no such file, not when keys are
    // missing there. With neither file the members keep their values and the returned path is
    // empty.
    QString file;
    if (QFileInfo(inFolder).isFile())
        file = inFolder;
    else if (QFileInfo(fallbackPath).isFile())
        file = fallbackPath;
    else
        return {};

    minCurrent = parameterNumber(file, "minCurrent", locale);
    maxCurrent = parameterNumber(file, "maxCurrent", locale);
    const QString tolerance =
        readIniValue(file, QStringLiteral("Global"), QStringLiteral("StableTolerance"));
    const auto number = parseLocaleNumber(tolerance, locale);
    // Text that is no number and a number that toInt16Even refuses both end as 0.
    stableTolerance = (number ? toInt16Even(*number) : std::nullopt).value_or(0);
    return file;
}

bool Module1::anyChannelRecording() const
{
    for (int index = 0; index < kChannelCount; ++index) {
        // A channel slot may be empty, so the pointer is tested before the call.
        if (const channel *ch = channels[std::size_t(index)].get(); ch && ch->getIsRecording())
            return true;
    }
    return false;
}
