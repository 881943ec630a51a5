#include "card/LibraryCardDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

LibraryCardDriver::LibraryCardDriver(const QString &programFolder)
    : m_path(QDir(QDir(programFolder).absolutePath()).filePath(libraryFileName()))
{
}

LibraryCardDriver::~LibraryCardDriver()
{
    unload();
}

QString LibraryCardDriver::libraryFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("k8055d.dll");
#else
    return QStringLiteral("libk8055d.so");
#endif
}

bool LibraryCardDriver::load()
{
    if (isLoaded())
        return true;

    const QString shownPath = QDir::toNativeSeparators(m_path);
    // Checked first: for a missing file QLibrary would go on to try other names.
    if (!QFileInfo(m_path).isFile()) {
        m_problem = QStringLiteral("Driver library looked for: %1\nMissing: the file itself.")
                        .arg(shownPath);
        return false;
    }

    m_library = std::make_unique<QLibrary>(m_path);
    if (!m_library->load()) {
        m_problem = QStringLiteral("Driver library looked for: %1\nIt could not be loaded: %2")
                        .arg(shownPath, m_library->errorString());
        m_library.reset();
        return false;
    }

    auto open = reinterpret_cast<OpenDeviceFn>(m_library->resolve("OpenDevice"));
    auto close = reinterpret_cast<CloseDeviceFn>(m_library->resolve("CloseDevice"));
    auto read = reinterpret_cast<ReadAnalogChannelFn>(m_library->resolve("ReadAnalogChannel"));
    QStringList missing;
    if (!open)
        missing << QStringLiteral("OpenDevice");
    if (!close)
        missing << QStringLiteral("CloseDevice");
    if (!read)
        missing << QStringLiteral("ReadAnalogChannel");
    if (!missing.isEmpty()) {
        m_problem = QStringLiteral("Driver library looked for: %1\nMissing function: %2")
                        .arg(shownPath, missing.join(QStringLiteral(", ")));
        unload();
        return false;
    }

    m_open = open;
    m_close = close;
    m_read = read;
    m_problem.clear();
    return true;
}

void LibraryCardDriver::unload()
{
    m_open = nullptr;
    m_close = nullptr;
    m_read = nullptr;
    if (m_library) {
        m_library->unload();
        m_library.reset();
    }
}

qint32 LibraryCardDriver::OpenDevice(qint32 cardAddress)
{
    if (!load())
        return -1;
    return m_open(cardAddress);
}

void LibraryCardDriver::CloseDevice()
{
    if (m_close)
        m_close();
}

qint32 LibraryCardDriver::ReadAnalogChannel(qint32 channel)
{
    return m_read ? m_read(channel) : 0;
}
