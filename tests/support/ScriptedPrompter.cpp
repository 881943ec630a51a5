#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

MessageAnswer ScriptedPrompter::show(QWidget *, const Message &message)
{
    shown.push_back(message);
    if (onShow)
        onShow(message);
    if (message.buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << message.text.toStdString();
        return MessageAnswer::Cancel;
    }
    const MessageAnswer a = answers.front();
    answers.pop_front();
    return a;
}

std::optional<QString> ScriptedPrompter::getSaveFileName(QWidget *, const QString &filter,
                                                         const QString &initialName)
{
    saveDialogs.push_back({filter, initialName});
    if (saveAnswers.empty()) {
        ADD_FAILURE() << "unexpected save dialog";
        return std::nullopt;
    }
    const bool cancelled = !saveAnswers.front().has_value();
    const QString path = cancelled ? QString() : *saveAnswers.front();
    saveAnswers.pop_front();
    if (cancelled)
        return std::nullopt;
    return path;
}

std::optional<QString> ScriptedPrompter::getText(QWidget *, const QString &title,
                                                 const QString &label, const QString &initialText)
{
    textQuestions.push_back({title, label, initialText});
    if (textAnswers.empty()) {
        ADD_FAILURE() << "unexpected text question: " << label.toStdString();
        return std::nullopt;
    }
    // As in getSaveFileName: GCC 12 takes a moved optional<QString> for uninitialised.
    const bool cancelled = !textAnswers.front().has_value();
    const QString text = cancelled ? QString() : *textAnswers.front();
    textAnswers.pop_front();
    if (cancelled)
        return std::nullopt;
    return text;
}

std::vector<QString> ScriptedPrompter::texts() const
{
    std::vector<QString> out;
    for (const Message &m : shown)
        out.push_back(m.text);
    return out;
}
