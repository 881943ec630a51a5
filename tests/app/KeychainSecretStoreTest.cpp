// The desktop's keyring where there is none: a bare session without a session bus.
#include "ui/KeychainSecretStore.h"
#include "support/ScopedEnvironment.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(KeychainSecretStore, WithoutASessionBusNothingCanBeKeptAndItSaysSoAtOnce)
{
    QTemporaryDir dir;
    ScopedEnvironment env;
    // Nothing listens at that address, and with no display the bus is not started either.
    env.set("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + dir.filePath(QStringLiteral("no-bus")).toLocal8Bit());
    env.unset("DISPLAY");
    KeychainSecretStore keyring(5000);
    using Outcome = SecretStore::Answer::Outcome;
    QElapsedTimer clock;
    clock.start();
    const SecretStore::Answer answers[] = {
        keyring.write(QStringLiteral("mqtt://u@h:1"), QStringLiteral("secret")),
        keyring.read(QStringLiteral("mqtt://u@h:1")),
        keyring.remove(QStringLiteral("mqtt://u@h:1")),
    };
    for (const SecretStore::Answer &a : answers) {
        EXPECT_EQ(a.outcome, Outcome::Unavailable);
        EXPECT_FALSE(a.problem.isEmpty());
        EXPECT_TRUE(a.secret.isEmpty());
    }
    EXPECT_LT(clock.elapsed(), 5000) << "answered by the keyring, not by the bound";
}

} // namespace
