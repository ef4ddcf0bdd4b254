// The application's continuations live with the platform layer, where the paper engine uses them too.
#pragma once

#include "TovraPlatform/Continuation.h"
