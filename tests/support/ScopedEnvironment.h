#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <map>
#include <optional>

// Environment variables for the processes started while it lives (the card's helper and the
// stand-in it loads); it puts back what was there before.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        for (const auto &[name, old] : m_old) {
            if (old)
                qputenv(name.constData(), *old);
            else
                qunsetenv(name.constData());
        }
    }
    void set(const char *name, const QByteArray &value)
    {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }

private:
    void remember(const char *name)
    {
        if (!m_old.count(name))
            m_old[name] =
                qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    std::map<QByteArray, std::optional<QByteArray>> m_old;
};
