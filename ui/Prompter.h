#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The application's title, shown by every message box without a title of its own.
inline const QString kApplicationTitle = QStringLiteral("Vantrel");

enum class MessageIcon
{
    None,
    Information,
    Question
};
enum class MessageButtons
{
    Ok,
    YesNoCancel
}; // YesNoCancel always defaults to Cancel
enum class MessageAnswer
{
    Ok,
    Yes,
    No,
    Cancel
};

struct Message
{
    QString text;
    QString title; // empty: the application's title
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    QString detail; // optional further text the operator can unfold
};

// A notice: information icon, OK button.
inline Message notice(const QString &text, const QString &title = {})
{
    return {text, title, MessageIcon::Information, MessageButtons::Ok, {}};
}

// A question with Yes, No and Cancel, Cancel the default; only Yes goes on.
inline Message question(const QString &text, const QString &title,
                        MessageIcon icon = MessageIcon::None)
{
    return {text, title, icon, MessageButtons::YesNoCancel, {}};
}

// Every message box and file dialog of the program goes through here, so tests can answer.
class Prompter
{
public:
    virtual ~Prompter() = default;

    virtual MessageAnswer show(QWidget *parent, const Message &message) = 0;

    // A save dialog offering file types, each a Qt name filter, `selected` (one of them,
    // else the first) chosen to begin with, and an initial name; the name and the type
    // chosen, nullopt when cancelled. The dialog itself never asks about overwriting: the
    // caller does.
    struct SaveChoice
    {
        QString path;
        QString filter;
    };
    virtual std::optional<SaveChoice> chooseSaveFile(QWidget *parent, const QStringList &filters,
                                                     const QString &selected,
                                                     const QString &initialName) = 0;
    // The same for one type: the name chosen.
    std::optional<QString> getSaveFileName(QWidget *parent, const QString &filter,
                                           const QString &initialName)
    {
        const std::optional<SaveChoice> chosen =
            chooseSaveFile(parent, {filter}, filter, initialName);
        return chosen ? std::optional<QString>(chosen->path) : std::nullopt;
    }

    // A line for the operator to type, starting as `initialText`; nullopt when cancelled.
    // A prompter that asks nobody answers as a cancel would.
    virtual std::optional<QString> getText(QWidget *parent, const QString &title,
                                           const QString &label, const QString &initialText)
    {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(label);
        Q_UNUSED(initialText);
        return std::nullopt;
    }

    // An open dialog for an existing file, starting at `initialName`; nullopt when cancelled.
    // A prompter that cannot ask answers as cancelled.
    virtual std::optional<QString> getOpenFileName(QWidget *parent, const QString &filter,
                                                   const QString &initialName)
    {
        Q_UNUSED(parent);
        Q_UNUSED(filter);
        Q_UNUSED(initialName);
        return std::nullopt;
    }

    // A line of text that is not echoed (a password), with OK and Cancel; nullopt when
    // cancelled. The answer is the caller's to forget.
    virtual std::optional<QString> getPassword(QWidget *parent, const QString &title,
                                               const QString &label)
    {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(label);
        return std::nullopt;
    }
};

// The real boxes and dialogs.
class DialogPrompter : public Prompter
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
};
