// The assistant's commands as the editor offers them, and one command asked for on a part of
// a note. Values only; any thread.
#pragma once

#include "TovraCore/Blocks.h"

#include <QtCore/QUuid>

#include <vector>

namespace tovra {

// In menu order.
enum class AssistantCommand { summarize, actionItems, translate, title, writingTools };

// What the assistant sheet works on. Two requests are the same request only by `id`.
struct AssistantRequest {
    QUuid id;
    AssistantCommand command = AssistantCommand::summarize;
    std::vector<Block> blocks;
    bool isSelection = false;
    friend bool operator==(const AssistantRequest &a, const AssistantRequest &b) { return a.id == b.id; }
};

} // namespace tovra
