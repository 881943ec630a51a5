#include "plant/WebLoginLimiter.h"

#include <QDeadlineTimer>

#include <algorithm>

WebLoginLimiter::WebLoginLimiter(std::function<qint64()> steadyMs) : m_clock(std::move(steadyMs)) {}

qint64 WebLoginLimiter::now() const
{
    return m_clock ? m_clock() : QDeadlineTimer::current().deadline();
}

bool WebLoginLimiter::blocked(const QString &address) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_records.find(address);
    return it != m_records.end() && it->second.failures >= kFailures &&
           now() - it->second.last < kBlockMs;
}

void WebLoginLimiter::failed(const QString &address)
{
    std::lock_guard lock(m_lock);
    const qint64 t = now();
    Record &record = m_records[address];
    // A block that has run out leaves a fresh count: five more tries before the next.
    if (record.failures >= kFailures && t - record.last >= kBlockMs)
        record.failures = 0;
    ++record.failures;
    record.last = t;
    if (m_records.size() > kAddressesKept) {
        const auto oldest =
            std::min_element(m_records.begin(), m_records.end(), [](const auto &a, const auto &b) {
                return a.second.last < b.second.last;
            });
        m_records.erase(oldest);
    }
}

void WebLoginLimiter::succeeded(const QString &address)
{
    std::lock_guard lock(m_lock);
    m_records.erase(address);
}
