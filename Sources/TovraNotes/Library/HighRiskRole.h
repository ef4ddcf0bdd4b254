// Which of the high-risk mode's two libraries is open.
#pragma once

namespace tovra {

enum class HighRiskRole { privateVault, decoyVault };

} // namespace tovra
