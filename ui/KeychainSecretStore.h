#pragma once

#include "ui/SecretStore.h"

// The desktop's keyring through the Secret Service API (on Linux; the system's own store
// elsewhere), under the service "Vantrel". It never falls back to a file. Each call runs
// the keyring's job in a local event loop, so the window's timers go on meanwhile; a
// keyring that does not answer within `boundMs` counts as unavailable.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(int boundMs = 20000) : m_boundMs(boundMs) {}

    Answer read(const QString &name) override;
    Answer write(const QString &name, const QString &secret) override;
    Answer remove(const QString &name) override;

private:
    int m_boundMs;
};
