// The store's reads made slow on purpose, and a look at the list's loaded rows: for the races
// between a list's reloads that slow reads let through.
#pragma once

#include "TestSupport.h"

#include "TovraNotes/Library/NoteListController.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreReader.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <semaphore>

namespace tovra::test {

// Every read asked for while this holds waits behind one that takes its time, until release()
// or the end of this.
class HeldReads {
public:
    explicit HeldReads(NoteStore &store)
        : m_gate(std::make_shared<std::binary_semaphore>(0)),
          m_read(store.reader().queue().async([gate = m_gate] {
              gate->try_acquire_for(std::chrono::seconds(30)); // a fault fails rather than hangs
          }))
    {
    }
    HeldReads(const HeldReads &) = delete;
    HeldReads &operator=(const HeldReads &) = delete;
    ~HeldReads() { release(); }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_gate->release();
        await(m_read);
    }

private:
    std::shared_ptr<std::binary_semaphore> m_gate;
    QFuture<void> m_read;
    bool m_released = false;
};

// Whether the list has the note among its loaded rows.
inline bool listed(const NoteListController &list, const QString &noteID)
{
    const std::vector<NoteItemPtr> &items = list.items();
    return std::any_of(items.begin(), items.end(), [&](const NoteItemPtr &row) { return row->id() == noteID; });
}

} // namespace tovra::test
