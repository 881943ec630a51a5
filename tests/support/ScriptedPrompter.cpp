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

std::optional<Prompter::SaveChoice> ScriptedPrompter::chooseSaveFile(QWidget *,
                                                                     const QStringList &filters,
                                                                     const QString &selected,
                                                                     const QString &initialName)
{
    saveDialogs.push_back({selected, initialName, filters});
    if (saveAnswers.empty()) {
        ADD_FAILURE() << "unexpected save dialog";
        return std::nullopt;
    }
    const SaveAnswer a = saveAnswers.front();
    saveAnswers.pop_front();
    if (!a.path)
        return std::nullopt;
    if (!a.filter.isEmpty() && !filters.contains(a.filter)) {
        ADD_FAILURE() << "the save dialog offers no type " << a.filter.toStdString();
        return std::nullopt;
    }
    return SaveChoice{*a.path, a.filter.isEmpty() ? selected : a.filter};
}

namespace {

std::optional<QString> next(std::deque<std::optional<QString>> &answers, const char *what,
                            const QString &asked = {})
{
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected " << what << (asked.isEmpty() ? "" : ": ")
                      << asked.toStdString();
        return std::nullopt;
    }
    // Copied out by parts: GCC 12 takes a moved optional<QString> for uninitialised.
    const bool given = answers.front().has_value();
    const QString text = given ? *answers.front() : QString();
    answers.pop_front();
    if (!given)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> ScriptedPrompter::getText(QWidget *, const QString &title,
                                                 const QString &label, const QString &initialText)
{
    textQuestions.push_back({title, label, initialText});
    return next(textAnswers, "text question", label);
}

std::optional<QString> ScriptedPrompter::getOpenFileName(QWidget *, const QString &filter,
                                                         const QString &initialName)
{
    openDialogs.push_back({filter, initialName, {filter}});
    return next(openAnswers, "open dialog");
}

std::optional<QString> ScriptedPrompter::getPassword(QWidget *, const QString &,
                                                     const QString &label)
{
    passwordQuestions.push_back(label);
    if (onPassword)
        onPassword(label);
    return next(passwordAnswers, "password question");
}

std::vector<QString> ScriptedPrompter::texts() const
{
    std::vector<QString> out;
    for (const Message &m : shown)
        out.push_back(m.text);
    return out;
}
