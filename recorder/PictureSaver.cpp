/*
 * Asks for a picture's size and file name and writes the picture as PNG or SVG. Both save methods
 * get a name from chooseName and hand write a callback that fills the open device, so the dialogs
 * and the error handling are shared by the two formats. Cancelling gives an empty optional or
 * false without a message, while a failed write is shown to the operator before false is returned.
 */
#include "recorder/PictureSaver.h"

#include "recorder/DatalogSaver.h"
#include "recorder/GraphPicture.h"
#include "ui/Prompter.h"

#include <QFileInfo>
#include <QSaveFile>

const QString PictureSaver::kFilter = QStringLiteral("PNG pictures (*.png)");
const QString PictureSaver::kInitialName = QStringLiteral("*.png");
const QString PictureSaver::kSvgFilter = QStringLiteral("SVG pictures (*.svg)");
const QString PictureSaver::kSvgInitialName = QStringLiteral("*.svg");
const QString PictureSaver::kSizeTitle = QStringLiteral("Picture Size");
const QString PictureSaver::kSizeLabel = QStringLiteral("Width x height in pixels:");
const QString PictureSaver::kSizeRefused =
    QStringLiteral("The size must be two whole numbers of pixels from %1 to %2, as 1600 x 840.")
        .arg(GraphPicture::kSmallestSide)
        .arg(GraphPicture::kLargestSide);

PictureSaver::PictureSaver(Services services, QWidget *parent)
    : m_services(std::move(services)), m_parent(parent)
{
}

std::optional<QSize> PictureSaver::askSize(QSize suggested)
{
    QString typed = GraphPicture::sizeText(suggested);
    for (;;) {
        const std::optional<QString> answer =
            m_services.prompter->getText(m_parent, kSizeTitle, kSizeLabel, typed);
        if (!answer)
            return std::nullopt;
        if (const std::optional<QSize> size = GraphPicture::parseSize(*answer))
            return size;
        m_services.prompter->show(m_parent, notice(kSizeRefused, kSizeTitle));
        // The refused text comes back in the next prompt, to be corrected rather than typed again.
        typed = *answer;
    }
}

std::optional<QString> PictureSaver::chooseName(const QString &filter, const QString &initial)
{
    // Drops the leading star, so `initial` must be one star followed by the ending.
    const QString ending = initial.mid(1); // "*.png"
    for (;;) {
        const std::optional<QString> chosen =
            m_services.prompter->getSaveFileName(m_parent, filter, initial);
        if (!chosen)
            return std::nullopt;
        QString name = *chosen;
        const QString fileName = QFileInfo(name).fileName();
        // Confirming the dialog with the pattern left as it was, or with no file name, counts as
        // cancelling.
        if (fileName.isEmpty() || fileName.compare(initial, Qt::CaseInsensitive) == 0)
            return std::nullopt;
        // "trend" becomes "trend.png" and "trend.PNG" stays, but "trend.jpg" becomes
        // "trend.jpg.png".
        if (!fileName.endsWith(ending, Qt::CaseInsensitive))
            name += ending;
        // Tested only after the ending is added, so the question is about the file that would
        // really be written.
        if (!QFileInfo(name).isFile())
            return name;
        const MessageAnswer a = m_services.prompter->show(
            m_parent, question(DatalogSaver::kOverwriteQuestion, DatalogSaver::kOverwriteTitle));
        // Any other answer leads back to the file dialog, to choose another name.
        if (a == MessageAnswer::Yes)
            return name;
    }
}

bool PictureSaver::write(const QString &name, const std::function<bool(QIODevice &)> &fill)
{
    QSaveFile file(name);
    // Lets an existing file be saved in a folder that takes no new files: QSaveFile then writes
    // into the target directly instead of into a temporary file.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        showError(file.errorString());
        return false;
    }
    if (!fill(file)) {
        // The writer says no more than that it failed; the device may know why.
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("the picture could not be written");
        // Comes after the reason is read, because cancelWriting sets an error of its own on the
        // file.
        file.cancelWriting();
        showError(reason);
        return false;
    }
    // Buffered data is flushed and the finished file renamed onto its target here, so a full disk
    // may show up only now.
    if (!file.commit()) {
        showError(file.errorString());
        return false;
    }
    return true;
}

void PictureSaver::showError(const QString &description)
{
    m_services.prompter->show(
        m_parent, notice(QStringLiteral("Error: ") + description, QStringLiteral("Error message")));
}

bool PictureSaver::savePng(const QImage &image)
{
    const std::optional<QString> name = chooseName(kFilter, kInitialName);
    // The image is encoded only once a name is chosen, straight into the open file.
    return name && write(*name, [&](QIODevice &file) { return image.save(&file, "PNG"); });
}

bool PictureSaver::saveSvg(const QByteArray &document)
{
    const std::optional<QString> name = chooseName(kSvgFilter, kSvgInitialName);
    // write returns the number of bytes taken, or -1, so a short write counts as a failure too.
    return name &&
           write(*name, [&](QIODevice &file) { return file.write(document) == document.size(); });
}
