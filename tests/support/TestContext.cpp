#include "support/TestContext.h"

TestContext::TestContext()
    : store(dir.filePath(QStringLiteral("store.ini"))), clock(QDate(2026, 12, 21), QTime(14, 3, 7)),
      services{
          .prompter = &prompter,
          .driver = &driver,
          .store = &store,
          .locale = QLocale::c(),
          .now = [this] { return clock; },
          .openWithDesktop =
              [this](const QString &path) {
                  opened.push_back(path);
                  return openSucceeds;
              },
          .programFolder = dir.filePath(QStringLiteral("program")),
          .parametersFallback = dir.filePath(QStringLiteral("etc/parameters.ini")),
          .journalFolder = dir.filePath(QStringLiteral("journals")),
          .steadyClock = [this] { return steady.load(); },
      }
{
}

void TestContext::startUpModel()
{
    ::startUpModel(shared, services);
}
