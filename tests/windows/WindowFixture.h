#pragma once

#include "support/QtPrinters.h"
#include "support/TestContext.h"

#include <QDialog>
#include <QMdiArea>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// A started-up model with an empty store and a visible main-window area to show child
// windows in.
class WindowFixture : public ::testing::Test
{
protected:
    WindowFixture()
    {
        t.startUpModel();
        area.resize(900, 700);
        area.show();
    }

    template <class T> T *control(QWidget &window, const QString &name)
    {
        T *c = window.findChild<T *>(name);
        EXPECT_NE(c, nullptr) << name.toStdString();
        return c;
    }

    // Every key in the store file, as "Settings/<key>".
    QStringList storedKeys() const
    {
        QSettings file(t.dir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat);
        QStringList keys = file.allKeys();
        keys.sort();
        return keys;
    }

    QString stored(const QString &key) const
    {
        return t.store.getSetting(key, QStringLiteral("<absent>"));
    }

    TestContext t;
    QMdiArea area;
};

// Runs `step` while `dialog` runs modally (call it just before the code that runs the
// dialog). A dialog still open after the step is cancelled, so a failing test cannot hang;
// that fails the test unless `mayStayOpen`.
inline void duringModal(QDialog &dialog, std::function<void()> step, bool mayStayOpen = false)
{
    QTimer::singleShot(0, &dialog, [&dialog, step = std::move(step), mayStayOpen] {
        EXPECT_TRUE(dialog.isVisible()) << "the dialog is not running";
        step();
        if (dialog.isVisible()) {
            EXPECT_TRUE(mayStayOpen) << "the dialog was left open";
            dialog.reject();
        }
    });
}
