#include "windows/ModbusControl.h"

#include "core/Engine.h"
#include "model/NumberFormat.h"
#include "model/SettingsStore.h"
#include "plant/ModbusServer.h"

#include <QHostAddress>

namespace {

const QString kSection = QStringLiteral("Modbus");
const QString kBadPort = QStringLiteral("The port must be a number from 1 to 65535.");
const QString kBadBind = QStringLiteral("'%1' is not an IP address to serve on.");
const QString kNotServing = QStringLiteral("The values could not be served over Modbus TCP: "
                                           "%1\r\nThe Modbus server is off.");
const QString kNotStored = QStringLiteral("The Modbus setup could not be stored: it is used "
                                          "until the program ends.");

} // namespace

QString ModbusControl::Setup::problem() const
{
    if (port < 1 || port > 65535)
        return kBadPort;
    if (QHostAddress address; !address.setAddress(bind))
        return kBadBind.arg(bind);
    return {};
}

ModbusControl::ModbusControl(Engine &engine, const Services &services)
    : m_services(services), m_server(std::make_shared<ModbusServer>())
{
    engine.addSink(m_server);
    // Without a context: the engine's end ends the connection, and the server lives on in
    // the engine's sinks until then.
    QObject::connect(&engine, &Engine::cardLost, [server = m_server] { server->cardLost(); });
}

ModbusControl::~ModbusControl()
{
    m_server->stop();
}

bool ModbusControl::isServing() const
{
    return m_server->isServing();
}

ModbusControl::Setup ModbusControl::readSetup(const SettingsStore &store)
{
    Setup setup;
    auto text = [&](const char *key) {
        return store.getSetting(kSection, QLatin1String(key), QString());
    };
    setup.enabled = text("Enabled").compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    bool ok = false;
    const int port = text("Port").toInt(&ok);
    if (ok && port >= 1 && port <= 65535)
        setup.port = port;
    if (const QString bind = text("Bind").trimmed(); !bind.isEmpty())
        setup.bind = bind;
    return setup;
}

bool ModbusControl::writeSetup(const Setup &setup) const
{
    return m_services.store &&
           m_services.store->saveSettings(kSection,
                                          {
                                              {QStringLiteral("Enabled"), flagText(setup.enabled)},
                                              {QStringLiteral("Port"), QString::number(setup.port)},
                                              {QStringLiteral("Bind"), setup.bind},
                                          });
}

QString ModbusControl::startUp()
{
    m_startUpProblem.clear();
    if (m_services.store)
        m_setup = readSetup(*m_services.store);
    if (!m_setup.enabled)
        return {};
    m_startUpProblem = m_setup.problem();
    if (m_startUpProblem.isEmpty())
        m_startUpProblem = m_server->start(m_setup.bind, quint16(m_setup.port));
    return m_startUpProblem;
}

ModbusControl::Outcome ModbusControl::apply(const Setup &setup)
{
    if (const QString problem = setup.problem(); !problem.isEmpty())
        return {false, problem};
    m_startUpProblem.clear();
    if (!setup.enabled) {
        m_server->stop();
        m_setup = setup;
        return {true, writeSetup(m_setup) ? QString() : kNotStored};
    }
    // The same setup again keeps the clients it serves.
    if (setup == m_setup && isServing())
        return {true, writeSetup(m_setup) ? QString() : kNotStored};
    if (const QString problem = m_server->start(setup.bind, quint16(setup.port));
        !problem.isEmpty()) {
        // Nothing is left half on: the server is off, and so is what the store says.
        m_setup = setup;
        m_setup.enabled = false;
        const QString message = kNotServing.arg(problem);
        return {false,
                writeSetup(m_setup) ? message : message + QStringLiteral("\r\n") + kNotStored};
    }
    m_setup = setup;
    return {true, writeSetup(m_setup) ? QString() : kNotStored};
}

QString ModbusControl::statusText(int reasonLength) const
{
    if (isServing()) {
        const int clients = m_server->clientCount();
        return clients == 1 ? QStringLiteral("Modbus: 1 client")
                            : QStringLiteral("Modbus: %1 clients").arg(clients);
    }
    if (m_startUpProblem.isEmpty())
        return {};
    QString reason = m_startUpProblem.simplified();
    if (reason.size() > reasonLength)
        reason = reason.left(reasonLength - 1).trimmed() + QChar(0x2026);
    return QStringLiteral("Modbus: not serving: ") + reason;
}

QString ModbusControl::statusToolTip() const
{
    if (isServing())
        return QStringLiteral("Modbus TCP on %1:%2").arg(m_setup.bind).arg(m_server->port());
    return m_startUpProblem;
}
