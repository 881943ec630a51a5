#pragma once

#include "card/k8055Call.h"
#include "card/modCommunications.h"

#include <QString>

#include <memory>

class QLibrary;

// The card reached through its driver library, loaded at run time from the program's own
// folder by full path: k8055d.dll on Windows, libk8055d.so elsewhere. Nothing else is looked
// at (no search path, no current directory), so a planted library elsewhere is never loaded.
//
// Loading happens at the first OpenDevice and again at each OpenDevice while it has not
// succeeded, so an operator can put the library in place and press Connect. When the file or
// one of the three functions is missing, OpenDevice answers -1 (no card) and problem() says
// which file was looked for and what was missing.
class LibraryCardDriver : public CardDriver
{
public:
    explicit LibraryCardDriver(const QString &programFolder);
    ~LibraryCardDriver() override;
    LibraryCardDriver(const LibraryCardDriver &) = delete;
    LibraryCardDriver &operator=(const LibraryCardDriver &) = delete;

    qint32 OpenDevice(qint32 cardAddress) override;
    // Does nothing while the library is not loaded.
    void CloseDevice() override;
    // 0 while the library is not loaded.
    qint32 ReadAnalogChannel(qint32 channel) override;
    QString problem() const override { return m_problem; }

    // The file name of the driver library on this platform.
    static QString libraryFileName();
    // The full path the library is loaded from.
    QString libraryPath() const { return m_path; }
    bool isLoaded() const { return m_open != nullptr; }

private:
    bool load();
    void unload();

    using OpenDeviceFn = qint32(K8055_CALL *)(qint32);
    using CloseDeviceFn = void(K8055_CALL *)();
    using ReadAnalogChannelFn = qint32(K8055_CALL *)(qint32);

    QString m_path;
    QString m_problem;
    std::unique_ptr<QLibrary> m_library;
    OpenDeviceFn m_open = nullptr;
    CloseDeviceFn m_close = nullptr;
    ReadAnalogChannelFn m_read = nullptr;
};
