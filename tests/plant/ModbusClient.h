#pragma once

#include <modbus.h>

#include <QtGlobal>

#include <vector>

// A libmodbus client of the server under test, connected on construction (connected()
// says whether it worked); reads give nothing on failure, with lastError() the errno.
class ModbusClient
{
public:
    explicit ModbusClient(quint16 port)
    {
        m_context = modbus_new_tcp("127.0.0.1", port);
        // Generous: the suite runs with every core busy.
        modbus_set_response_timeout(m_context, 20, 0);
        m_connected = modbus_connect(m_context) == 0;
    }
    ~ModbusClient()
    {
        modbus_close(m_context);
        modbus_free(m_context);
    }
    ModbusClient(const ModbusClient &) = delete;
    ModbusClient &operator=(const ModbusClient &) = delete;

    bool connected() const { return m_connected; }
    modbus_t *context() const { return m_context; }
    int lastError() const { return m_error; }

    std::vector<quint16> inputRegisters(int address, int count)
    {
        std::vector<quint16> out(static_cast<std::size_t>(count));
        return finish(modbus_read_input_registers(m_context, address, count, out.data()), out);
    }
    std::vector<quint16> holdingRegisters(int address, int count)
    {
        std::vector<quint16> out(static_cast<std::size_t>(count));
        return finish(modbus_read_registers(m_context, address, count, out.data()), out);
    }
    std::vector<quint8> discreteInputs(int address, int count)
    {
        std::vector<quint8> out(static_cast<std::size_t>(count));
        return finish(modbus_read_input_bits(m_context, address, count, out.data()), out);
    }
    std::vector<quint8> coils(int address, int count)
    {
        std::vector<quint8> out(static_cast<std::size_t>(count));
        return finish(modbus_read_bits(m_context, address, count, out.data()), out);
    }
    // -1 with lastError() set, or what the call returned.
    int check(int result)
    {
        m_error = result < 0 ? errno : 0;
        return result;
    }

private:
    template <typename T> std::vector<T> finish(int result, std::vector<T> &out)
    {
        if (check(result) < 0)
            return {};
        return out;
    }

    modbus_t *m_context = nullptr;
    bool m_connected = false;
    int m_error = 0;
};
