// Kept for tests that include it by name; the printers live in Tests/Support.
#pragma once
#include "../Support/QtPrinters.h"
