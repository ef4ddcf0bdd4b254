// The durable steps of the whole process (StepCounter.cpp): counted once armed, the process
// killed instead of step `stopAt` (0: never). Without `writes`, only the steps that change a
// name, make data durable or change the keyring count, not each write into a file.
#pragma once

namespace tovra::kill::steps {

void arm(int stopAt, bool writes);
int count();
void step();
// A write into an open file.
void writeStep();

// Helpers kept apart from the counting definitions, which must not see the system's declarations.
bool isRegular(int fd);
bool changesOnOpen(int flags);

} // namespace tovra::kill::steps
