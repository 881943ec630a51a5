#pragma once

#include "core/Services.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;
class QWidget;

// Saves the graph's picture as a PNG or SVG file: the save dialog, the overwrite question as the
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
    // The same for an SVG document; a name without the ending gets ".svg".
    bool saveSvg(const QByteArray &document);

    static const QString kFilter;
    static const QString kInitialName;
    static const QString kSvgFilter;
    static const QString kSvgInitialName;
    static const QString kSizeTitle;
    static const QString kSizeLabel;
    static const QString kSizeRefused;

private:
    // A name of a file to write, asked for with `filter` and `initial` ("*.png"), ending
    // as `initial` does.
    std::optional<QString> chooseName(const QString &filter, const QString &initial);
    // Writes the file beside its target and puts it in place once `fill` says it is done.
    bool write(const QString &name, const std::function<bool(QIODevice &)> &fill);
    void showError(const QString &description);

    Services m_services;
    QWidget *m_parent;
};
