#include "TovraAI/OnDeviceModel.h"

#include <QtCore/QStringList>

namespace tovra::OnDeviceModel {

bool isAvailable(OnDeviceAvailability availability)
{
    return availability == OnDeviceAvailability::available;
}

QString explanation(OnDeviceAvailability availability)
{
    switch (availability) {
    case OnDeviceAvailability::available:
        return QStringLiteral("The on-device model is ready. Everything runs on this device; nothing is sent anywhere.");
    case OnDeviceAvailability::deviceNotEligible:
        return QStringLiteral("The assistant isn't available on this device.");
    case OnDeviceAvailability::notEnabled:
        return QStringLiteral("Turn on the on-device model to use these features.");
    case OnDeviceAvailability::notReady:
        return QStringLiteral("The on-device model is still getting ready. Try again in a little while.");
    case OnDeviceAvailability::unavailable: break;
    }
    return QStringLiteral("The on-device model isn't available right now.");
}

ModelFailure failureFrom(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ModelFailure &failure) {
        return failure;
    } catch (const std::exception &) {
        // Cancellation, the store's errors and everything else the model's callers may meet.
    }
    return ModelFailure(ModelFailure::Kind::unavailable);
}

namespace {

JSONValue objectSchema(const std::vector<GuidedProperty> &properties)
{
    JSONValue::Object props;
    JSONValue::Array required;
    for (const GuidedProperty &p : properties) {
        JSONValue::Object prop;
        switch (p.type) {
        case GuidedProperty::Type::text: prop[QStringLiteral("type")] = JSONValue("string"); break;
        case GuidedProperty::Type::texts:
        case GuidedProperty::Type::integers:
        case GuidedProperty::Type::objects: {
            JSONValue items;
            if (p.type == GuidedProperty::Type::objects) {
                items = objectSchema(p.fields);
            } else {
                JSONValue::Object scalar;
                scalar[QStringLiteral("type")] = JSONValue(p.type == GuidedProperty::Type::texts ? "string" : "integer");
                items = JSONValue(std::move(scalar));
            }
            prop[QStringLiteral("type")] = JSONValue("array");
            prop[QStringLiteral("items")] = std::move(items);
            break;
        }
        }
        prop[QStringLiteral("description")] = JSONValue(p.description);
        props[p.name] = JSONValue(std::move(prop));
        required.push_back(JSONValue(p.name));
    }
    JSONValue::Object root;
    root[QStringLiteral("type")] = JSONValue("object");
    root[QStringLiteral("properties")] = JSONValue(std::move(props));
    root[QStringLiteral("required")] = JSONValue(std::move(required));
    return JSONValue(std::move(root));
}

bool follows(const JSONValue &value, const std::vector<GuidedProperty> &properties)
{
    if (!value.isObject())
        return false;
    for (const GuidedProperty &p : properties) {
        const JSONValue *member = value.find(p.name);
        if (!member)
            return false;
        if (p.type == GuidedProperty::Type::text) {
            if (!member->isString())
                return false;
            continue;
        }
        const JSONValue::Array *items = member->arrayValue();
        if (!items)
            return false;
        for (const JSONValue &item : *items) {
            const bool fits = p.type == GuidedProperty::Type::texts      ? item.isString()
                              : p.type == GuidedProperty::Type::integers ? item.integerValue().has_value()
                                                                         : follows(item, p.fields);
            if (!fits)
                return false;
        }
    }
    return true;
}

} // namespace

QString schema(const std::vector<GuidedProperty> &properties)
{
    return QString::fromUtf8(objectSchema(properties).encoded());
}

JSONValue readGuidedReply(const QString &reply, const std::vector<GuidedProperty> &properties)
{
    const ModelFailure declined(ModelFailure::Kind::declined);
    JSONValue value;
    try {
        value = JSONValue::decode(reply.toUtf8(), maxReplyDepth);
    } catch (const TooDeeplyNested &) {
        throw declined;
    } catch (const JSONError &) {
        throw declined;
    }
    if (!follows(value, properties))
        throw declined;
    return value;
}

JSONValue guidedReply(LanguageModel &model, const QString &instructions, const QString &prompt,
                      const std::vector<GuidedProperty> &properties)
{
    QString reply;
    try {
        reply = model.respondGuided(instructions, prompt, schema(properties));
    } catch (const std::exception &) {
        throw failureFrom(std::current_exception());
    }
    return readGuidedReply(reply, properties);
}

std::vector<QString> texts(const JSONValue &reply, const QString &name)
{
    std::vector<QString> out;
    if (const JSONValue *member = reply.find(name))
        if (const JSONValue::Array *items = member->arrayValue())
            for (const JSONValue &item : *items)
                if (std::optional<QString> text = item.stringValue())
                    out.push_back(*text);
    return out;
}

} // namespace tovra::OnDeviceModel
