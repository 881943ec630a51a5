#include "plant/WebSetup.h"

#include "plant/WebPassword.h"

#include <QHostAddress>

QString WebSetup::problem() const
{
    if (!enabled)
        return {};
    if (port < 0 || port > 65535)
        return QStringLiteral("the port %1 is not from 1 to 65535").arg(port);
    if (QHostAddress address; !address.setAddress(bind.trimmed()))
        return QStringLiteral("\"%1\" is not an IP address").arg(bind);
    if (certFile.isEmpty() != keyFile.isEmpty())
        return certFile.isEmpty() ? QStringLiteral("a key file needs its certificate file")
                                  : QStringLiteral("a certificate file needs its key file");
    if (!passwordHash.isEmpty() && !WebPassword::isHash(passwordHash))
        return QStringLiteral("the password is not a pbkdf2-sha256 hash line");
    return {};
}
