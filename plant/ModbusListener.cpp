/*
 * Passes each accepted descriptor straight to the callback, so Qt creates no socket object.
 */
#include "plant/ModbusListener.h"

ModbusListener::ModbusListener(std::function<void(qintptr)> accepted, QObject *parent)
    : QTcpServer(parent), m_accepted(std::move(accepted))
{
}

void ModbusListener::incomingConnection(qintptr handle)
{
    m_accepted(handle);
}
