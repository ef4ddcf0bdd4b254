// The launch state of the windowed application and the steps that decide it: the start-up
// checks, opening the store and building the library model. Main thread; the functions
// block on file work and on opening the store.
#pragma once

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace tovra {

class AppModel;

class Launch {
public:
    enum class State { ready, locked, secured, failed, resuming };

    static Launch ready(std::shared_ptr<AppModel> model);
    static Launch locked(QString notice);
    static Launch failed(QString message);
    static Launch resuming();

    State state() const { return m_state; }
    // ready: the model; else null.
    const std::shared_ptr<AppModel> &model() const { return m_model; }
    // failed: the text shown to the user; locked: the notice to pass on.
    const QString &message() const { return m_message; }

    // The self-test guard, migration clean-up, high-risk check, then `opened`.
    static Launch start();
    static Launch opened(const std::optional<QString> &notice);
    // Throws what building the model throws.
    static std::shared_ptr<AppModel> makeModel(std::unique_ptr<class NoteStore> store, bool highRisk);

private:
    State m_state = State::failed;
    std::shared_ptr<AppModel> m_model;
    QString m_message;
};

} // namespace tovra
