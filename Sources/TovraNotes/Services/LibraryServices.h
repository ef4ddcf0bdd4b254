// The services the library model owns beside its store, as far as this build has them:
// the assistant,
// signatures, attachments and imports (the background-job runner and its performers live
// with the store). Each does the least the model's start-up, saving and quitting ask of it
// and is otherwise idle. Main thread only.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraNotes/Services/AIService.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Services/SignatureService.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tovra {

class NoteStore;

} // namespace tovra
