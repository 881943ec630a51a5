#pragma once

#include "ui/Prompter.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Answers message boxes, save dialogs and text questions from queues and records what was shown. A
// question (Yes/No/Cancel) that no answer was queued for fails the test and is answered
// Cancel; notices (OK only) are answered at once.
// Answers message boxes, file dialogs and password questions from queues and records what
// was shown. A question (Yes/No/Cancel), a file dialog or a password question that no answer
// was queued for fails the test and is answered Cancel; notices (OK only) are answered at
// once.
class ScriptedPrompter : public Prompter
{
public:
    MessageAnswer show(QWidget *parent, const Message &message) override;
    std::optional<QString> getText(QWidget *parent, const QString &title, const QString &label,
                                   const QString &initialText) override;
    std::optional<QString> getOpenFileName(QWidget *parent, const QString &filter,
                                           const QString &initialName) override;
    std::optional<QString> getPassword(QWidget *parent, const QString &title,
                                       const QString &label) override;
    std::optional<SaveChoice> chooseSaveFile(QWidget *parent, const QStringList &filters,
                                             const QString &selected,
                                             const QString &initialName) override;

    void answer(MessageAnswer a) { answers.push_back(a); }
    // Sees each message as it is shown, before it is answered.
    std::function<void(const Message &)> onShow;
    // Sees each password question's label as it is asked.
    std::function<void(const QString &)> onPassword;
    void answerOpen(std::optional<QString> path) { openAnswers.push_back(std::move(path)); }
    void answerPassword(std::optional<QString> text) { passwordAnswers.push_back(std::move(text)); }
    // A text typed in answer to the next getText; nullopt cancels.
    void answerText(std::optional<QString> text) { textAnswers.push_back(std::move(text)); }
    // `filter`: the file type chosen, one of those offered; empty: the one selected at first.
    void answerSave(std::optional<QString> path, QString filter = {})
    {
        saveAnswers.push_back({std::move(path), std::move(filter)});
    }

    // The texts of every message shown, in order.
    std::vector<QString> texts() const;

    std::deque<MessageAnswer> answers;
    struct SaveAnswer
    {
        std::optional<QString> path; // nullopt: cancelled
        QString filter;
    };
    std::deque<SaveAnswer> saveAnswers;
    std::vector<Message> shown;
    struct SaveDialog
    {
        QString filter; // the type selected when it opened
        QString initialName;
        QStringList filters; // every type offered
    };
    std::vector<SaveDialog> saveDialogs;
    std::deque<std::optional<QString>> textAnswers;
    struct TextQuestion
    {
        QString title;
        QString label;
        QString initialText;
    };
    std::vector<TextQuestion> textQuestions;
    std::deque<std::optional<QString>> openAnswers;
    std::vector<SaveDialog> openDialogs; // the same two fields: filter and initial name
    std::deque<std::optional<QString>> passwordAnswers;
    std::vector<QString> passwordQuestions; // their labels
};
