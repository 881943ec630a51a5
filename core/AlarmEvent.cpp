#include "core/AlarmEvent.h"

QString AlarmEvent::typeText(Type type)
{
    switch (type) {
    case Type::Raised:
        return QStringLiteral("Raised");
    case Type::Cleared:
        return QStringLiteral("Cleared");
    case Type::Acknowledged:
        return QStringLiteral("Acknowledged");
    case Type::Silenced:
        return QStringLiteral("Silenced");
    case Type::CardLost:
        return QStringLiteral("Card lost");
    case Type::CardFound:
        return QStringLiteral("Card found");
    case Type::ClassEntered:
        return QStringLiteral("Class entered");
    case Type::ClassLeft:
        return QStringLiteral("Class left");
    }
    return {};
}
