// What every assistant feature shares about the model: the sentence for each availability,
// the reduction of any failure to a ModelFailure, the identifier stored with what it made,
// and the guided reply read as strict JSON. Any thread.
#pragma once

#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/LanguageModel.h"

#include <QtCore/QString>

#include <exception>
#include <vector>

namespace tovra::OnDeviceModel {

bool isAvailable(OnDeviceAvailability availability);
// The sentence shown wherever the model's state is reported.
QString explanation(OnDeviceAvailability availability);
// A ModelFailure keeps its kind (backends report their failures as one); anything else,
// a cancellation included, is `unavailable`.
ModelFailure failureFrom(std::exception_ptr error);

// One property of a guided reply.
struct GuidedProperty {
    enum class Type { text, texts, integers, objects };
    QString name;
    Type type;
    QString description;
    std::vector<GuidedProperty> fields{}; // of each object in a list of objects
};
// The JSON schema of an object with these properties, all required.
QString schema(const std::vector<GuidedProperty> &properties);
// The most nesting a guided reply may have.
constexpr int maxReplyDepth = 8;
// The reply's object when it is one JSON object whose listed properties all have their
// type; otherwise throws `declined`. Texts are not cut here.
JSONValue readGuidedReply(const QString &reply, const std::vector<GuidedProperty> &properties);
// Asks the model and reads its reply; every failure is a ModelFailure.
JSONValue guidedReply(LanguageModel &model, const QString &instructions, const QString &prompt,
                      const std::vector<GuidedProperty> &properties);
// The texts of a property the reply was checked to have.
std::vector<QString> texts(const JSONValue &reply, const QString &name);

} // namespace tovra::OnDeviceModel
