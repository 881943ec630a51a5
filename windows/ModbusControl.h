#pragma once

#include "core/Services.h"

#include <QString>

#include <memory>

class Engine;
class ModbusServer;

// The Modbus TCP server of the window program as the operator sets it up: one server, the
// engine's sink from the start to the engine's end (fed the card's loss), serving while the
// setup says so. The settings store keeps the setup in the section "Modbus" (Enabled, Port,
// Bind). Off until set up.
class ModbusControl
{
public:
    static constexpr int kDefaultPort = 1502;
    static inline const QString kDefaultBind = QStringLiteral("127.0.0.1");

    struct Setup
    {
        bool enabled = false;
        int port = kDefaultPort; // 1..65535
        QString bind = kDefaultBind;

        // Empty when it can be served, else what is wrong with it for the operator.
        QString problem() const;
        bool operator==(const Setup &) const = default;
    };

    // `engine` and `services` outlive the control.
    ModbusControl(Engine &engine, const Services &services);
    ~ModbusControl();
    ModbusControl(const ModbusControl &) = delete;
    ModbusControl &operator=(const ModbusControl &) = delete;

    // Start-up: serves by the stored setup. Empty when that is done (or it is off), else
    // why the server could not start; the stored setup stays as it is, to be tried again at
    // the next start.
    QString startUp();

    const Setup &setup() const { return m_setup; }
    const ModbusServer &server() const { return *m_server; }
    bool isServing() const;

    struct Outcome
    {
        bool applied = false; // false: not taken, `message` says why
        QString message;      // empty: all done as asked
    };
    // OK in the dialog. A setup with a problem changes nothing. Else the server is
    // (re)started or stopped by it at once and the store keeps it; a port that cannot be
    // opened leaves the server off and the store saying so (Enabled=False), and is not
    // applied.
    Outcome apply(const Setup &setup);

    // For the status bar: "Modbus: 1 client", "Modbus: 3 clients" while serving; "Modbus:
    // not serving: <reason>" (cut to `reasonLength` characters with an ellipsis) after a
    // start-up that failed, until the next apply; empty while off.
    QString statusText(int reasonLength) const;
    // Where it serves, or the whole reason it does not; empty while off.
    QString statusToolTip() const;

private:
    static Setup readSetup(const SettingsStore &store);
    bool writeSetup(const Setup &setup) const;

    const Services &m_services;
    std::shared_ptr<ModbusServer> m_server;
    Setup m_setup;
    QString m_startUpProblem; // why the stored setup could not be served at start-up
};
