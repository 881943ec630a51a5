// The web view's password hash and the limit on guessing it.
#include "plant/WebPassword.h"
#include "plant/WebLoginLimiter.h"
#include "plant/WebSetup.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(WebPassword, AHashVerifiesItsPasswordAlone)
{
    const QString line = WebPassword::hash(QStringLiteral("grüne Wiese"), 1000);
    const QStringList parts = line.split(u'$');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    EXPECT_EQ(parts[1], "1000");
    EXPECT_EQ(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(parts[3].toLatin1()).size(), 32);
    EXPECT_TRUE(WebPassword::isHash(line));
    EXPECT_TRUE(WebPassword::verify(line, QStringLiteral("grüne Wiese")));
    for (const char *other : {"grune Wiese", "grüne wiese", "", "grüne Wiese "})
        EXPECT_FALSE(WebPassword::verify(line, QString::fromUtf8(other))) << other;
    EXPECT_NE(WebPassword::hash(QStringLiteral("grüne Wiese"), 1000), line) << "a fresh salt";
    EXPECT_EQ(WebPassword::hash(QStringLiteral("x")).split(u'$').value(1), "200000");
}

TEST(WebPassword, KnownVectorAndLinesThatAreNoHash)
{
    // PBKDF2-HMAC-SHA256 of "password" with the salt "saltsaltsaltsalt", 1 iteration, as
    // Python's hashlib.pbkdf2_hmac gives it.
    const QString known =
        QStringLiteral("pbkdf2-sha256$1$c2FsdHNhbHRzYWx0c2FsdA==$") +
        QString::fromLatin1(
            QByteArray::fromHex("b13d6697e99cd6d1745da097ee03e4be501341e76fe9161a788de3d4cd0be219")
                .toBase64());
    EXPECT_TRUE(WebPassword::isHash(known));
    EXPECT_TRUE(WebPassword::verify(known, QStringLiteral("password")));
    EXPECT_FALSE(WebPassword::verify(known, QStringLiteral("Password")));
    const QString good = WebPassword::hash(QStringLiteral("pw"), 10);
    const QString salt = good.split(u'$')[2];
    const QString key = good.split(u'$')[3];
    for (const QString &bad : {
             QStringLiteral("pw"),
             QStringLiteral("pbkdf2-sha1$10$") + salt + u'$' + key,
             QStringLiteral("pbkdf2-sha256$0$") + salt + u'$' + key,
             QStringLiteral("pbkdf2-sha256$ten$") + salt + u'$' + key,
             QStringLiteral("pbkdf2-sha256$10$") + salt,
             QStringLiteral("pbkdf2-sha256$10$c2FsdA==$") + key, // a 4-byte salt
             QStringLiteral("pbkdf2-sha256$10$") + salt + QStringLiteral("$!!!!"),
         }) {
        EXPECT_FALSE(WebPassword::isHash(bad)) << bad.toStdString();
        EXPECT_FALSE(WebPassword::verify(bad, QStringLiteral("pw"))) << bad.toStdString();
    }
}

TEST(WebLoginLimiter, FiveFailuresBlockForAMinuteAndAFailureWithinStartsItAgain)
{
    qint64 now = 1000;
    WebLoginLimiter limiter([&now] { return now; });
    const QString a = QStringLiteral("192.0.2.1");
    const QString b = QStringLiteral("192.0.2.2");
    for (int i = 0; i < 4; ++i)
        limiter.failed(a);
    EXPECT_FALSE(limiter.blocked(a));
    limiter.failed(a);
    EXPECT_TRUE(limiter.blocked(a));
    EXPECT_FALSE(limiter.blocked(b)) << "per address";
    now += 59999;
    EXPECT_TRUE(limiter.blocked(a));
    limiter.failed(a); // a sixth within the minute
    now += 59999;
    EXPECT_TRUE(limiter.blocked(a)) << "the minute started again";
    now += 1;
    EXPECT_FALSE(limiter.blocked(a));
    // Once it ran out, one failure does not block again at once.
    limiter.failed(a);
    EXPECT_FALSE(limiter.blocked(a));
    // A right password forgets the failures.
    for (int i = 0; i < 4; ++i)
        limiter.failed(b);
    limiter.succeeded(b);
    limiter.failed(b);
    EXPECT_FALSE(limiter.blocked(b));
}

TEST(WebSetup, Problems)
{
    struct Case
    {
        WebSetup setup;
        const char *problem; // a part of it; empty: none
    };
    auto with = [](auto change) {
        WebSetup s;
        s.enabled = true;
        s.port = 8080;
        change(s);
        return s;
    };
    const Case cases[] = {
        {WebSetup{}, ""},
        {with([](WebSetup &) {}), ""},
        {with([](WebSetup &s) { s.bind = QStringLiteral("::1"); }), ""},
        {with([](WebSetup &s) { s.port = 70000; }), "70000"},
        {with([](WebSetup &s) { s.bind = QStringLiteral("localhost"); }), "not an IP address"},
        {with([](WebSetup &s) { s.certFile = QStringLiteral("c.pem"); }), "needs its key"},
        {with([](WebSetup &s) { s.keyFile = QStringLiteral("k.pem"); }), "needs its certificate"},
        {with([](WebSetup &s) { s.passwordHash = QStringLiteral("plain"); }), "hash"},
    };
    for (const Case &c : cases) {
        const QString problem = c.setup.problem();
        if (*c.problem)
            EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << problem.toStdString();
        else
            EXPECT_EQ(problem, "");
    }
}

} // namespace
