// Whether this process runs a self-test, and the data folder such a run may use. Readable from
// every module, so that a self-test keeps away from the user's settings, keyring and library.
#pragma once

class QString;

namespace tovra::SelfTest {

// True when TOVRANOTES_SELF_TEST is in the environment, with any value (empty included).
bool isRunning();

// How many times longer than usual a run may wait on a slow or loaded machine: the number
// TOVRA_TEST_TIME_SCALE holds, from 1 up to at most 50; 1 when unset or not such a number.
inline constexpr double maxTimeScale = 50;
double timeScale(const QString &raw);
double timeScale();

// The file a self-test leaves in a data folder it made.
inline constexpr const char *folderMarker = ".tovranotes-selftest";

// Modes that run on the folder an earlier launch of the same run made ("verify" after "write").
bool runsOnEarlierFolder(const QString &mode);

// A self-test touches only a library it made: a first launch needs an absent or empty folder,
// which it marks; a later launch needs the mark. False, touching nothing, otherwise.
bool claimDataFolder(const QString &mode, const QString &folder);
// The answer of the last claim in this process; false before any.
bool folderClaimed();

} // namespace tovra::SelfTest
