/*
 * Drives an engine on a fake card by hand. The constructor makes the engine's clock the start time
 * plus elapsedMs, so time stands still between steps. Each tick sets both channels, moves the
 * clock and then samples, so a sample carries the value and time of its own tick. ticksTaken
 * outlives the engine, and the values go on across a restart.
 */
#include "PublishRig.h"

#include <QElapsedTimer>
#include <QTest>

PublishRig::PublishRig()
    : store(dir.filePath(QStringLiteral("store.ini"))),
      start(QDate(2026, 12, 24), QTime(10, 15, 30, 123), Qt::UTC),
      services{
          .driver = &driver,
          .store = &store,
          .locale = QLocale::c(),
          .now = [this] { return start.addMSecs(elapsedMs.load()); },
          .programFolder = dir.filePath(QStringLiteral("program")),
          .parametersFallback = dir.filePath(QStringLiteral("etc/parameters.ini")),
          .journalFolder = dir.filePath(QStringLiteral("journals")),
      }
{
}

void PublishRig::startEngine(bool systemClock)
{
    // The old engine must be gone before the new one opens the same folders; a plain assignment
    // would build the second while the first still ran.
    engine.reset();
    if (systemClock)
        services.now = [] { return QDateTime::currentDateTime(); };
    engine = std::make_unique<Engine>(services);
    engine->startUp();
    engine->programTimer(0); // the test takes every tick
    engine->setSimulating(true);
}

PublishingSetup PublishRig::setupFor(int port) const
{
    PublishingSetup setup;
    setup.enabled = true;
    setup.host = QStringLiteral("127.0.0.1");
    setup.port = port;
    setup.station = QStringLiteral("site-7");
    return setup;
}

void PublishRig::ticks(int count)
{
    for (int i = 0; i < count; ++i, ++ticksTaken) {
        // Tick 40 gives 280 % 256 = 24 here and 620 % 256 = 108 on the other channel.
        engine->simulate(0, qint16(ticksTaken * 7 % 256));
        engine->simulate(1, qint16((ticksTaken * 13 + 100) % 256));
        step();
        engine->sampleTimer_Timer();
    }
}

bool PublishRig::waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool PublishRig::waitForState(PublishingState::Connection connection, int ms)
{
    return waitUntil([&] { return engine->publishingState().connection == connection; }, ms);
}
