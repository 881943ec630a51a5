#include "plant/Historian.h"

#include "core/Engine.h"
#include "core/ThreadHandOff.h"
#include "plant/HistorianFeed.h"
#include "plant/HistorianWriter.h"

Historian::Historian(Engine &engine, const QString &journalFolder, QObject *parent)
    : QObject(parent), m_feed(std::make_shared<HistorianFeed>())
{
    qRegisterMetaType<HistorianState>();
    m_thread.setObjectName(QStringLiteral("historian"));
    m_writer = new HistorianWriter(journalFolder, m_feed);
    m_writer->moveToThread(&m_thread);
    // Told on the writer's thread, handed over to this one as the engine hands its own.
    connect(
        m_writer, &HistorianWriter::stateChanged, m_writer,
        [this](const HistorianState &state) {
            runThere(this, [this, state] {
                m_state = state;
                emit stateChanged(state);
            });
        },
        Qt::DirectConnection);
    connect(
        m_writer, &HistorianWriter::trouble, m_writer,
        [this](const QString &what) { runThere(this, [this, what] { emit trouble(what); }); },
        Qt::DirectConnection);
    m_feed->setNotify([w = m_writer] { runThere(w, [w] { w->drain(); }); });
    m_thread.start();
    runThere(m_writer, [w = m_writer] { w->open(); });
    engine.addSink(m_feed);
}

Historian::~Historian()
{
    m_feed->setOn(false);
    m_feed->setNotify({});
    runThere(
        m_writer,
        [w = m_writer] {
            w->finish();
            delete w;
        },
        true);
    m_thread.quit();
    m_thread.wait();
}

void Historian::apply(const HistorianSetup &setup)
{
    m_feed->setOn(setup.enabled && setup.problem().isEmpty());
    runThere(m_writer, [w = m_writer, setup] { w->apply(setup); });
}
