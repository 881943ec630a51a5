#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <mutex>

// Slows the guessing of the web view's password per client address: after kFailures wrong
// passwords from one address, every login from it is refused for kBlockMs, and a wrong one
// in that time starts the wait again. A right password clears the address's count. Any
// thread.
class WebLoginLimiter
{
public:
    static constexpr int kFailures = 5;
    static constexpr qint64 kBlockMs = 60000;
    // Addresses remembered at most; the oldest failure is forgotten first.
    static constexpr std::size_t kAddressesKept = 1024;

    // `steadyMs`: a clock that never goes back; empty: the system's.
    explicit WebLoginLimiter(std::function<qint64()> steadyMs = {});

    // True while logins from `address` are refused.
    bool blocked(const QString &address) const;
    void failed(const QString &address);
    void succeeded(const QString &address);

private:
    struct Record
    {
        int failures = 0;
        qint64 last = 0; // of the last failure
    };
    qint64 now() const;

    std::function<qint64()> m_clock;
    mutable std::mutex m_lock;
    std::map<QString, Record> m_records;
};
