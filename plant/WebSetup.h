#pragma once

#include <QString>

// How the web view serves: off until enabled with a port. Plain HTTP unless both TLS files
// are given. The password hash (WebPassword) lets a browser acknowledge alarms; without it
// the view is read-only.
struct WebSetup
{
    bool enabled = false;
    // 1..65535; 0 lets the system choose a free one (tests: WebServer::port() tells which).
    int port = 0;
    QString bind = QStringLiteral("127.0.0.1"); // an IPv4 or IPv6 address
    QString certFile;                           // PEM; with keyFile, TLS
    QString keyFile;                            // PEM, unencrypted
    QString passwordHash;                       // empty: no acknowledging from a browser
    QString station;                            // shown by /api/state

    // Empty when the setup can be used (or is not enabled), else why not, for the operator.
    QString problem() const;
    bool tls() const { return !certFile.isEmpty() && !keyFile.isEmpty(); }
    bool operator==(const WebSetup &) const = default;
};
