#pragma once

#include "core/Services.h"
#include "plant/WebSetup.h"

#include <QString>

#include <memory>

class Engine;
class WebView;

// The web view of the window program as the operator sets it up: a live view of the values
// for any browser on the network, served while the setup says so. The settings store keeps
// the setup in the section "WebView" (Enabled, Port, Bind, CertFile, KeyFile, Password); the
// password only ever as WebPassword's hash line. Off until set up: until then nothing of it
// runs (no sink, no thread, no port).
//
// The station the page names is the publishing setup's station where one is stored, else
// the machine's host name, taken at start-up and at each apply.
class WebControl
{
public:
    static constexpr int kDefaultPort = 8080;
    static inline const QString kDefaultBind = QStringLiteral("127.0.0.1");

    // `engine` and `services` outlive the control.
    WebControl(Engine &engine, const Services &services);
    ~WebControl();
    WebControl(const WebControl &) = delete;
    WebControl &operator=(const WebControl &) = delete;

    // The setup as the program holds it by default: off, on kDefaultPort and kDefaultBind.
    static WebSetup defaultSetup();
    // Empty when `setup` can be served (or is off), else what is wrong with it for the
    // operator: the port must be 1..65535 here (no port chosen by the system).
    static QString problemOf(const WebSetup &setup);

    // Start-up: serves by the stored setup. Empty when that is done (or it is off), else why
    // it could not serve; the stored setup stays as it is, to be tried again at the next
    // start.
    QString startUp();

    // As applied (the station included).
    const WebSetup &setup() const { return m_setup; }
    bool isServing() const;
    quint16 port() const;

    struct Outcome
    {
        bool applied = false; // false: not taken, `message` says why
        QString message;      // empty: all done as asked
    };
    // OK in the dialog. `newPassword`, when not empty, replaces the setup's hash by a new one
    // of it (the plain text goes nowhere else). A setup with a problem changes nothing. Else
    // the view serves by it (or stops) at once and the store keeps it; a port that cannot be
    // opened leaves it off and the store saying so (Enabled=False), and is not applied.
    Outcome apply(const WebSetup &setup, const QString &newPassword = {});

    // The channels' units and ranges (or the interval) changed.
    void channelsChanged();

    // For the status bar: "Web: serving on 127.0.0.1:8080" while serving; "Web: not serving:
    // <reason>" (cut to `reasonLength` characters with an ellipsis) after a start-up that
    // failed, until the next apply; empty while off.
    QString statusText(int reasonLength) const;
    // The address to open in a browser while serving, or the whole reason it does not serve;
    // empty while off.
    QString statusToolTip() const;

private:
    WebSetup readSetup() const;
    bool writeSetup(const WebSetup &setup) const;
    QString station() const;
    // bind:port as a browser's address takes it ("[::1]:8080").
    QString hostAndPort(const QString &host) const;

    const Services &m_services;
    std::unique_ptr<WebView> m_view;
    WebSetup m_setup = defaultSetup();
    QString m_startUpProblem; // why the stored setup could not be served at start-up
};
