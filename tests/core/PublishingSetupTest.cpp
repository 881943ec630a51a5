// The publishing setup in the settings store: what is kept, what never is (the password),
// and which setups the operator is told cannot be used.
#include "core/PublishingSetup.h"
#include "model/SettingsStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// The starting point of the other tests: a setup without a problem, with TLS, certificate, key and
// user all filled in and no password. Its station shows that an underscore and a dot are allowed.
// A change that makes it unusable breaks the table below at its first row.
PublishingSetup usable()
{
    PublishingSetup s;
    s.enabled = true;
    s.host = QStringLiteral("broker.plant.local");
    s.port = 8883;
    s.tls = true;
    s.caFile = QStringLiteral("/etc/vantrel/ca.pem");
    s.certFile = QStringLiteral("/etc/vantrel/station.pem");
    s.keyFile = QStringLiteral("/etc/vantrel/station.key");
    s.user = QStringLiteral("station-7");
    s.station = QStringLiteral("north_7.a");
    return s;
}

TEST(PublishingSetup, IsKeptWithoutItsPassword)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("store.ini"));
    PublishingSetup s = usable();
    s.password = QStringLiteral("s3cret-Pa55");
    {
        SettingsStore store(file);
        ASSERT_TRUE(writePublishingSetup(store, s));
    }
    QFile raw(file);
    // This has to be an ASSERT: a file that failed to open would read as empty bytes, and the
    // search for the password would then pass without having looked at anything.
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("s3cret"));

    SettingsStore store(file);
    // The whole setup is compared, so any other field lost on the way to the file and back fails
    // too.
    PublishingSetup expected = s;
    expected.password.clear();
    EXPECT_EQ(readPublishingSetup(store), expected);
}

TEST(PublishingSetup, NothingOrJunkStoredReadsAsTheDefaults)
{
    QTemporaryDir dir;
    SettingsStore empty(dir.filePath(QStringLiteral("empty.ini")));
    EXPECT_EQ(readPublishingSetup(empty), PublishingSetup{});

    SettingsStore junk(dir.filePath(QStringLiteral("junk.ini")));
    // Each value is unfit in its own way: "maybe" is no yes or no, 70000 is above the highest
    // port, 65535, and a "1" doesn't count as true for Tls. Saving them must work, or the reads
    // below would only see an empty store again.
    ASSERT_TRUE(junk.saveSettings(QStringLiteral("Publishing"),
                                  {{QStringLiteral("Enabled"), QStringLiteral("maybe")},
                                   {QStringLiteral("Port"), QStringLiteral("70000")},
                                   {QStringLiteral("Tls"), QStringLiteral("1")}}));
    const PublishingSetup read = readPublishingSetup(junk);
    EXPECT_FALSE(read.enabled);
    EXPECT_EQ(read.port, 1883);
    EXPECT_FALSE(read.tls);
}

TEST(PublishingSetup, TellsWhatMakesASetupUnusable)
{
    struct Case
    {
        const char *what;
        // A lambda without captures converts to a plain function pointer, so the table needs no
        // std::function. A new row can't capture anything.
        void (*change)(PublishingSetup &);
        bool usable;
    };
    // A host of two blanks counts as none, and both ports lie just outside 1 to 65535.
    const Case cases[] = {
        {"as it is", [](PublishingSetup &) {}, true},
        {"no host", [](PublishingSetup &s) { s.host = QStringLiteral("  "); }, false},
        {"port 0", [](PublishingSetup &s) { s.port = 0; }, false},
        {"port 65536", [](PublishingSetup &s) { s.port = 65536; }, false},
        {"a slash in the station", [](PublishingSetup &s) { s.station = QStringLiteral("a/b"); },
         false},
        {"a wildcard in the station", [](PublishingSetup &s) { s.station = QStringLiteral("a+"); },
         false},
        {"no station", [](PublishingSetup &s) { s.station.clear(); }, false},
        {"65 letters", [](PublishingSetup &s) { s.station = QString(65, u'x'); }, false},
        {"TLS without authority", [](PublishingSetup &s) { s.caFile.clear(); }, false},
        {"no TLS, no authority",
         [](PublishingSetup &s) {
             // Only the authority's file goes; certificate and key stay set, and without TLS that
             // is no problem.
             s.tls = false;
             s.caFile.clear();
         },
         true},
        {"certificate without key", [](PublishingSetup &s) { s.keyFile.clear(); }, false},
        {"password without user",
         [](PublishingSetup &s) {
             // The user has to be cleared as well, since usable() fills one in and a password
             // beside it would be no fault.
             s.user.clear();
             s.password = QStringLiteral("x");
         },
         false},
        {"anything, but not enabled",
         [](PublishingSetup &s) {
             // The missing host would be refused in an enabled setup; switched off, it is let
             // through.
             s.enabled = false;
             s.host.clear();
         },
         true},
    };
    for (const Case &c : cases) {
        // Every row changes a fresh copy, so no row sees what an earlier one did.
        PublishingSetup s = usable();
        c.change(s);
        // An empty problem text means usable. On a mismatch the row's name and that text are
        // printed.
        EXPECT_EQ(s.problem().isEmpty(), c.usable) << c.what << ": " << s.problem().toStdString();
    }
}

} // namespace
