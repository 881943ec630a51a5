#include "support/TestContext.h"

#include "model/Settings.h"

TestContext::TestContext()
    : store(dir.filePath(QStringLiteral("store.ini"))),
      clock(QDate(2026, 12, 21), QTime(14, 3, 7)),
      ctx{shared,
          store,
          prompter,
          driver,
          QLocale::c(),
          [this] { return clock; },
          [this](const QString &path) { opened.push_back(path); },
          dir.filePath(QStringLiteral("program")),
          dir.filePath(QStringLiteral("etc/parameters.ini")),
          dir.filePath(QStringLiteral("journals"))}
{
}

void TestContext::startUpModel()
{
    shared.settings.setInterval(readStoredInterval(store, ctx.locale));
    shared.settings.activateChannel(0);
    shared.settings.activateChannel(1);
    for (qint16 i : {0, 1}) {
        shared.channels[std::size_t(i)] = std::make_unique<channel>();
        shared.channels[std::size_t(i)]->loadObject(i, store, ctx.locale);
    }
}
