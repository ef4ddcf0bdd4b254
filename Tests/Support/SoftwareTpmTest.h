// Tests that need a TPM: each gets a software TPM of its own and a connection to it, and is
// skipped where swtpm isn't installed.
#pragma once

#include "SoftwareTpm.h"

#include "TovraPlatform/Tpm.h"

#include <gtest/gtest.h>

namespace tovra::swtpm {

class WithSoftwareTpm : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        swtpm = SoftwareTpm::start(&why);
        if (!swtpm)
            GTEST_SKIP() << why.toStdString();
        tpm = Tpm::connect(swtpm->tcti());
    }

    std::unique_ptr<SoftwareTpm> swtpm;
    std::shared_ptr<Tpm> tpm;
};

} // namespace tovra::swtpm
