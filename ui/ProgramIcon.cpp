/*
 * Assembles the icon from PNG resources, one for each size, and sets it application-wide together
 * with the desktop file name.
 */
#include "ui/ProgramIcon.h"

#include <QApplication>

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vantrel-%1.png").arg(size), QSize(size, size));
    return icon;
}

void setProgramIdentity()
{
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("vantrel"));
}
