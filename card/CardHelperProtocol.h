#pragma once

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

// What the program and vantrel-card-helper say to each other over the helper's stdin and
// stdout. One request at a time, each answered before the next is sent:
//
//   request:  op (1 byte), argument (int32, little-endian)                       5 bytes
//   answer:   the same op (1 byte), result (int32, little-endian)                5 bytes
//             OpenDevice only, after that: length (uint32, little-endian) and that
//             many bytes of UTF-8, the loader's problem text (empty when it loaded)
//
// The op in the answer lets the program tell an answer from anything else on the pipe. The
// helper ends when its stdin closes, and with exit status kBadRequestExit on a request it
// does not know.
namespace CardHelperProtocol {

enum class Op : quint8
{
    OpenDevice = 1,
    CloseDevice = 2, // argument 0, result 0
    ReadAnalogChannel = 3,
};

constexpr qsizetype kRequestSize = 5;
constexpr qsizetype kAnswerSize = 5;
constexpr qsizetype kLengthSize = 4;
// Longer problem texts are cut; a longer length on the pipe is garbage.
constexpr quint32 kMaxProblemBytes = 16 * 1024;
constexpr int kBadRequestExit = 3;
constexpr int kUsageExit = 2;

inline bool isOp(quint8 value)
{
    return value >= quint8(Op::OpenDevice) && value <= quint8(Op::ReadAnalogChannel);
}

// The op byte followed by a little-endian int32: the form of requests and answers alike.
inline QByteArray encode(Op op, qint32 value)
{
    QByteArray bytes(kRequestSize, Qt::Uninitialized);
    bytes[0] = char(op);
    qToLittleEndian<qint32>(value, bytes.data() + 1);
    return bytes;
}

inline qint32 decodeValue(const char *fiveBytes)
{
    return qFromLittleEndian<qint32>(fiveBytes + 1);
}

inline QByteArray encodeLength(quint32 length)
{
    QByteArray bytes(kLengthSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(length, bytes.data());
    return bytes;
}

inline quint32 decodeLength(const char *fourBytes)
{
    return qFromLittleEndian<quint32>(fourBytes);
}

} // namespace CardHelperProtocol
