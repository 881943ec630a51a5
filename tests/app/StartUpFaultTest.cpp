// Start-up on a settings store that cannot be read or holds garbage: every setting takes
// its default, and the program samples and records as usual.
#include "MainScreenFixture.h"
#include "model/Vantrel.h"
#include "recorder/frmRecorder.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>

#include <unistd.h>

namespace {

struct StoreCase
{
    const char *what;
    std::function<bool(const QString &path)> make; // false: the case cannot be made here
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QByteArray bytes(n, '\0');
    QRandomGenerator rng(seed);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

TEST(StartUpFaults, ABadSettingsStoreGivesTheDefaultsAndTheProgramRuns)
{
    const StoreCase cases[] = {
        {"random bytes",
         [](const QString &p) {
             writeFile(p, randomBytes(64 * 1024, 7));
             return true;
         }},
        {"garbage in the section",
         [](const QString &p) {
             static const char lines[] = "[Settings]\nInterval=\xff\xfe\x00\x01\nResistance0=[[[\n"
                                         "Maxvoltage0=\\x\\\nUnit0=\nminRange0=1e99999\n"
                                         "maxRange1=@Variant(\\0\\0\\0\x7f)\n";
             writeFile(p, QByteArray(lines, sizeof lines - 1) + randomBytes(4096, 11));
             return true;
         }},
        {"a folder in its place", [](const QString &p) { return QDir().mkpath(p); }},
        {"no right to read it",
         [](const QString &p) {
             if (::geteuid() == 0)
                 return false; // modes do not stop root
             writeFile(p, "[Settings]\nInterval=250\n");
             return QFile::setPermissions(p, QFileDevice::Permissions());
         }},
    };
    for (const StoreCase &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("store.ini");
        if (!c.make(path))
            continue;

        TestContext tc;
        tc.driver.openResult = 0;
        SettingsStore store(path);
        tc.services.store = &store;
        std::vector<frmRecorder *> recorders;
        frmMainScreen w(tc.engine, tc.services, [&](QMdiArea *area) -> RecorderSlot * {
            recorders.push_back(new frmRecorder(tc.engine, tc.services, area));
            return recorders.back();
        });
        w.Form_Load();
        tc.engine.settle(); // the card's answer too: it has nothing to say either

        EXPECT_EQ(w.sampleInterval(), 1000);
        EXPECT_TRUE(w.isSampling());
        for (int i = 0; i < 2; ++i) {
            const channel &ch = *tc.shared.channels[std::size_t(i)];
            EXPECT_EQ(ch.getResistance(), 225);
            EXPECT_EQ(ch.getMaxVoltage(), 5);
            EXPECT_FALSE(ch.isHideVariationsIsEnabled());
            EXPECT_EQ(ch.getUnit(), "%LEL");
            EXPECT_EQ(ch.getMinRange(), 0);
            EXPECT_EQ(ch.getMaxRange(), 100);
        }
        EXPECT_TRUE(tc.prompter.shown.empty());

        tc.driver.readings = {0, 128, 64};
        w.findChild<QAction *>("mnuChannel0")->trigger();
        ASSERT_EQ(recorders.size(), 1u);
        recorders[0]->findChild<QPushButton *>("cmdStart")->click();
        for (int i = 0; i < 3; ++i)
            w.sampleTimer_Timer();
        EXPECT_EQ(w.panelText(2), "CH1=128");
        ASSERT_EQ(recorders[0]->sampleLog().getUBound(), 3);
        EXPECT_EQ(recorders[0]->sampleLog().getAnalogValue(2), 11.2);
        recorders[0]->findChild<QPushButton *>("cmdStart")->click();
    }
}

} // namespace

namespace {

// A card whose OpenDevice takes its time, as one enumerating on a slow bus does: it answers
// once the test lets it. The guard only ends a start-up that waits for it, which then fails
// instead of hanging.
struct SlowToOpen : FakeCardDriver
{
    qint32 OpenDevice(qint32 cardAddress) override
    {
        if (!answer.tryAcquire(1, 60000))
            gaveUp = true;
        return FakeCardDriver::OpenDevice(cardAddress);
    }
    QSemaphore answer;
    std::atomic<bool> gaveUp = false;
};

TEST(StartUpFaults, ASlowCardDoesNotKeepTheWindowFromAppearing)
{
    TestContext tc;
    SlowToOpen card;
    card.openResult = 0;
    tc.services.driver = &card;
    Engine engine(tc.services, {.threads = true});
    frmMainScreen w(engine, tc.services, {});
    const auto answer = qScopeGuard([&] { card.answer.release(); });
    w.Form_Load();
    w.show();
    EXPECT_FALSE(card.gaveUp) << "start-up waited for the card";
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.panelText(1), "Interface Status");
    card.answer.release();
    engine.settle();
    EXPECT_EQ(w.panelText(1), "Card 0 connected");
    EXPECT_TRUE(w.hasConnection());
    EXPECT_TRUE(tc.prompter.shown.empty());
}

} // namespace
