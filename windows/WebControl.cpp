#include "windows/WebControl.h"

#include "core/Engine.h"
#include "core/PublishingSetup.h"
#include "model/NumberFormat.h"
#include "model/SettingsStore.h"
#include "plant/WebPassword.h"
#include "plant/WebView.h"

#include <QHostAddress>
#include <QSysInfo>

namespace {

const QString kSection = QStringLiteral("WebView");
const QString kBadPort = QStringLiteral("The port must be a number from 1 to 65535.");
const QString kBadBind = QStringLiteral("'%1' is not an IP address to serve on.");
const QString kOneTlsFile = QStringLiteral("The TLS certificate and its key go together: give "
                                           "both files or neither.");
const QString kNotServing = QStringLiteral("The live view could not be served to web browsers: "
                                           "%1\r\nThe web view is off.");
const QString kNotStored = QStringLiteral("The web view's setup could not be stored: it is used "
                                          "until the program ends.");

} // namespace

WebControl::WebControl(Engine &engine, const Services &services)
    : m_services(services), m_view(std::make_unique<WebView>(engine))
{
}

WebControl::~WebControl() = default;

WebSetup WebControl::defaultSetup()
{
    WebSetup setup;
    setup.port = kDefaultPort;
    setup.bind = kDefaultBind;
    return setup;
}

QString WebControl::problemOf(const WebSetup &setup)
{
    if (!setup.enabled)
        return {};
    if (setup.port < 1 || setup.port > 65535)
        return kBadPort;
    if (QHostAddress address; !address.setAddress(setup.bind))
        return kBadBind.arg(setup.bind);
    if (setup.certFile.isEmpty() != setup.keyFile.isEmpty())
        return kOneTlsFile;
    if (QString problem = setup.problem(); !problem.isEmpty()) {
        problem[0] = problem[0].toUpper();
        return problem + QLatin1Char('.');
    }
    return {};
}

bool WebControl::isServing() const
{
    return m_view->isServing();
}

quint16 WebControl::port() const
{
    return m_view->port();
}

WebSetup WebControl::readSetup() const
{
    WebSetup setup = defaultSetup();
    if (!m_services.store)
        return setup;
    auto text = [&](const char *key) {
        return m_services.store->getSetting(kSection, QLatin1String(key), QString()).trimmed();
    };
    setup.enabled = text("Enabled").compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    bool ok = false;
    const int port = text("Port").toInt(&ok);
    if (ok && port >= 1 && port <= 65535)
        setup.port = port;
    if (const QString bind = text("Bind"); !bind.isEmpty())
        setup.bind = bind;
    setup.certFile = text("CertFile");
    setup.keyFile = text("KeyFile");
    // A line that is no hash is kept as it is, and refused by problemOf: serving it without
    // a password would open acknowledging to nobody, silently.
    setup.passwordHash = text("Password");
    return setup;
}

bool WebControl::writeSetup(const WebSetup &setup) const
{
    return m_services.store &&
           m_services.store->saveSettings(kSection,
                                          {
                                              {QStringLiteral("Enabled"), flagText(setup.enabled)},
                                              {QStringLiteral("Port"), QString::number(setup.port)},
                                              {QStringLiteral("Bind"), setup.bind},
                                              {QStringLiteral("CertFile"), setup.certFile},
                                              {QStringLiteral("KeyFile"), setup.keyFile},
                                              {QStringLiteral("Password"), setup.passwordHash},
                                          });
}

QString WebControl::station() const
{
    if (m_services.store) {
        if (const QString name = readPublishingSetup(*m_services.store).station.trimmed();
            !name.isEmpty())
            return name;
    }
    return QSysInfo::machineHostName();
}

QString WebControl::startUp()
{
    m_startUpProblem.clear();
    m_setup = readSetup();
    m_setup.station = station();
    if (!m_setup.enabled)
        return {};
    m_startUpProblem = problemOf(m_setup);
    if (m_startUpProblem.isEmpty())
        m_startUpProblem = m_view->apply(m_setup);
    return m_startUpProblem;
}

WebControl::Outcome WebControl::apply(const WebSetup &asked, const QString &newPassword)
{
    if (const QString problem = problemOf(asked); !problem.isEmpty())
        return {false, problem};
    WebSetup setup = asked;
    setup.station = station();
    if (!newPassword.isEmpty())
        setup.passwordHash = WebPassword::hash(newPassword);
    m_startUpProblem.clear();
    if (!setup.enabled) {
        m_view->apply(setup);
        m_setup = setup;
        return {true, writeSetup(m_setup) ? QString() : kNotStored};
    }
    // The same setup again keeps the browsers it serves and their streams.
    if (setup == m_setup && isServing())
        return {true, writeSetup(m_setup) ? QString() : kNotStored};
    if (const QString problem = m_view->apply(setup); !problem.isEmpty()) {
        // Nothing is left half on: the view is off, and so is what the store says.
        m_setup = setup;
        m_setup.enabled = false;
        const QString message = kNotServing.arg(problem);
        return {false,
                writeSetup(m_setup) ? message : message + QStringLiteral("\r\n") + kNotStored};
    }
    m_setup = setup;
    return {true, writeSetup(m_setup) ? QString() : kNotStored};
}

void WebControl::channelsChanged()
{
    m_view->channelsChanged();
}

QString WebControl::hostAndPort(const QString &host) const
{
    const bool v6 = host.contains(QLatin1Char(':'));
    return (v6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(host).arg(port());
}

QString WebControl::statusText(int reasonLength) const
{
    if (isServing())
        return QStringLiteral("Web: serving on ") + hostAndPort(m_setup.bind);
    if (m_startUpProblem.isEmpty())
        return {};
    QString reason = m_startUpProblem.simplified();
    if (reason.size() > reasonLength)
        reason = reason.left(reasonLength - 1).trimmed() + QChar(0x2026);
    return QStringLiteral("Web: not serving: ") + reason;
}

QString WebControl::statusToolTip() const
{
    if (!isServing())
        return m_startUpProblem;
    // Served on every address, the view is opened by the machine's name.
    const QHostAddress bound(m_setup.bind);
    const bool any = bound == QHostAddress(QHostAddress::AnyIPv4) ||
                     bound == QHostAddress(QHostAddress::AnyIPv6);
    const QString host = any ? QSysInfo::machineHostName() : m_setup.bind;
    return QStringLiteral("Open %1://%2/ in a web browser")
        .arg(m_setup.tls() ? QStringLiteral("https") : QStringLiteral("http"), hostAndPort(host));
}
