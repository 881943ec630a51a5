#pragma once

#include "core/Services.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

// Saves the graph's picture as a PNG file: the save dialog, the overwrite question as the
// data file has it, and the file written beside its target and put in place only once
// complete, so a failed write leaves the old file as it was.
class PictureSaver
{
public:
    PictureSaver(Services services, QWidget *parent);

    // Asks for the size of the picture, starting from `suggested`, until the operator types
    // one that GraphPicture::parseSize takes or cancels.
    std::optional<QSize> askSize(QSize suggested);

    // Asks for a name and writes the image; true once it is written. A name without the
    // ending gets ".png".
    bool savePng(const QImage &image);

    static const QString kFilter;
    static const QString kInitialName;
    static const QString kSizeTitle;
    static const QString kSizeLabel;
    static const QString kSizeRefused;

private:
    std::optional<QString> chooseName();
    void showError(const QString &description);

    Services m_services;
    QWidget *m_parent;
};
