// Files and pictures on the clipboard and in drops: what becomes attachments on a paste, and
// a selected attachment offered to other programs as its file and picture bytes. Main
// thread (they read QMimeData).
#pragma once

#include "TovraEditor/ResourceProvider.h"

#include <QtCore/QStringList>

#include <optional>
#include <vector>

class QMimeData;

namespace tovra {
class TovraTextView;
}

namespace tovra::Clipboard {

// One pasted picture at most; larger data gives no item.
inline constexpr qsizetype maxPictureBytes = 536870912;
// A picture written to the clipboard; larger ones are offered as their file only.
inline constexpr qint64 maxWrittenPictureBytes = 33554432;

// The files (local file URLs first) or else the pictures to take in; none when there are
// neither, or when the pictures come with rich text that reads better.
std::optional<std::vector<IncomingResource>> resourceItems(const QMimeData &data);
// Bytes of one of the picture types as an item named "Pasted Image"; TIFF becomes PNG when it can.
std::optional<IncomingResource> pastedPicture(const QByteArray &bytes, const QString &mimeType);
std::optional<QByteArray> losslessPNG(const QByteArray &tiff);
// HTML beside plain text that is more than one word or a single web address.
bool hasRichText(const QMimeData &data);
bool hasResourceTypes(const QMimeData &data);

// The extra types the selection is written as: the file URL list, then a picture's own type.
QStringList selectedResourceTypes(const TovraTextView &view);
// Writes the selected attachment's file URL and, up to the limit, its picture bytes.
bool writeSelectedResource(const TovraTextView &view, QMimeData &data, const QStringList &types);

} // namespace tovra::Clipboard
