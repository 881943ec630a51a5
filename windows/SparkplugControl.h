#pragma once

#include "core/Services.h"
#include "plant/SparkplugSetup.h"

#include <QObject>
#include <QString>

#include <memory>

class Engine;
class PublishingControl;
class Sparkplug;

// The Sparkplug B edge node as the window program holds it: the store keeps whether it is on,
// its group and its primary host beside the publishing keys; its broker is the publishing
// setup in use (the password included), so it runs only while publishing is on too.
//
// The Sparkplug is made with the first setup that runs it and kept for the run, its outbox in
// the journal folder: a program that never runs the node has no thread for it and leaves
// nothing on disk. Each channel's scale is its engineering range. Its troubles go to
// Engine::sinkTrouble as "sparkplug".
class SparkplugControl : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(SparkplugControl)

public:
    // `engine`, `services` and `publishing` outlive the control.
    SparkplugControl(Engine &engine, const Services &services, PublishingControl &publishing,
                     QObject *parent = nullptr);
    ~SparkplugControl() override;

    // Start-up, after the publishing's: the stored setup is applied.
    void startUp();

    // As applied; its broker is the publishing setup it was applied with.
    const SparkplugSetup &setup() const { return m_setup; }
    // Null until a setup first ran the node.
    Sparkplug *sparkplug() const { return m_sparkplug.get(); }

    // What stands in the way of `setup` with the publishing setup `broker`; empty when the
    // node can run by it, or would not run (it or publishing off).
    static QString problemOf(SparkplugSetup setup, const PublishingSetup &broker);

    struct Outcome
    {
        bool applied = false; // false: nothing changed, `message` says why
        QString message;      // empty: all done as asked
    };
    // OK in the dialog, after the publishing setup was applied: a setup with a problem
    // changes nothing. Else the node runs by it (with the publishing setup in use) and the
    // store keeps it.
    Outcome apply(const SparkplugSetup &setup);
    // The channels' setup changed: the node takes up their ranges (a changed one is born
    // again with its next sample).
    void channelsChanged();

private:
    void applyToNode();

    Engine &m_engine;
    const Services &m_services;
    PublishingControl &m_publishing;
    SparkplugSetup m_setup;
    std::unique_ptr<Sparkplug> m_sparkplug;
};
