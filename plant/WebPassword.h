#pragma once

#include <QByteArray>
#include <QString>

// The web view's password, kept only as a hash line:
// pbkdf2-sha256$<iterations>$<salt base64>$<hash base64> (PBKDF2 with HMAC-SHA256, a 16-byte
// random salt, a 32-byte key). The line is what the settings store and logger.conf hold, so a
// plain password is never written into a file.
class WebPassword
{
public:
    static constexpr int kIterations = 200000;

    // A new line for `password` with a fresh salt. `iterations` below the default is for tests
    // alone: verify() takes the count from the line.
    static QString hash(const QString &password, int iterations = kIterations);
    // True when `line` has the form above (1 to 10,000,000 iterations, a 16-byte salt and a
    // 32-byte hash); says nothing about which password it is.
    static bool isHash(const QString &line);
    // True when `password` gives `line`; compared in constant time. False for a line that is
    // not a hash.
    static bool verify(const QString &line, const QString &password);
};
