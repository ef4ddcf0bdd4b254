#include "TovraPlatform/LanguageModel.h"

namespace tovra {

namespace {

const char *modelFailureName(ModelFailure::Kind kind)
{
    switch (kind) {
    case ModelFailure::Kind::declined: return "ModelFailure.declined";
    case ModelFailure::Kind::tooLong: return "ModelFailure.tooLong";
    case ModelFailure::Kind::unavailable: break;
    }
    return "ModelFailure.unavailable";
}

} // namespace

ModelFailure::ModelFailure(Kind kind)
    : AppError(modelFailureName(kind)), m_kind(kind)
{
}

QString NoLanguageModel::respond(const QString &, const QString &)
{
    throw ModelFailure(ModelFailure::Kind::unavailable);
}

QString NoLanguageModel::respondGuided(const QString &, const QString &, const QString &)
{
    throw ModelFailure(ModelFailure::Kind::unavailable);
}

} // namespace tovra
