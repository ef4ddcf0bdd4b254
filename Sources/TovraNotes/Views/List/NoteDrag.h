// The payloads of drags inside the main window: a note reference (the dragged notes' ids)
// and a tag reference (one tag's id), each compact JSON under a type of the application's
// own and offered in no other form. Readers are strict: anything but the exact shape is
// unreadable and gives nothing to act on.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <vector>

class QMimeData;

namespace tovra {

inline constexpr char noteReferenceType[] = "application/x-app.tovranotes.note-reference";
inline constexpr char tagReferenceType[] = "application/x-app.tovranotes.tag-reference";

QByteArray encodeNoteDrag(const std::vector<QString> &ids);
std::optional<std::vector<QString>> decodeNoteDrag(const QByteArray &json);
QByteArray encodeTagDrag(const QString &id);
std::optional<QString> decodeTagDrag(const QByteArray &json);

// The note ids a drop carries; none when it holds no readable note reference.
std::optional<std::vector<QString>> droppedNotes(const QMimeData *data);

} // namespace tovra
